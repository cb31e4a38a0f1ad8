#pragma once
// The clip processor's meter accumulator: gathers levels per sample on the audio thread and
// publishes them into the shared `TelemetryState` at the end of each block.
//
// Per block: `begin_block`, then `add_sample` for every processed sample, then
// `finish_clip_trace_buckets` and `accumulate_block`. The clip trace holds the peak level
// that entered the clipper per bucket of sample_rate / 120 samples; a bucket that a block ends
// inside stays open and is completed by a later block.
//
// [audio-thread] Everything but the constructor: no allocation, no lock. All storage is sized
// at construction for blocks of at most `max_frames` frames.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "quorvane_core_device/telemetry_state.hpp"

namespace quorvane {

class TelemetryAccumulator {
public:
    static constexpr std::size_t channel_count = 2;

    // The block's curve parameters and processing state, set by the processor.
    struct BlockCurve {
        float saturation_db = 0.0f;
        float threshold_db = -3.0f;
        std::uint8_t clip_type = 1;
        ProcessingState processing_state = ProcessingState::active;
    };

    // [main-thread] allocates the per-bucket storage.
    TelemetryAccumulator(double sample_rate, std::uint64_t max_frames);

    // Starts a block of `frames` frames (a flush of 0 frames counts as 1).
    void begin_block(std::uint64_t frames) noexcept;

    // One processed sample of channel `channel` (0 or 1) at frame `frame` of the block: `x`
    // the input before the input gain, `y` the final output, `clip_input` the sample entering
    // the clipper.
    void add_sample(std::size_t channel, float x, float y, float clip_input,
                    std::uint64_t frame) noexcept {
        const float ax = std::fabs(x);
        const float ay = std::fabs(y);
        block_input_peak_ = peak_max(block_input_peak_, ax);
        block_output_peak_ = peak_max(block_output_peak_, ay);
        const double x2 = static_cast<double>(x) * x;
        const double y2 = static_cast<double>(y) * y;
        ++sample_count_;
        const std::size_t lane = static_cast<std::size_t>(frame % sum_lanes);
        ChannelStats& in = input_stats_[channel];
        in.peak = peak_max(in.peak, ax);
        in.squares[lane] += x2;
        ++in.count;
        ChannelStats& out = output_stats_[channel];
        out.peak = peak_max(out.peak, ay);
        out.squares[lane] += y2;
        ++out.count;

        // The bucket of the previous sample is usually this one's too: divide only when the
        // frame leaves the frames that bucket covers.
        if (frame < bucket_first_frame_ || frame >= bucket_end_frame_) {
            locate_bucket(frame);
        }
        const std::uint64_t k = bucket_k_;
        if (k < trace_len_) {
            TraceEntry& entry = trace_[channel * trace_capacity_ + k];
            const float a = std::fabs(clip_input);
            if (!entry.set || a >= entry.peak) {
                entry.peak = a;
                entry.set = true;
            }
        }
    }

    // `count` processed samples of one channel from frame `first_frame` on, as `add_sample`
    // for each in turn (the same sums in the same order), without the per-call overhead.
    // Frames of distinct frame % sum_lanes are summed apart, so that the sums are no chain of
    // dependent additions and take the same bits however a block is split.
    void add_samples(std::size_t channel, const float* x, const float* y, const float* clip_input,
                     std::uint64_t first_frame, std::size_t count) noexcept;

    // Completes the buckets that end inside this block.
    void finish_clip_trace_buckets() noexcept;

    // Publishes the block into `state`; `seq` is advanced last.
    void accumulate_block(TelemetryState& state) noexcept;

    BlockCurve curve;

    [[nodiscard]] std::uint64_t bucket_length() const noexcept { return bucket_length_; }
    [[nodiscard]] std::uint64_t block_position() const noexcept { return block_position_; }
    [[nodiscard]] std::uint64_t block_frames() const noexcept { return block_frames_; }

private:
    struct TraceEntry {
        float peak = 0.0f;
        bool set = false;
    };
    struct OpenBucket {
        float peak = 0.0f;
        bool set = false;
        std::uint64_t bucket_index = 0;
    };
    static constexpr std::size_t sum_lanes = 4;
    struct ChannelStats {
        // Squares of the frames of each remainder modulo sum_lanes.
        std::array<double, sum_lanes> squares{};
        std::uint64_t count = 0;
        float peak = 0.0f;

        [[nodiscard]] double sum_of_squares() const noexcept {
            return (squares[0] + squares[1]) + (squares[2] + squares[3]);
        }
    };

    // max() in which a NaN already held is replaced by the new value.
    static float peak_max(float held, float value) noexcept {
        return (value > held || std::isnan(held)) ? value : held;
    }

    // Sets the cached bucket to the one holding `frame` of the current block.
    void locate_bucket(std::uint64_t frame) noexcept {
        bucket_k_ = (position_in_bucket_ + frame) / bucket_length_;
        bucket_first_frame_ =
            bucket_k_ * bucket_length_ - std::min(bucket_k_ * bucket_length_, position_in_bucket_);
        bucket_end_frame_ = (bucket_k_ + 1) * bucket_length_ - position_in_bucket_;
    }

    // Publishes a block's levels into `levels`; answers the block's peak in dB.
    float publish_levels(LevelTotals& levels, float block_peak, double sum_of_squares,
                         std::uint64_t count, float h) noexcept;

    std::uint64_t block_position_ = 0;
    std::uint64_t block_frames_ = 0; // 0 before the first block, so that it starts at 0
    std::uint64_t bucket_length_ = 1;
    std::uint64_t first_bucket_ = 0;
    std::uint64_t position_in_bucket_ = 0; // block_position mod bucket_length
    std::uint64_t bucket_k_ = 0;           // cached: trace entry of frames [first, end)
    std::uint64_t bucket_first_frame_ = 0;
    std::uint64_t bucket_end_frame_ = 0;
    std::uint64_t trace_capacity_ = 0;                 // entries per channel
    std::uint64_t trace_len_ = 0;                      // entries the current block touches
    std::unique_ptr<TraceEntry[]> trace_;              // channel_count × trace_capacity_
    std::unique_ptr<ClipTraceEntry[]> closed_buckets_; // channel_count × trace_capacity_
    std::array<std::uint64_t, channel_count> closed_count_{};
    std::array<OpenBucket, channel_count> open_bucket_{};
    float block_input_peak_ = 0.0f;
    float block_output_peak_ = 0.0f;
    std::uint64_t sample_count_ = 0;
    std::array<ChannelStats, channel_count> input_stats_{};
    std::array<ChannelStats, channel_count> output_stats_{};
    double sample_rate_ = 0.0;
    // The RMS smoothing step of blocks of smoothing_frames_ frames (none yet at 0).
    std::uint64_t smoothing_frames_ = 0;
    float smoothing_step_ = 1.0f;
};

// Samples per clip-trace bucket: max(1, round(sample_rate / 120)), halves away from zero.
std::uint64_t clip_trace_bucket_length(double sample_rate) noexcept;

} // namespace quorvane
