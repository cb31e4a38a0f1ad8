#pragma once
// A view of one port's channels for one call. The samples are 32-bit or 64-bit floats as the
// `ProcessContext`'s sample format says; the view itself does not know which.

#include <cstdint>
#include <span>

#include "core_device_interface/contract.hpp"

namespace core_device_interface {

// One channel's storage: the first sample and the number of samples it holds. A null `data`
// marks a channel the processor skips.
struct ChannelSlice {
    void* data = nullptr;
    std::uint64_t len = 0;
};

struct AudioPortBuffer {
    std::span<ChannelSlice> channels; // at least `channel_count` slices
    std::uint64_t channel_count = 0;
    std::uint64_t original_block_size = 0; // samples each channel buffer holds
    std::uint64_t block_size = 0;          // size of the current view
    std::uint64_t offset = 0;              // first sample of the view in each channel buffer

    // A fresh view over whole channel buffers.
    static AudioPortBuffer over(std::span<ChannelSlice> channels,
                                std::uint64_t block_size) noexcept {
        return AudioPortBuffer{channels, channels.size(), block_size, block_size, 0};
    }

    // The view `offset` samples further on, `block_size` samples long.
    // Precondition: the result lies inside the channel buffers.
    [[nodiscard]] AudioPortBuffer sub_view(std::uint64_t offset,
                                           std::uint64_t block_size) const noexcept {
        const std::uint64_t absolute = this->offset + offset;
        QV_ASSERT(absolute <= original_block_size, "offset <= self.original_block_size");
        QV_ASSERT(block_size <= original_block_size - absolute,
                  "offset + block_size <= self.original_block_size");
        return AudioPortBuffer{channels, channel_count, original_block_size, block_size, absolute};
    }

    // The samples of channel `index` inside the view; empty when the channel has no storage.
    // Precondition: index < channel_count and the slice holds offset + block_size samples.
    template <class Sample>
    [[nodiscard]] std::span<Sample> channel(std::uint64_t index) const noexcept {
        const ChannelSlice& slice = channels[index];
        if (slice.data == nullptr) {
            return {};
        }
        QV_ASSERT(offset + block_size <= slice.len, "offset + block_size <= channel.len");
        return {static_cast<Sample*>(slice.data) + offset, static_cast<std::size_t>(block_size)};
    }
};

} // namespace core_device_interface
