#pragma once
// The audio side of an instance while the host keeps it active: built by `activate`, used by
// `process` and by `params.flush` on the audio thread, handed back by `deactivate`.
//
// Activation and deactivation belong to the main thread, where the device lives in its slot.
// Called on another thread they are tolerated: only the device step is posted to the run loop
// (as a marshalled closure, so that one arriving while the main thread waits in
// `RunLoop::block_on` is held back until that wait is over instead of borrowing the device a
// second time), and the calling thread waits for its reply without a time-out. Starting and
// stopping the processor and every allocation stay on the calling thread.
//
// Everything `process` and the active flush use is allocated at activation: the working
// buffers for the maximum frame count, four event lists of 256 entries, the flush path's own
// lists and the note-id table. Per block they are cleared and reused: no allocation, no lock,
// no wait.
//
// Error texts go back to the CLAP layer, which writes them to the host's log and answers the
// call's failure value.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "clap_abi/events.hpp"
#include "clap_abi/plugin.hpp"
#include "clap_abi/process.hpp"
#include "core_device_interface/device_event.hpp"
#include "core_device_interface/device_processor.hpp"
#include "core_device_interface/event_list.hpp"
#include "core_device_interface/param_change.hpp"
#include "core_device_interface/process_context.hpp"
#include "run_loop/promise.hpp"
#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"
#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_shared.hpp"
#include "vartel_clavo_device_adapter/plugin/process_flow.hpp"
#include "vartel_utils/port_buffer_set.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr std::uint64_t k_audio_event_list_capacity = 256;

inline constexpr std::string_view k_missing_audio_port_0 = "missing audio port 0";
inline constexpr char k_activate_channel_closed[] =
    "activate failed: run loop marshal response channel closed";
inline constexpr char k_deactivate_channel_closed[] =
    "deactivate failed: run loop marshal response channel closed";
inline constexpr char k_activate_failed_prefix[] = "activate failed: ";
inline constexpr char k_deactivate_failed_prefix[] = "deactivate failed: ";
inline constexpr char k_start_processing_failed_prefix[] = "start_processing failed: ";
// The sample rates an activation accepts (every rate a host runs at lies well inside).
inline constexpr double k_min_sample_rate = 1000.0;
inline constexpr double k_max_sample_rate = 10'000'000.0;
// A device whose activate succeeded without handing over a processor.
inline constexpr char k_activate_no_processor[] = "activate failed: device returned no processor";

using ProcessorBox = std::unique_ptr<core_device_interface::DeviceProcessor>;

class PluginAudioProcessor {
public:
    // [activating thread] allocates everything; the processor is already started.
    PluginAudioProcessor(vartel::PortBufferSet buffers, std::uint32_t note_input_port_count,
                         ProcessorBox processor, std::shared_ptr<ParamSyncState> param_sync);
    PluginAudioProcessor(const PluginAudioProcessor&) = delete;
    PluginAudioProcessor& operator=(const PluginAudioProcessor&) = delete;

    // Working buffers of every audio port, for the activation's maximum frame count.
    vartel::PortBufferSet port_buffers;
    // The block's lists, cleared at the start of every block and every flush.
    core_device_interface::EventList<core_device_interface::DeviceEvent> input_events;
    core_device_interface::EventList<core_device_interface::OutputRecord24> output_list_24;
    core_device_interface::EventList<core_device_interface::OutputRecord16> output_list_16;
    core_device_interface::EventList<core_device_interface::ParamChange> param_changes;
    // The flush's copy of the mapped events (times set to 0), and three lists of capacity 0
    // that drop whatever the processor reports from a flush.
    core_device_interface::EventList<core_device_interface::DeviceEvent> flush_input_events;
    core_device_interface::EventList<core_device_interface::OutputRecord24> flush_output_list_24;
    core_device_interface::EventList<core_device_interface::OutputRecord16> flush_output_list_16;
    core_device_interface::EventList<core_device_interface::ParamChange> flush_param_changes;
    // Which note id sounds where, and the next id for notes that come without one.
    NoteIdTable note_id_table;
    ProcessorBox processor;                     // never null while the audio processor exists
    std::shared_ptr<ParamSyncState> param_sync; // never null
    std::uint64_t note_input_port_count = 0;
    bool has_input_ports = false;
    bool has_output_ports = false;

