#pragma once
// The record one instance's `init` builds and every later call of the instance works on.
//
// [main-thread] except where a field says otherwise: the shared parts are reached from other
// threads through their own atomics or locks; the thread ids are fixed after init.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clap_abi/gui.hpp"
#include "clap_abi/host.hpp"
#include "clap_abi/params.hpp"
#include "device_contract/device.hpp"
#include "run_loop/run_loop_sender.hpp"
#include "vartel_clavo_device_adapter/gui/editor_paths.hpp"
#include "vartel_clavo_device_adapter/plugin/audio_port_layout.hpp"
#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_shared.hpp"
#include "vartel_utils/mutex.hpp"
#include "vexa_command/webview_ref.hpp"

namespace vexa {
class CommandRegistry;
}

namespace vartel::clavo_device_adapter {

class BackendErrorState;
struct CustomEventGuiState;
struct GuiParamChannel;
struct GuiSessionStore;
using CommandRegistry = vexa::CommandRegistry;
class EditorViewFactory;

struct PluginMainThread {
    // [any-thread] audio inputs after the host port-layout policy, and audio outputs.
    PublishedAudioPorts audio_ports;
    std::vector<quorvane::PortInfo> note_inputs;
    std::vector<quorvane::PortInfo> note_outputs;

    run_loop::RunLoopSender sender = run_loop::RunLoopSender::facilitated(); // [any-thread]
    double scale_factor = 1.0;
    bool scale_set_by_host = false;

    ListenerSubscription parameter_event_subscription; // the editor's, while attached
    ListenerSubscription custom_property_subscription;
    ListenerSubscription custom_event_subscription;

    std::shared_ptr<const PluginShared> shared; // [any-thread]
    std::shared_ptr<DeviceSlot> device_slot;
    std::shared_ptr<DeviceCommandQueue> command_queue;

    std::thread::id main_thread_id;              // [any-thread] the thread that ran init
    std::thread::id run_loop_thread_id;          // [any-thread]
    std::uint32_t main_thread_system_id = 0;     // [any-thread] Win32 thread id
    std::uint32_t run_loop_thread_system_id = 0; // [any-thread]

    std::shared_ptr<ParamSyncState> param_sync; // [any-thread]
    std::shared_ptr<ParameterEventHub> event_hub;
    std::shared_ptr<BackendErrorState> backend_errors; // [any-thread]

    const clap::clap_host* host = nullptr;
    const clap::clap_host_params* host_params = nullptr; // absent: the host has none
    const clap::clap_host_gui* host_gui = nullptr;

    std::shared_ptr<CommandRegistry> command_registry;
    std::shared_ptr<GuiParamChannel> gui_param_channel;
    std::shared_ptr<CustomEventGuiState> custom_event_gui_state;
    std::shared_ptr<GuiSessionStore> gui_session_store;
    std::shared_ptr<std::atomic<bool>> editor_visible;
    std::shared_ptr<std::atomic<bool>> refresh_dispatch_in_flight;
    // The refresh chain's generation: a new chain ends older ones.
    std::shared_ptr<std::atomic<std::uint64_t>> refresh_generation =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<vartel::Mutex<GuiSize>> shared_gui_size;
    std::shared_ptr<vartel::Mutex<double>> shared_scale_factor;

    vartel::Mutex<std::set<std::string, std::less<>>> tolerated_violations; // [any-thread]
    quorvane::SharedParameterReadModel read_model;                          // [any-thread]
    GuiSize editor_logical_size;
    std::optional<vexa::WebviewRef> editor_webview;          // the open editor's, none while closed
    std::optional<std::filesystem::path> editor_web_context; // its data folder, from set_parent
    std::shared_ptr<EditorViewFactory> editor_views;         // none: the platform's
    KnownFolderProvider known_folders;                       // none: the system's
    // Bumped by every set_parent and destroy: a build that finds it changed was overtaken.
    std::uint64_t editor_build_token = 0;
};

} // namespace vartel::clavo_device_adapter
