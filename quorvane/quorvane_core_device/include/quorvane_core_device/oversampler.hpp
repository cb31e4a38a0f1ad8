#pragma once
// The per-processor oversampling engine for up to two channels.
//
// Samples of a channel go up through a cascade of 2x half-band stages (half_band.hpp),
// optionally through a clip curve (clip_curve.hpp) at the raised rate, and back down through
// the same stages in reverse order. The clip processor owns two instances built alike: the
// wet one clips, the dry one never clips and only carries the dry signal through the same
// filters, so that both reach the mix with the same delay (`oversampler_delay`).
//
// A change of settings (factor, filter order, ADAA) rebuilds nothing: the output fades out
// over `fade_length` samples (10 ms), the instance switches to the new settings with cleared
// filter states and cleared ADAA inputs, and fades back in over another `fade_length`. When
// the switch falls inside a sub-block, the samples up to and including the last fade-out
// sample still run on the old settings and their filters; the rest of the sub-block runs on
// the new settings from cleared filters. The old path is thus heard fading out completely.
//
// Threads and memory: construct on any thread (allocates); afterwards [audio-thread] only,
// never shared, and no call allocates, locks or waits. Failures are static texts.
//
// A sub-block runs internally in chunks of at most `oversampler_chunk_frames` base-rate
// samples, so the work buffers hold one chunk at factor 256 for two channels (512 KiB)
// whatever `max_frames`; every filter and the ADAA input carry over from chunk to chunk, so
// the samples are those of one pass over the whole sub-block, bit for bit.
//
// Two ways through the same arithmetic: the fast one (the default) runs the two channels of
// `oversample_clip_stereo` through the half-band stages as four lanes of one vector (and the
// wet and dry instances in one pass, `oversample_wet_dry`), keeps each ADAA anti-derivative
// for the next sample while the curve settings stay, runs "Hard Clip", "Soft Knee" and
// "Linear Slope" on both channels as lanes (the bend's power only for the samples in it), and
// takes the curve's maths functions from our own (`fast_clip_sample`,
// `fast_clip_antiderivative`);
// the reference one (`set_reference_path(true)`) runs a channel at a time, section by
// section, with the C library's. Filters, chunks and the ADAA cache give the same bits
// either way; the curve stays within the bound stated in clip_curve.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane_core_device/clip_curve.hpp"
#include "quorvane_core_device/half_band.hpp"

namespace quorvane {

using OversamplerError = std::string_view;

inline constexpr std::string_view oversampler_block_too_large_text =
    "oversampling block exceeds the preallocated maximum size";
inline constexpr std::string_view oversampler_channel_text = "unsupported channel count";
inline constexpr std::string_view oversampler_settings_short_text =
    "clip curve settings are shorter than the audio block";
inline constexpr std::string_view oversampler_factor_text = "unsupported oversampling factor";
inline constexpr std::string_view oversampler_order_text = "unsupported oversampling filter order";

inline constexpr std::size_t oversampler_channels = 2;
// Base-rate samples per internal chunk (see above).
inline constexpr std::size_t oversampler_chunk_frames = 128;
inline constexpr std::uint32_t max_oversampling_factor = 256;
inline constexpr std::uint32_t default_oversampling_factor = 4;
inline constexpr std::uint32_t default_filter_order = 8;
inline constexpr std::array<std::uint32_t, 4> oversampling_filter_orders{6, 8, 10, 12};

// The transition bandwidth each filter order is designed with.
[[nodiscard]] double oversampling_transition_bandwidth(std::uint32_t filter_order) noexcept;

// 1, 2, 4, ..., 256 are accepted; any other factor counts as 4.
[[nodiscard]] bool is_accepted_oversampling_factor(std::uint32_t factor) noexcept;
[[nodiscard]] std::uint32_t accepted_oversampling_factor(std::uint32_t factor) noexcept;
// 6, 8, 10, 12 are accepted; any other order counts as 8.
[[nodiscard]] bool is_accepted_filter_order(std::uint32_t filter_order) noexcept;
[[nodiscard]] std::uint32_t accepted_filter_order(std::uint32_t filter_order) noexcept;

// Delay of the whole up-and-down cascade at DC, in base-rate samples: 0 at factor 1, else
// sum over stages k = 0 .. log2(factor) - 1 of half_band_round_trip_delay / 2^k. A
// low-frequency sine comes out delayed by this much (higher frequencies see a slightly
// different delay: the phase is not linear). Unaccepted arguments are replaced as the
// oversampler replaces them.
[[nodiscard]] double oversampler_delay(std::uint32_t factor, std::uint32_t filter_order) noexcept;

enum class FadeState : std::uint8_t {
    idle = 0,
    fading_out = 1,
    fading_in = 2,
};

struct OversampleOptions {
    // Apply the curve at the raised rate (the wet instance). Without it (the dry instance) the
    // samples only pass the filters.
    bool clip = false;
    // Use ADAA for the clip: pass `active_adaa()`. Samples before a switch inside the
    // sub-block use the ADAA setting that was in force before the switch instead.
    bool adaa = false;
    // One record per base-rate sample of the sub-block; needed only when clipping.
    std::span<const ClipCurveSettings> settings{};
    // Every record is the same (no setting glides in the sub-block): the curve is then taken
    // as one, without comparing the records.
    bool uniform_settings = false;
};

class Oversampler {
public:
    // Allocates the buffers for `max_frames` samples per sub-block at factor 256 and builds
    // the stages of all four filter orders. Unaccepted factor and order are replaced.
    // Throws std::length_error when max_frames * 256 samples cannot be addressed and
    // std::bad_alloc when memory runs out. A sample rate that is not a positive finite
    // number gives the shortest fade (1 sample).
    Oversampler(std::uint64_t max_frames, double sample_rate, std::uint32_t factor,
                std::uint32_t filter_order, bool adaa);

