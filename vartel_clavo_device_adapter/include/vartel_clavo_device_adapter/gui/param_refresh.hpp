#pragma once
// The editor's parameter refresh: while the editor is shown, every 16 ms a run-loop timer
// looks for parameters the host changed (automation, a flush, a state load) and announces each
// one, with the device's value and text, to the parameter listeners, which send it to the page.
//
// A chain is a one-shot timer re-armed after each tick; it ends at the first tick that finds
// the editor hidden, or that belongs to an older chain: every `start_gui_refresh_timer` begins
// a new generation, so a quick hide and show (or a new editor) while a tick is pending never
// leaves two chains running. At most one dispatch exists at a time; it is a participant of the
// device queue like the editor's device commands.
//
// [main-thread] Timer callbacks and the dispatch task run on the run-loop thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "run_loop/future.hpp"
#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

inline constexpr char k_dispatch_restore_failed[] =
    "GUI parameter dispatch failed to restore device: {}";

// What every armed timer and every dispatch holds.
struct GuiRefreshStates {
    std::shared_ptr<ParamSyncState> param_sync;
    std::shared_ptr<ParameterEventHub> event_hub;
    std::shared_ptr<DeviceSlot> device_slot;
    std::shared_ptr<DeviceCommandQueue> command_queue;
    std::shared_ptr<std::atomic<bool>> editor_visible;
    std::shared_ptr<std::atomic<bool>> dispatch_in_flight;
    std::shared_ptr<std::atomic<std::uint64_t>> generation; // of the current chain
};

GuiRefreshStates gui_refresh_states(const PluginMainThread& main_thread);

// Begins a new chain (ending any older one at its next tick): a tick 16 ms from now.
void start_gui_refresh_timer(const GuiRefreshStates& states);

// One round: the host-changed parameters whose value differs from the last one announced,
// read from the device and announced in the device's parameter order. Without the device
// (borrowed, or out with other editor work) the round ends and the changes wait.
run_loop::Future<Unit> gui_param_dispatch(GuiRefreshStates states);

} // namespace vartel::clavo_device_adapter
