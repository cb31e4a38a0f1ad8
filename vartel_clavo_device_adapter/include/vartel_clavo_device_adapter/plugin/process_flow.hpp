#pragma once
// One audio block through the working buffers: host port 0 in, the processor, host port 0 out.

#include <cstdint>
#include <expected>
#include <string_view>

#include "core_device_interface/device_processor.hpp"
#include "core_device_interface/process_context.hpp"
#include "vartel_utils/port0_channels.hpp"
#include "vartel_utils/port_buffer_set.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr char k_process_flow_log_target[] =
    "vartel_clavo_device_adapter::plugin::process_flow";

inline constexpr std::string_view k_missing_input_buffer = "missing input buffer";
inline constexpr std::string_view k_missing_output_buffer = "missing output buffer";
inline constexpr std::string_view k_device_process_failed = "device process failed";
inline constexpr std::string_view k_block_too_large =
    "process block exceeds the maximum frame count of the activation";

// The four lists of the audio processor, lent to the processor for one call.
struct ProcessEventLists {
    core_device_interface::EventList<core_device_interface::DeviceEvent>& input_events;
    core_device_interface::EventList<core_device_interface::OutputRecord24>& output_list_24;
    core_device_interface::EventList<core_device_interface::OutputRecord16>& output_list_16;
    core_device_interface::EventList<core_device_interface::ParamChange>& param_changes;
};

// The processor's view of one call over the working buffers: an audio block of `frames` frames,
// or a flush (`is_audio_block` false, no frames) whose events all apply at its start.
core_device_interface::ProcessContext process_context(vartel::PortBufferSet& buffers,
                                                      const ProcessEventLists& lists,
                                                      std::uint64_t frames,
                                                      bool is_audio_block) noexcept;

// [audio-thread] no allocation, no lock (only a processor failure formats a log record).
// A block longer than the activation's maximum is refused before any buffer is touched.
// Answers the processor's status, or one of the texts above.
std::expected<std::uint8_t, std::string_view>
run_process_flow(core_device_interface::DeviceProcessor& processor, vartel::PortBufferSet& buffers,
                 bool has_input_ports, bool has_output_ports, const ProcessEventLists& lists,
                 const vartel::Port0Channels& port0, std::uint64_t frames) noexcept;

} // namespace vartel::clavo_device_adapter