    // [audio-thread] Once per sub-block of n samples, before its channels: records the
    // requested settings, advances the fade and fills `ramp_gains()` for the n samples. A
    // request that differs from the active settings starts a fade-out when idle; while
    // fading out the latest request is taken at the switch; a request made while fading in
    // starts its fade at the first update after the fade-in ends.
    // Fails, changing nothing, when n > max_frames.
    std::expected<void, OversamplerError> update_oversampling_ramp(std::uint64_t n,
                                                                   std::uint32_t factor,
                                                                   std::uint32_t filter_order,
                                                                   bool adaa) noexcept;

    // [audio-thread] Processes channel `channel` (0 or 1) of the current sub-block:
    // min(input.size(), output.size()) samples, at most the update's n. Input and output may
    // be the same span, and must not otherwise overlap. The output carries the fade gains.
    // A non-finite sample comes out as such, and the channel's filters are cleared after the
    // sub-block in which it ends up in their state, so that the channel recovers.
    std::expected<void, OversamplerError>
    oversample_clip_channel(std::size_t channel, std::span<const float> input,
                            std::span<float> output, const OversampleOptions& options) noexcept;

    // [audio-thread] Both channels of the current sub-block: the same samples and the same
    // failures as `oversample_clip_channel` for channel 0 and then channel 1, with
    // inputs[c] and outputs[c] (all four the same length, at most the update's n; input c
    // may be output c).
    std::expected<void, OversamplerError>
    oversample_clip_stereo(std::array<std::span<const float>, oversampler_channels> inputs,
                           std::array<std::span<float>, oversampler_channels> outputs,
                           const OversampleOptions& options) noexcept;

    // Both channels' samples of one instance for `oversample_wet_dry`.
    struct StereoIo {
        std::array<std::span<const float>, oversampler_channels> inputs;
        std::array<std::span<float>, oversampler_channels> outputs;
    };

    // [audio-thread] Two instances over the same sub-block (the processor's wet and dry
    // paths): the same samples and failures as wet.oversample_clip_stereo and then
    // dry.oversample_clip_stereo. When both run the same factor and order with no switch
    // pending, their filters run in one pass, each cascade filling the other's waits.
    static std::expected<void, OversamplerError>
    oversample_wet_dry(Oversampler& wet, const StereoIo& wet_io,
                       const OversampleOptions& wet_options, Oversampler& dry,
                       const StereoIo& dry_io, const OversampleOptions& dry_options) noexcept;

    // [audio-thread or before] Chooses the reference way through the arithmetic (see above);
    // for tests and for the benchmark's comparison. Off by default.
    void set_reference_path(bool reference) noexcept { reference_path_ = reference; }
    [[nodiscard]] bool reference_path() const noexcept { return reference_path_; }

    // Bytes of work buffers this instance holds.
    [[nodiscard]] std::size_t work_bytes() const noexcept;

    // [audio-thread] The clip step alone, on `samples` at `factor` times the base rate:
    // samples i * factor .. i * factor + factor - 1 use settings[i] (needs at least
    // ceil(size / factor) records). Keeps `previous_input` at that rate.
    static void clip_oversampled(std::span<float> samples,
                                 std::span<const ClipCurveSettings> settings, bool adaa,
                                 std::uint32_t factor, float& previous_input) noexcept;

