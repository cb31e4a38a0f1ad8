#pragma once
// The context a test hands a processor itself, next to one driven through the adapter: the
// buffers' 64-bit views and the given lists, as the adapter builds it for a host block of
// `frames` frames (a flush: 0 frames, not an audio block).

#include <cstdint>

#include "core_device_interface/event_list.hpp"
#include "core_device_interface/process_context.hpp"
#include "vartel_utils/port_buffer_set.hpp"

namespace adapter_test {

inline core_device_interface::ProcessContext
direct_context(vartel::PortBufferSet& buffers, std::uint64_t max_frames, std::uint64_t frames,
               core_device_interface::EventList<core_device_interface::DeviceEvent>& events,
               core_device_interface::EventList<core_device_interface::OutputRecord24>& out24,
               core_device_interface::EventList<core_device_interface::OutputRecord16>& out16,
               core_device_interface::EventList<core_device_interface::ParamChange>& changes,
               bool audio_block = true) {
    return {
        .sample_format = core_device_interface::sample_format_f64,
        .inputs = buffers.input_view_slice(),
        .outputs = buffers.output_view_slice(),
        .original_block_size = max_frames,
        .frames = frames,
        .offset = 0,
        .reserved_zeros = {},
        .reserved_value = 120.0f,
        .is_audio_block = static_cast<std::uint8_t>(audio_block ? 1 : 0),
        .input_events = events,
        .output_list_24 = out24,
        .output_list_16 = out16,
        .param_changes = changes,
    };
}

} // namespace adapter_test
