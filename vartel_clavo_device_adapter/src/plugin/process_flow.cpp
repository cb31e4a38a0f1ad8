/*
 * Runs one block through the device by way of the working buffers: host input is read into the
 * first input view, the processor works on a context built over the buffers, and the first output
 * view is written back to the host. Both length and required views are checked before a view is
 * used, and a failure is answered with a text instead of a status.
 */
#include "vartel_clavo_device_adapter/plugin/process_flow.hpp"

#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

core_device_interface::ProcessContext process_context(vartel::PortBufferSet& buffers,
                                                      const ProcessEventLists& lists,
                                                      std::uint64_t frames,
                                                      bool is_audio_block) noexcept {
    // The block size stays at the buffers' maximum while frames carries the real length: a
    // 128-frame block in 512-frame buffers passes 512 and 128, with offset 0 because the block is
    // handed over whole.
    return {
        .sample_format = core_device_interface::sample_format_f64,
        .inputs = buffers.input_view_slice(),
        .outputs = buffers.output_view_slice(),
        .original_block_size = buffers.max_frames,
        .frames = frames,
        .offset = 0,
        .reserved_zeros = {},
        .reserved_value = 120.0f,
        .is_audio_block = static_cast<std::uint8_t>(is_audio_block ? 1 : 0),
        .input_events = lists.input_events,
        .output_list_24 = lists.output_list_24,
        .output_list_16 = lists.output_list_16,
        .param_changes = lists.param_changes,
    };
}

std::expected<std::uint8_t, std::string_view>
run_process_flow(core_device_interface::DeviceProcessor& processor, vartel::PortBufferSet& buffers,
                 bool has_input_ports, bool has_output_ports, const ProcessEventLists& lists,
                 const vartel::Port0Channels& port0, std::uint64_t frames) noexcept {
    // The working buffers hold only the maximum: a longer block would overrun them.
    if (frames > buffers.max_frames) {
        return std::unexpected(k_block_too_large);
    }
    if (has_input_ports) {
        if (buffers.input_views.empty()) {
            return std::unexpected(k_missing_input_buffer);
        }
        vartel::read_port0_input(buffers.input_views[0], port0, frames);
    }

    core_device_interface::ProcessContext context = process_context(buffers, lists, frames, true);
    const auto status = processor.process(context);
    if (!status) {
        // The detail goes to the log only; the returned string_view must not point into status,
        // which ends with this call.
        VARTEL_LOG_ERROR(k_process_flow_log_target, "device process failed: {}", status.error());
        return std::unexpected(k_device_process_failed);
    }

    if (!has_output_ports) {
        // With no device output to copy, the host's buffer is cleared, or it would keep whatever
        // it held before.
        vartel::zero_port0_output(port0);
        return *status;
    }
    if (buffers.output_views.empty()) {
        return std::unexpected(k_missing_output_buffer);
    }
    vartel::write_port0_output(buffers.output_views[0], port0, frames);
    return *status;
}

} // namespace vartel::clavo_device_adapter
