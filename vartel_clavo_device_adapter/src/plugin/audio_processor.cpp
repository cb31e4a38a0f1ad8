/*
 * Takes the audio processor through its life: activation, processing or flushing, and
 * deactivation. Activation allocates the buffers and lists first, obtains a processor from the
 * device, starts it and only then stores it. The device is used on the main thread only, so a call
 * from another thread posts that step to the main loop and blocks until the reply arrives.
 * Processing reuses the lists made at activation and does not touch the device. Deactivation stops
 * the processor, gives it back to the device and frees the rest. Failures travel as text, and
 * exceptions are caught where these steps can throw.
 */
#include "vartel_clavo_device_adapter/plugin/audio_processor.hpp"

#include <exception>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "run_loop/thread_wait.hpp"
#include "vartel_clavo_device_adapter/plugin/device_busy_texts.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/port0_channels.hpp"

namespace vartel::clavo_device_adapter {
namespace {

namespace cdi = core_device_interface;

constexpr std::string_view k_activate_api = "audio_processor.activate";
constexpr std::string_view k_deactivate_api = "audio_processor.deactivate";

template <class T>
cdi::EventList<T> block_list(std::uint64_t capacity) {
    // Capacity is reserved at construction, so the lists need not be created during a block.
    return cdi::EventList<T>::with_capacity(capacity);
}

// Posts the device step of an activation and waits for its one reply. A closure released
// unrun (the loop is gone, or was torn down while the closure was held back) breaks the
// promise, so this never waits for a reply that cannot come.
ActivateReply marshal_activate(PluginMainThread& main_thread, std::uint32_t max_frames,
                               double sample_rate) {
    auto [promise, future] = run_loop::make_promise<ActivateReply>();
    MarshalledActivateRequest request{std::move(promise), main_thread.device_slot, max_frames,
                                      sample_rate};
    main_thread.sender.send_marshalled(
        [request = std::move(request)]() mutable { run_marshalled_activate(std::move(request)); });
    auto answer = run_loop::wait_on_this_thread(std::move(future));
    if (!answer) {
        return std::unexpected(std::string(k_activate_channel_closed));
    }
    return std::move(*answer);
}

// Posts the device step of a deactivation and waits like marshal_activate. The processor is moved
// into the request, so the caller's box is empty afterwards. If the closure is released unrun, the
// processor is destroyed along with it and the broken promise ends the wait.
DeactivateReply marshal_deactivate(PluginMainThread& main_thread, ProcessorBox& processor) {
    auto [promise, future] = run_loop::make_promise<DeactivateReply>();
    MarshalledDeactivateRequest request{std::move(promise), main_thread.device_slot,
                                        std::move(processor)};
    main_thread.sender.send_marshalled([request = std::move(request)]() mutable {
        run_marshalled_deactivate(std::move(request));
    });
    auto answer = run_loop::wait_on_this_thread(std::move(future));
    if (!answer) {
        return std::unexpected(std::string(k_deactivate_channel_closed));
    }
    return std::move(*answer);
}

// Keeps the order of the ports, so the count at index n belongs to port n.
std::vector<std::uint64_t> channel_counts(const std::vector<quorvane::PortInfo>& ports) {
    std::vector<std::uint64_t> counts;
    counts.reserve(ports.size());
    for (const auto& port : ports) {
        counts.push_back(port.channel_count);
    }
    return counts;
}

// Arguments the processor cannot work with: its fades, glides and meters are lengths in
// samples taken from the rate, and its buffers hold max_frames samples.
std::expected<void, std::string>
check_activation_arguments(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    // Written as a negated range test so that NaN is refused too: comparisons with NaN are false,
    // which makes the whole condition true.
    if (!(sample_rate >= k_min_sample_rate && sample_rate <= k_max_sample_rate)) {
        return std::unexpected(fmt::format("{}unsupported sample rate {} (accepted: {} to {} Hz)",
                                           k_activate_failed_prefix, sample_rate, k_min_sample_rate,
                                           k_max_sample_rate));
    }
    if (max_frames == 0) {
        return std::unexpected(
            fmt::format("{}max_frames is 0 (at least 1 is needed)", k_activate_failed_prefix));
    }
    if (min_frames > max_frames) {
        return std::unexpected(fmt::format("{}min_frames {} is above max_frames {}",
                                           k_activate_failed_prefix, min_frames, max_frames));
    }
    return {};
}

} // namespace

PluginAudioProcessor::PluginAudioProcessor(vartel::PortBufferSet buffers,
                                           std::uint32_t note_input_port_count,
                                           ProcessorBox processor,
                                           std::shared_ptr<ParamSyncState> param_sync)
    : port_buffers(std::move(buffers))
    , input_events(block_list<cdi::DeviceEvent>(k_audio_event_list_capacity))
    , output_list_24(block_list<cdi::OutputRecord24>(k_audio_event_list_capacity))
    , output_list_16(block_list<cdi::OutputRecord16>(k_audio_event_list_capacity))
    , param_changes(block_list<cdi::ParamChange>(k_audio_event_list_capacity))
    // The flush copies at most what the mapping could store.
    , flush_input_events(block_list<cdi::DeviceEvent>(k_audio_event_list_capacity))
    , flush_output_list_24(block_list<cdi::OutputRecord24>(0))
    , flush_output_list_16(block_list<cdi::OutputRecord16>(0))
    , flush_param_changes(block_list<cdi::ParamChange>(0))
    , note_id_table(note_input_port_count)
    , processor(std::move(processor))
    , param_sync(std::move(param_sync))
    , note_input_port_count(note_input_port_count) {}

// Asks the device for a processor, on the main thread. It does not throw: refusals, a busy device
// and standard exceptions all come back as text, which is what lets the reply travel to a waiting
// thread.
ActivateReply activate_device_on_main_thread(DeviceSlot& slot, std::uint32_t max_frames,
                                             double sample_rate) noexcept {
    try {
        // Held until this function returns; a second borrow (a host call re-entered through a
        // wait that pumps the loop) finds no device and answers busy.
        const DeviceSlot::Borrow borrow = slot.borrow_in_place();
        quorvane::Device* device = borrow.device();
        if (device == nullptr) {
            return std::unexpected(std::string(busy_text::activate));
        }
        auto processor = device->activate(max_frames, sample_rate);
        if (!processor) {
            return std::unexpected(k_activate_failed_prefix + processor.error().display());
        }
        // Success with a null processor is turned into an error here, because
        // audio_processor_activate dereferences the box without testing it.
        if (*processor == nullptr) {
            return std::unexpected(std::string(k_activate_no_processor));
        }
        return std::move(*processor);
    } catch (const std::exception& error) {
        return std::unexpected(k_activate_failed_prefix + std::string(error.what()));
    }
}

// Runs on the main loop as the receiving end of marshal_activate. A request without a slot is
// answered as busy, so the waiting thread still gets a reply.
void run_marshalled_activate(MarshalledActivateRequest request) noexcept {
    ActivateReply result = request.device_slot != nullptr
                               ? activate_device_on_main_thread(
                                     *request.device_slot, request.max_frames, request.sample_rate)
                               : ActivateReply(std::unexpected(std::string(busy_text::activate)));
    request.reply.set_value(std::move(result));
    // The request owns a share of the slot, which keeps the slot alive through the device call
    // whatever the waiting thread does after the reply.
    request.device_slot.reset();
}

std::expected<std::unique_ptr<PluginAudioProcessor>, std::string>
audio_processor_activate(PluginMainThread& main_thread, const PluginShared& shared,
                         double sample_rate, std::uint32_t min_frames,
                         std::uint32_t max_frames) noexcept {
    // The processor only needs the maximum; the minimum is checked against it.
    if (auto checked = check_activation_arguments(sample_rate, min_frames, max_frames); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    try {
        // Everything the audio thread will use is allocated before the device is asked, so
        // running out of memory leaves nothing to hand back.
        const std::shared_ptr<const AudioPortLayout> layout = main_thread.audio_ports.load();
        // Both counts, the port flags and the log line below read this one layout snapshot, so
        // they agree even if another layout is published meanwhile.
        const std::vector<std::uint64_t> inputs = channel_counts(layout->inputs);
        const std::vector<std::uint64_t> outputs = channel_counts(layout->outputs);
        std::shared_ptr<ParamSyncState> param_sync = main_thread.param_sync;
        // process and flush dereference the parameter state without a test, so a missing one is
        // replaced by a state with no parameters.
        if (param_sync == nullptr) {
            param_sync = std::make_shared<ParamSyncState>(std::span<const std::uint32_t>{});
        }
        // Built with a null processor, which is filled in near the end. Until then this object
        // must not be used for processing; on an early return it is simply destroyed.
        auto audio = std::make_unique<PluginAudioProcessor>(
            vartel::build_port_buffers(inputs, outputs, max_frames),
            static_cast<std::uint32_t>(main_thread.note_inputs.size()), nullptr,
            std::move(param_sync));
        audio->has_input_ports = !layout->inputs.empty();
        audio->has_output_ports = !layout->outputs.empty();

        ActivateReply device_step;
        // There are three ways to go: no slot answers busy, the main thread calls the device
        // directly, and another thread posts the step and waits. The direct call matters, since
        // the main thread would otherwise wait for a closure that it has to run itself.
        if (main_thread.device_slot == nullptr) {
            device_step = std::unexpected(std::string(busy_text::activate));
        } else if (on_main_thread(main_thread)) {
            device_step =
                activate_device_on_main_thread(*main_thread.device_slot, max_frames, sample_rate);
        } else {
            report_tolerated_thread_violation(main_thread, k_activate_api);
            device_step = marshal_activate(main_thread, max_frames, sample_rate);
        }
        if (!device_step) {
            return std::unexpected(std::move(device_step.error()));
        }

        ProcessorBox processor = std::move(*device_step);
        // Starting runs on the calling thread, after the device step is complete, and the
        // processor reaches the result only if it succeeds.
        const auto started = processor->start_processing();
        if (!started) {
            processor.reset(); // not handed back: the device never learns of it
            return std::unexpected(k_start_processing_failed_prefix + std::string(started.error()));
        }
        audio->processor = std::move(processor);

        VARTEL_LOG_DEBUG(k_audio_processor_log_target,
                         "activate [{}]: in_ports={}, out_ports={}, max_frames={}, sample_rate={}",
                         shared.plugin.device_type, layout->inputs.size(), layout->outputs.size(),
                         max_frames, sample_rate);
        return audio;
    } catch (const std::exception& error) {
        return std::unexpected(k_activate_failed_prefix + std::string(error.what()));
    }
}

// Runs one audio block: it empties the lists, maps the host's events, finds the first port's
// channels and lets the processor run over them. An error is returned as a text view for the
// caller to handle and is not logged here.
std::expected<clap::clap_process_status, std::string_view>
audio_processor_process(PluginAudioProcessor& audio, const clap::clap_process& process) noexcept {
    // The lists live on between blocks. Without this the previous block's events and output
    // records would be handled again.
    audio.input_events.clear();
    audio.output_list_24.clear();
    audio.output_list_16.clear();
    audio.param_changes.clear();

    // Events first: a block refused below has still sent the editor's changes to the host.
    map_clap_input_events(audio.note_id_table, *audio.param_sync, process.in_events,
                          process.out_events, audio.input_events);

    // A pointer counts only if the host also announces at least one port on that side. One side
    // may be missing, as for an instrument without input; with both missing the block is refused.
    const clap::clap_audio_buffer* input =
        process.audio_inputs_count > 0 ? process.audio_inputs : nullptr;
    clap::clap_audio_buffer* output =
        process.audio_outputs_count > 0 ? process.audio_outputs : nullptr;
    if (input == nullptr && output == nullptr) {
        return std::unexpected(k_missing_audio_port_0);
    }
    const auto port0 = vartel::port0_channels(input, output, process.frames_count);
    if (!port0) {
        return std::unexpected(port0.error());
    }
    const auto status =
        run_process_flow(*audio.processor, audio.port_buffers, audio.has_input_ports,
                         audio.has_output_ports, audio.block_lists(), *port0, process.frames_count);
    if (!status) {
        return std::unexpected(status.error());
    }
    // CLAP reserves 0 for an error and starts its success codes at 1, so the status enumeration,
    // which starts one lower, is shifted: 0 becomes 1, continue. Its order must keep matching
    // CLAP's.
    return static_cast<clap::clap_process_status>(*status) + 1;
}

// Delivers events while no audio block is running. It shares the event list and note-id table with
// audio_processor_process, so the two must not run at the same time.
void audio_processor_flush(PluginAudioProcessor& audio, const clap::clap_input_events* in,
                           const clap::clap_output_events* out) noexcept {
    audio.input_events.clear();
    audio.output_list_24.clear();
    audio.output_list_16.clear();
    audio.param_changes.clear();
    map_clap_input_events(audio.note_id_table, *audio.param_sync, in, out, audio.input_events);
    // The mapping above has already had the host's output list, so returning here skips only the
    // processor call.
    if (audio.input_events.empty()) {
        return;
    }

    // A flush has no audio: every event applies at its start.
    audio.flush_input_events.clear();
    // Events are copied in their order with the time set to 0, so one stamped for frame 300
    // applies at once, while the order among them still decides which comes last.
    for (const cdi::DeviceEvent& event : audio.input_events.as_slice()) {
        audio.flush_input_events.push(cdi::event_with_time(event, 0));
    }
    audio.flush_output_list_24.clear();
    audio.flush_output_list_16.clear();
    audio.flush_param_changes.clear();

    // The context covers 0 frames and uses the separate flush lists, so the lists for a block are
    // not handed to the processor here.
    cdi::ProcessContext context =
        process_context(audio.port_buffers, audio.flush_lists(), 0, false);
    // A flush returns nothing to the host, so a failure can only be logged.
    const auto status = audio.processor->process(context);
    if (!status) {
        VARTEL_LOG_ERROR(k_audio_processor_log_target, "processor.process failed in flush path: {}",
                         status.error());
    }
}

// Gives the processor back to the device, on the main thread. The box is taken by value, so the
// caller no longer owns the processor whatever the answer is; an error tells it what went wrong,
// not that it should try again.
DeactivateReply deactivate_device_on_main_thread(DeviceSlot& slot,
                                                 ProcessorBox processor) noexcept {
    try {
        const DeviceSlot::Borrow borrow = slot.borrow_in_place();
        quorvane::Device* device = borrow.device();
        if (device == nullptr) {
            processor.reset(); // the device is lent out: the processor goes without it
            return std::unexpected(std::string(busy_text::deactivate));
        }
        const auto result = device->deactivate(std::move(processor));
        if (!result) {
            return std::unexpected(k_deactivate_failed_prefix + result.error().display());
        }
        return {};
    } catch (const std::exception& error) {
        return std::unexpected(k_deactivate_failed_prefix + std::string(error.what()));
    }
}

// The receiving end of marshal_deactivate on the main loop. Without a slot the processor is still
// in the request when the busy answer is made.
void run_marshalled_deactivate(MarshalledDeactivateRequest request) noexcept {
    DeactivateReply result =
        request.device_slot != nullptr
            ? deactivate_device_on_main_thread(*request.device_slot, std::move(request.processor))
            : DeactivateReply(std::unexpected(std::string(busy_text::deactivate)));
    // Comes before the reply, so a processor that was not handed on is already destroyed, on this
    // thread, when the waiting thread continues and frees the buffers.
    request.processor.reset();
    request.reply.set_value(std::move(result));
    request.device_slot.reset();
}

// Takes ownership of the whole audio side and tears it down; a null pointer is accepted and
// ignored. The processor is stopped first, then goes back to the device by the same three ways as
// in activation, and the buffers are freed last.
void audio_processor_deactivate(std::unique_ptr<PluginAudioProcessor> audio,
                                PluginMainThread& main_thread) noexcept {
    if (audio == nullptr) {
        return;
    }
    // Taken out of the audio object so that it can be handed over alone while the buffers and
    // lists stay alive until the end.
    ProcessorBox processor = std::move(audio->processor);
    DeactivateReply result;
    try {
        if (processor != nullptr) {
            processor->stop_processing();
        }
        if (main_thread.device_slot == nullptr) {
            processor.reset();
            result = std::unexpected(std::string(busy_text::deactivate));
        } else if (on_main_thread(main_thread)) {
            result =
                deactivate_device_on_main_thread(*main_thread.device_slot, std::move(processor));
        } else {
            report_tolerated_thread_violation(main_thread, k_deactivate_api);
            // Blocks until the main loop has answered or dropped the request, so the buffers below
            // are not freed while the device step is still running.
            result = marshal_deactivate(main_thread, processor);
        }
    } catch (const std::exception& error) {
        result = std::unexpected(k_deactivate_failed_prefix + std::string(error.what()));
    }
    // The caller gets no result, so a failed deactivation shows only in the log and the teardown
    // goes on regardless.
    if (!result) {
        VARTEL_LOG_ERROR(k_audio_processor_log_target, "{}", result.error());
    }
    // The rest goes here, on the calling thread: parameter state reference, buffers, lists and
    // the note-id table. A processor the device could not take is already gone.
    processor.reset();
    audio.reset();
}

} // namespace vartel::clavo_device_adapter