    [[nodiscard]] std::uint64_t max_frames() const noexcept { return max_frames_; }
    [[nodiscard]] std::uint64_t fade_length() const noexcept { return fade_length_; }
    [[nodiscard]] std::uint64_t fade_remaining() const noexcept { return fade_remaining_; }
    [[nodiscard]] FadeState fade_state() const noexcept { return fade_state_; }
    [[nodiscard]] std::uint32_t active_factor() const noexcept { return active_.factor; }
    [[nodiscard]] std::uint32_t active_filter_order() const noexcept {
        return active_.filter_order;
    }
    [[nodiscard]] bool active_adaa() const noexcept { return active_.adaa; }
    [[nodiscard]] std::uint32_t requested_factor() const noexcept { return requested_.factor; }
    [[nodiscard]] std::uint32_t requested_filter_order() const noexcept {
        return requested_.filter_order;
    }
    [[nodiscard]] bool requested_adaa() const noexcept { return requested_.adaa; }
    // Fade gains of the current sub-block (the last update's n entries).
    [[nodiscard]] std::span<const float> ramp_gains() const noexcept {
        return {ramp_gains_.data(), ramp_count_};
    }
    // Base-rate delay of the active settings (see `oversampler_delay`).
    [[nodiscard]] double delay() const noexcept {
        return oversampler_delay(active_.factor, active_.filter_order);
    }
    [[nodiscard]] float previous_input(std::size_t channel) const noexcept {
        return channel < oversampler_channels ? previous_input_[channel] : 0.0f;
    }

private:
    struct Settings {
        std::uint32_t factor = default_oversampling_factor;
        std::uint32_t filter_order = default_filter_order;
        bool adaa = false;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    static constexpr std::size_t stages_per_bank = 8; // log2(256)
    static constexpr std::size_t bank_count = oversampling_filter_orders.size();

    struct StageChannel {
        AllpassUpsampler2x up;
        AllpassDownsampler2x down;
    };
    using Bank = std::array<std::array<StageChannel, oversampler_channels>, stages_per_bank>;

    // A switch that fell inside the current sub-block: samples before `at` belong to `old`.
    struct PendingSwitch {
        bool active = false;
        std::uint64_t at = 0;
        Settings old{};
        std::array<bool, oversampler_channels> channel_done{};
    };

    std::expected<void, OversamplerError> process_segment(std::size_t channel, const float* input,
                                                          float* output, std::size_t count,
                                                          const Settings& settings,
                                                          const OversampleOptions& options,
                                                          std::size_t offset) noexcept;
    [[nodiscard]] bool runs_together(std::size_t n, const StereoIo& io,
                                     const OversampleOptions& options) const noexcept;
    static void process_pair(Oversampler& wet, const StereoIo& wet_io,
                             const OversampleOptions& wet_options, Oversampler& dry,
                             const StereoIo& dry_io, const OversampleOptions& dry_options,
                             std::size_t count) noexcept;
    void process_stereo(std::array<std::span<const float>, oversampler_channels> inputs,
                        std::array<std::span<float>, oversampler_channels> outputs,
                        std::size_t count, const Settings& settings,
                        const OversampleOptions& options) noexcept;
    // The curve (or the dry average) over `count` raised-rate samples `stride` apart.
    void shape_raised(std::size_t channel, float* samples, std::size_t count, std::size_t stride,
                      std::span<const ClipCurveSettings> curve, const Settings& settings,
                      const OversampleOptions& options) noexcept;
    // Both channels of interleaved frames: the two-lane curve when it applies, else
    // shape_raised per channel.
    void shape_raised_stereo(float* frames, std::size_t count,
                             std::span<const ClipCurveSettings> curve, const Settings& settings,
                             const OversampleOptions& options) noexcept;
    void clear_channel(std::size_t channel) noexcept;

    std::array<Bank, bank_count> banks_{};
    // Ping-pong buffers of one chunk at factor 256, for two channels.
    std::array<std::vector<float>, 2> work_{};
    std::size_t chunk_frames_ = 0;
    bool reference_path_ = false;
    bool wide_lanes_ = false; // the wet/dry filters on 256-bit vectors (AVX)
    bool wide_curve_ = false; // the curve's ADAA on 256-bit vectors (AVX2)
    std::vector<float> ramp_gains_;
    std::size_t ramp_count_ = 0;
    std::uint64_t max_frames_ = 0;
    std::uint64_t fade_length_ = 1;
    std::uint64_t fade_remaining_ = 0;
    std::array<float, oversampler_channels> previous_input_{};
    Settings active_{};
    Settings requested_{};
    FadeState fade_state_ = FadeState::idle;
    PendingSwitch pending_{};
};

// The same as the constructor, under the name the processor's construction uses.
[[nodiscard]] inline Oversampler new_oversampler(std::uint64_t max_frames, double sample_rate,
                                                 std::uint32_t factor, std::uint32_t filter_order,
                                                 bool adaa) {
    return Oversampler(max_frames, sample_rate, factor, filter_order, adaa);
}

} // namespace quorvane
