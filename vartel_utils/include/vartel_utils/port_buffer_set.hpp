#pragma once
// The processor's working buffers: 64-bit channel buffers of our own for every audio port,
// sized for the activation's maximum frame count, and the port views the processor receives.
//
// Built once at activation (the only allocation) and kept until deactivation; per block only
// the samples change, never the storage or the views.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core_device_interface/audio_port_buffer.hpp"

namespace vartel {

// One audio port's channels.
struct AudioPortBufferResource {
    std::vector<std::unique_ptr<double[]>> channel_storage; // one array per channel, all 0.0
    std::vector<core_device_interface::ChannelSlice> channel_slices; // views of the arrays
    std::uint64_t channel_count = 0;
    std::uint64_t max_frames = 0;
};

class PortBufferSet {
public:
    PortBufferSet() = default;
    // The views point into the resources' heap arrays and slice vectors, which a move keeps.
    PortBufferSet(PortBufferSet&&) noexcept = default;
    PortBufferSet& operator=(PortBufferSet&&) noexcept = default;
    PortBufferSet(const PortBufferSet&) = delete;
    PortBufferSet& operator=(const PortBufferSet&) = delete;

    std::vector<AudioPortBufferResource> input_resources;
    std::vector<AudioPortBufferResource> output_resources;
    std::vector<core_device_interface::AudioPortBuffer> input_views;
    std::vector<core_device_interface::AudioPortBuffer> output_views;
    std::uint64_t max_frames = 0;

    // [audio-thread] the view lists as the ProcessContext carries them.
    [[nodiscard]] std::span<const core_device_interface::AudioPortBuffer>
    input_view_slice() const noexcept {
        return input_views;
    }
    [[nodiscard]] std::span<const core_device_interface::AudioPortBuffer>
    output_view_slice() const noexcept {
        return output_views;
    }
};

// [activating thread] allocates every working buffer (zeroed) for `max_frames` samples.
// May throw std::bad_alloc; nothing is allocated afterwards.
PortBufferSet build_port_buffers(std::span<const std::uint64_t> input_channel_counts,
                                 std::span<const std::uint64_t> output_channel_counts,
                                 std::uint64_t max_frames);

} // namespace vartel
