/*
 * Checks the host's input and output buffers, settles one sample width for both, and copies
 * samples between them and working buffers of doubles. `port0_channels` has to succeed first,
 * since the other functions index the host's arrays by the width and channel counts it settled.
 * Its result borrows the host's pointers, so it is good only as long as they are. Copies cover the
 * frames that both the caller and the host have, and a null channel pointer is passed over.
 */
#include "vartel_utils/port0_channels.hpp"

#include <algorithm>

namespace vartel {
namespace {

// A side without channels carries `both`, which puts no demand on the width.
struct SideKind {
    SampleKind kind;
    bool has_channels;
};

// The pointers are looked at before the count. A missing buffer, or one with neither pointers nor
// channels, is an empty side; one that counts channels but has no pointer array is refused.
std::expected<SideKind, std::string_view> classify(const clap::clap_audio_buffer* buffer) noexcept {
    if (buffer == nullptr) {
        return SideKind{SampleKind::both, false};
    }
    if (buffer->data32 != nullptr) {
        return SideKind{buffer->data64 != nullptr ? SampleKind::both : SampleKind::f32, true};
    }
    if (buffer->data64 != nullptr) {
        return SideKind{SampleKind::f64, true};
    }
    if (buffer->channel_count == 0) {
        return SideKind{SampleKind::both, false};
    }
    return std::unexpected(k_both_pointers_null_text);
}

// An empty side gets a default `Port0Side`, so its null arrays are not handed on with a channel
// count.
Port0Side side_of(const clap::clap_audio_buffer* buffer, SideKind side) noexcept {
    if (buffer == nullptr || !side.has_channels) {
        return {};
    }
    return Port0Side{buffer->data32, buffer->data64, buffer->channel_count};
}

} // namespace

std::expected<Port0Channels, std::string_view> port0_channels(const clap::clap_audio_buffer* input,
                                                              clap::clap_audio_buffer* output,
                                                              std::uint32_t frames_count) noexcept {
    const auto in = classify(input);
    if (!in) {
        return std::unexpected(in.error());
    }
    const auto out = classify(output);
    if (!out) {
        return std::unexpected(out.error());
    }
    // `both` sets neither flag and so fits either width: an f32 input with an output of `both`
    // gives f32, while f32 against f64 is refused.
    const bool any32 = in->kind == SampleKind::f32 || out->kind == SampleKind::f32;
    const bool any64 = in->kind == SampleKind::f64 || out->kind == SampleKind::f64;
    if (any32 && any64) {
        return std::unexpected(k_mixed_width_text);
    }
    Port0Channels port0;
    port0.sample_kind = any32 ? SampleKind::f32 : any64 ? SampleKind::f64 : SampleKind::both;
    port0.input = side_of(input, *in);
    port0.output = side_of(output, *out);
    port0.frames = frames_count;
    // Stays null for a side without channels, which tells the writers below to leave the mask
    // alone.
    port0.output_buffer = out->has_channels ? output : nullptr;
    return port0;
}

void read_port0_input(const core_device_interface::AudioPortBuffer& view,
                      const Port0Channels& port0, std::uint64_t frames) noexcept {
    // With 512 frames asked for and 480 from the host, 480 are copied and the last 32 stay at
    // zero.
    const std::uint64_t n = std::min<std::uint64_t>(frames, port0.frames);
    for (std::uint64_t channel = 0; channel < view.channel_count; ++channel) {
        double* working = static_cast<double*>(view.channels[channel].data);
        if (working == nullptr) {
            continue;
        }
        // The offset moves the working side alone; the host's samples are taken from their first
        // frame.
        working += view.offset;
        // Clearing the whole range first covers the channels the host lacks and the frames past
        // its end.
        std::fill_n(working, frames, 0.0);
        if (channel >= port0.input.channel_count) {
            continue;
        }
        // A host that leaves a channel pointer null gets that channel read as silence.
        if (port0.sample_kind == SampleKind::f32) {
            const float* host = port0.input.data32[channel];
            if (host != nullptr) {
                std::copy_n(host, n, working); // widening
            }
        } else {
            // `both` comes here too: each side with channels then has a double array, and no
            // conversion is needed.
            const double* host = port0.input.data64[channel];
            if (host != nullptr) {
                std::copy_n(host, n, working);
            }
        }
    }
}

void write_port0_output(const core_device_interface::AudioPortBuffer& view,
                        const Port0Channels& port0, std::uint64_t frames) noexcept {
    const std::uint64_t n = std::min<std::uint64_t>(frames, port0.frames);
    // Only channels that both sides have are written; further working channels are dropped.
    const std::uint64_t channels =
        std::min<std::uint64_t>(view.channel_count, port0.output.channel_count);
    for (std::uint64_t channel = 0; channel < channels; ++channel) {
        const double* working = static_cast<const double*>(view.channels[channel].data);
        if (working == nullptr) {
            continue;
        }
        working += view.offset;
        if (port0.sample_kind == SampleKind::f32) {
            float* host = port0.output.data32[channel];
            if (host != nullptr) {
                // static_cast rounds to nearest in the default floating-point mode
                std::transform(working, working + n, host,
                               [](double s) { return static_cast<float>(s); });
            }
        } else {
            double* host = port0.output.data64[channel];
            if (host != nullptr) {
                std::copy_n(working, n, host);
            }
        }
    }
    if (port0.output_buffer != nullptr) {
        // In CLAP a set bit says that the channel holds one constant value. The new samples may
        // vary, so an old mask must not stay.
        port0.output_buffer->constant_mask = 0;
    }
}

// Clears the host's full frame count, unlike the copy above, and picks the array by the same width
// rule.
void zero_port0_output(const Port0Channels& port0) noexcept {
    for (std::uint32_t channel = 0; channel < port0.output.channel_count; ++channel) {
        if (port0.sample_kind == SampleKind::f32) {
            if (float* host = port0.output.data32[channel]) {
                std::fill_n(host, port0.frames, 0.0f);
            }
        } else if (double* host = port0.output.data64[channel]) {
            std::fill_n(host, port0.frames, 0.0);
        }
    }
    if (port0.output_buffer != nullptr) {
        port0.output_buffer->constant_mask = 0;
    }
}

} // namespace vartel
