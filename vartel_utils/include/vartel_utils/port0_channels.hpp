#pragma once
// The host's audio port 0 for one block, and the copies between it and the working buffers.
//
// Only port 0 is exchanged with the host. The host hands 32-bit or 64-bit channels (or both
// forms, in which case the 64-bit ones are used); the working buffers are always 64-bit.
// Channel i is "in place" when the host's input and output channel i are the same buffer: the
// input is read before the processor runs and the result written over it afterwards.

#include <cstdint>
#include <expected>
#include <string_view>

#include "clap_abi/process.hpp"
#include "core_device_interface/audio_port_buffer.hpp"

namespace vartel {

enum class SampleKind : std::uint8_t { f32, f64, both };

// One side (input or output) of port 0, in the block's sample width.
struct Port0Side {
    float* const* data32 = nullptr;  // used when the block's kind is f32
    double* const* data64 = nullptr; // used when the block's kind is f64 or both
    std::uint32_t channel_count = 0; // 0 for a missing port
};

struct Port0Channels {
    SampleKind sample_kind = SampleKind::both;
    Port0Side input;
    Port0Side output;
    std::uint32_t frames = 0;
    clap::clap_audio_buffer* output_buffer = nullptr; // whose constant_mask we reset on write
};

inline constexpr std::string_view k_both_pointers_null_text =
    "Invalid port channels buffers: both the data32 and data64 pointers were null";
inline constexpr std::string_view k_mixed_width_text =
    "Invalid channel buffer pairing: attempted to read/write a 32-bit buffer and a 64-bit "
    "buffer together";

// [audio-thread] no allocation, no lock. Classifies port 0 of one block; either buffer may be
// null (a missing port). Fails with one of the two texts above.
std::expected<Port0Channels, std::string_view> port0_channels(const clap::clap_audio_buffer* input,
                                                              clap::clap_audio_buffer* output,
                                                              std::uint32_t frames_count) noexcept;

// [audio-thread] no allocation, no lock.
// Clears samples [offset, offset + frames) of every channel of `view`, then copies the host's
// input channels (widened to 64-bit) into them; a working channel beyond the host's channels
// stays silent. Precondition: frames <= the view's block size.
void read_port0_input(const core_device_interface::AudioPortBuffer& view,
                      const Port0Channels& port0, std::uint64_t frames) noexcept;

// [audio-thread] no allocation, no lock.
// Copies working output channels into the host's output channels (narrowed with rounding to
// nearest for a 32-bit block). Host channels beyond the working channels are not touched.
// The host's constant mask is reset: what we wrote is not known to be constant.
void write_port0_output(const core_device_interface::AudioPortBuffer& view,
                        const Port0Channels& port0, std::uint64_t frames) noexcept;

// [audio-thread] no allocation, no lock. Silence in every host output channel of port 0.
void zero_port0_output(const Port0Channels& port0) noexcept;

} // namespace vartel
