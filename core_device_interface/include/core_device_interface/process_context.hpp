#pragma once
// The argument of `DeviceProcessor::process`: one audio block or one parameter flush.

#include <array>
#include <cstdint>
#include <span>

#include "core_device_interface/audio_port_buffer.hpp"
#include "core_device_interface/device_event.hpp"
#include "core_device_interface/event_list.hpp"
#include "core_device_interface/param_change.hpp"

namespace core_device_interface {

inline constexpr std::uint32_t sample_format_f32 = 0;
inline constexpr std::uint32_t sample_format_f64 = 1;

// Output records of the interface that no code of this system fills or reads.
struct OutputRecord24 {
    std::uint64_t words[3];
};
struct OutputRecord16 {
    std::uint64_t words[2];
};

// The producer owns the context and every list; the processor borrows them for one call.
struct ProcessContext {
    std::uint32_t sample_format = sample_format_f32; // 1: 64-bit samples; anything else 32-bit
    std::span<const AudioPortBuffer> inputs;
    std::span<const AudioPortBuffer> outputs;
    std::uint64_t original_block_size = 0;
    std::uint64_t frames = 0; // 0 for a flush
    std::uint64_t offset = 0; // first frame within the port views
    std::array<std::uint64_t, 6> reserved_zeros{};
    float reserved_value = 120.0f;
    std::uint8_t is_audio_block = 1; // 0 for a parameter flush
    EventList<DeviceEvent>& input_events;
    EventList<OutputRecord24>& output_list_24;
    EventList<OutputRecord16>& output_list_16;
    EventList<ParamChange>& param_changes;
};

} // namespace core_device_interface