    // [audio-thread] the four block lists as the process flow lends them.
    [[nodiscard]] ProcessEventLists block_lists() noexcept {
        return {input_events, output_list_24, output_list_16, param_changes};
    }
    // [audio-thread] the flush path's four lists, lent the same way.
    [[nodiscard]] ProcessEventLists flush_lists() noexcept {
        return {flush_input_events, flush_output_list_24, flush_output_list_16,
                flush_param_changes};
    }
};

// The one reply of a marshalled device step.
using ActivateReply = std::expected<ProcessorBox, std::string>;
using DeactivateReply = std::expected<void, std::string>;

// What an activate made on another thread posts to the run loop.
struct MarshalledActivateRequest {
    run_loop::Promise<ActivateReply> reply;
    std::shared_ptr<DeviceSlot> device_slot;
    std::uint32_t max_frames = 0;
    double sample_rate = 0.0;
};

// What a deactivate made on another thread posts to the run loop.
struct MarshalledDeactivateRequest {
    run_loop::Promise<DeactivateReply> reply;
    std::shared_ptr<DeviceSlot> device_slot;
    ProcessorBox processor;
};

// [main-thread; any other thread tolerated] Builds the audio side of an activation. Errors:
// "activate failed: " + what is wrong with an argument (a sample rate outside k_min_sample_rate
// to k_max_sample_rate or not a number, max_frames 0, min_frames above max_frames; refused
// before anything is allocated or asked of the device),
// "activate failed: device is busy with an async GUI command", "activate failed: " + the
// device error's display text, "activate failed: run loop marshal response channel closed",
// "start_processing failed: " + the processor's text. A failed activation holds nothing.
std::expected<std::unique_ptr<PluginAudioProcessor>, std::string>
audio_processor_activate(PluginMainThread& main_thread, const PluginShared& shared,
                         double sample_rate, std::uint32_t min_frames,
                         std::uint32_t max_frames) noexcept;

// [main-thread] The device step of an activation: borrows the slot for the device's activate.
ActivateReply activate_device_on_main_thread(DeviceSlot& slot, std::uint32_t max_frames,
                                             double sample_rate) noexcept;

// [run-loop thread] Runs the device step and sends its result on the reply. A reply nobody
// waits for any more is released here (a processor then goes without reaching the device).
void run_marshalled_activate(MarshalledActivateRequest request) noexcept;

// [audio-thread] no allocation, no lock (error paths and debug records format text).
// One block: the editor's pending changes and the host's events are mapped first, then port 0
// goes through the working buffers and the processor. Answers the processor's status + 1, or
// "missing audio port 0", a buffer text of port0_channels or a text of run_process_flow
// (a block above the activation's maximum is refused before any buffer is touched).
std::expected<clap::clap_process_status, std::string_view>
audio_processor_process(PluginAudioProcessor& audio, const clap::clap_process& process) noexcept;

// [audio-thread] no allocation, no lock. `params.flush` while active: the mapped events go to
// the processor at time 0 with no audio; its reports are dropped. Without events the
// processor is not called. A processor failure is logged; the host is told nothing.
void audio_processor_flush(PluginAudioProcessor& audio, const clap::clap_input_events* in,
                           const clap::clap_output_events* out) noexcept;

// [main-thread; any other thread tolerated] Stops the processor on the calling thread, hands
// it back to the device (on the main thread) and releases the rest. Failures are logged; the
// instance is inactive afterwards in every case.
void audio_processor_deactivate(std::unique_ptr<PluginAudioProcessor> audio,
                                PluginMainThread& main_thread) noexcept;

// [main-thread] Hands the processor back to the device in the slot. With the device lent out
// the processor is released here and the answer is "deactivate failed: device is busy with an
// async GUI command"; a device error gives "deactivate failed: " + its display text.
DeactivateReply deactivate_device_on_main_thread(DeviceSlot& slot, ProcessorBox processor) noexcept;

// [run-loop thread] Runs the device step and sends its result on the reply.
void run_marshalled_deactivate(MarshalledDeactivateRequest request) noexcept;

} // namespace vartel::clavo_device_adapter
