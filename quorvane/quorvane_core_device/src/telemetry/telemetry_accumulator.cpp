#include "quorvane_core_device/telemetry_accumulator.hpp"

#include <limits>

#include "dsp/fast_math.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

namespace quorvane {
namespace {

constexpr double rms_time_constant_seconds = 0.1;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return b > max - a ? max : a + b;
}

} // namespace

// The meters convert a dozen levels per block, and the MinGW build's log10 and pow cost as
// much as a few hundred samples of the curve.
float amplitude_to_db(double amplitude) noexcept {
    if (!(amplitude > 0.000001)) {
        return telemetry_floor_db;
    }
    const double db = (20.0 / fast_math::ln10) * fast_math::own_log(amplitude);
    return db > -120.0 ? static_cast<float>(db) : telemetry_floor_db;
}

std::uint64_t clip_trace_bucket_length(double sample_rate) noexcept {
    const double length = std::round(sample_rate / 120.0);
    if (!(length >= 1.0)) {
        return 1;
    }
    if (length >= 1.0e18) {
        return static_cast<std::uint64_t>(1.0e18);
    }
    return static_cast<std::uint64_t>(length);
}

TelemetryAccumulator::TelemetryAccumulator(double sample_rate, std::uint64_t max_frames)
    : bucket_length_(clip_trace_bucket_length(sample_rate))
    , trace_capacity_(std::max<std::uint64_t>(max_frames, 1) / bucket_length_ + 3)
    , trace_(std::make_unique<TraceEntry[]>(channel_count * trace_capacity_))
    , closed_buckets_(std::make_unique<ClipTraceEntry[]>(channel_count * trace_capacity_))
    , sample_rate_(sample_rate) {}

void TelemetryAccumulator::begin_block(std::uint64_t frames) noexcept {
    block_position_ = saturating_add(block_position_, block_frames_);
    block_frames_ = std::max<std::uint64_t>(frames, 1);
    first_bucket_ = block_position_ / bucket_length_;
    position_in_bucket_ = block_position_ % bucket_length_;
    locate_bucket(0);
    const std::uint64_t last_bucket =
        saturating_add(block_position_, block_frames_ - 1) / bucket_length_;
    // A block never touches more buckets than the storage was sized for; should a caller pass
    // a longer one anyway, the buckets beyond the storage are simply not traced.
    trace_len_ = std::min(last_bucket - first_bucket_ + 1, trace_capacity_);

    block_input_peak_ = 0.0f;
    block_output_peak_ = 0.0f;
    sample_count_ = 0;
    input_stats_ = {};
    output_stats_ = {};
    curve.processing_state = ProcessingState::active;

    closed_count_ = {};
    for (std::size_t c = 0; c < channel_count; ++c) {
        std::fill_n(&trace_[c * trace_capacity_], trace_len_, TraceEntry{});
    }
}

namespace {

// The larger of `held` and every |values[i]|, NaN values passed over: what `held = v > held ?
// v : held` gives sample by sample, four lanes at a time. A NaN `held` stays NaN, as it does
// there.
float peak_of_magnitudes(float held, const float* values, std::size_t count) noexcept {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // _mm_max_ps(v, p) is v > p ? v : p, lane by lane.
    __m128 peak = _mm_set1_ps(held);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        peak = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(values + i), magnitude), peak);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak);
    float result = lanes[0];
    for (int lane = 1; lane < 4; ++lane) {
        result = lanes[lane] > result ? lanes[lane] : result;
    }
    for (; i < count; ++i) {
        const float v = std::fabs(values[i]);
        result = v > result ? v : result;
    }
    return result;
}

// squares[(first_frame + i) % 4] += values[i]^2 for each i in turn, four frames a step.
void add_squares(std::array<double, 4>& squares, const float* values, std::uint64_t first_frame,
                 std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i < count && (first_frame + i) % 4 != 0; ++i) {
        const double v = values[i];
        squares[(first_frame + i) % 4] += v * v;
    }
    __m128d low = _mm_loadu_pd(squares.data());
    __m128d high = _mm_loadu_pd(squares.data() + 2);
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(values + i);
        const __m128d v_low = _mm_cvtps_pd(v);
        const __m128d v_high = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        low = _mm_add_pd(low, _mm_mul_pd(v_low, v_low));
        high = _mm_add_pd(high, _mm_mul_pd(v_high, v_high));
    }
    _mm_storeu_pd(squares.data(), low);
    _mm_storeu_pd(squares.data() + 2, high);
    for (; i < count; ++i) {
        const double v = values[i];
        squares[(first_frame + i) % 4] += v * v;
    }
}

} // namespace

void TelemetryAccumulator::add_samples(std::size_t channel, const float* x, const float* y,
                                       const float* clip_input, std::uint64_t first_frame,
                                       std::size_t count) noexcept {
    ChannelStats& in = input_stats_[channel];
    ChannelStats& out = output_stats_[channel];
    const bool nan_held = std::isnan(block_input_peak_) || std::isnan(block_output_peak_) ||
                          std::isnan(in.peak) || std::isnan(out.peak);
    if (nan_held) {
        // peak_max replaces a NaN it holds; never the case after begin_block, kept exact.
        for (std::size_t i = 0; i < count; ++i) {
            add_sample(channel, x[i], y[i], clip_input[i], first_frame + i);
        }
        return;
    }
    // Peaks do not depend on the order; with no NaN held, peak_max is the plain maximum that
    // passes NaN values over. Every peak starts at 0, so the run's own peaks (from 0) serve the
    // block's and the channel's alike.
    const float x_peak = peak_of_magnitudes(0.0f, x, count);
    const float y_peak = peak_of_magnitudes(0.0f, y, count);
    block_input_peak_ = peak_max(block_input_peak_, x_peak);
    in.peak = peak_max(in.peak, x_peak);
    block_output_peak_ = peak_max(block_output_peak_, y_peak);
    out.peak = peak_max(out.peak, y_peak);

    // The sums do depend on it: in each lane of the frame number modulo sum_lanes, one sample
    // after the other, as add_sample adds them.
    add_squares(in.squares, x, first_frame, count);
    add_squares(out.squares, y, first_frame, count);
    in.count += count;
    out.count += count;
    sample_count_ += count;

    // The clip trace, one bucket's run of samples at a time. An entry not yet set takes its
    // first sample whatever it is; after that `a >= peak` keeps the same value as `a > peak`.
    std::size_t i = 0;
    while (i < count) {
        const std::uint64_t frame = first_frame + i;
        if (frame < bucket_first_frame_ || frame >= bucket_end_frame_) {
            locate_bucket(frame);
        }
        const std::size_t stop = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, i + (bucket_end_frame_ - frame)));
        if (bucket_k_ < trace_len_) {
            TraceEntry& entry = trace_[channel * trace_capacity_ + bucket_k_];
            if (!entry.set) {
                entry.peak = std::fabs(clip_input[i]);
                entry.set = true;
                ++i;
            }
            entry.peak = peak_of_magnitudes(entry.peak, clip_input + i, stop - i);
        }
        i = stop;
    }
}

void TelemetryAccumulator::finish_clip_trace_buckets() noexcept {
    const std::uint64_t end = saturating_add(block_position_, block_frames_);
    for (std::size_t c = 0; c < channel_count; ++c) {
        OpenBucket& open = open_bucket_[c];
        for (std::uint64_t k = 0; k < trace_len_; ++k) {
            const TraceEntry& entry = trace_[c * trace_capacity_ + k];
            const std::uint64_t e = first_bucket_ + k;
            if (e > open.bucket_index) {
                open = OpenBucket{0.0f, false, e};
            }
            if (entry.set && (!open.set || entry.peak >= open.peak)) {
                open.peak = entry.peak;
                open.set = true;
            }
            if (saturating_add(e, 1) <= end / bucket_length_) {
                // (e + 1) × bucket_length ≤ end, written without the overflow of the product.
                if (open.set && closed_count_[c] < trace_capacity_) {
                    closed_buckets_[c * trace_capacity_ + closed_count_[c]] =
                        ClipTraceEntry{e, amplitude_to_db(open.peak)};
                    ++closed_count_[c];
                }
                open = OpenBucket{0.0f, false, e + 1};
            }
        }
    }
}

float TelemetryAccumulator::publish_levels(LevelTotals& levels, float block_peak,
                                           double sum_of_squares, std::uint64_t count,
                                           float h) noexcept {
    const double previous_db = levels.rms_db.load();
    const double previous_power =
        previous_db <= -120.0 ? 0.0 : fast_math::own_exp10(previous_db / 10.0);
    const double block_rms =
        count == 0 ? 0.0 : std::sqrt(sum_of_squares / static_cast<double>(count));
    const double power = previous_power + h * (block_rms * block_rms - previous_power);
    const float rms_db = amplitude_to_db(std::sqrt(std::max(power, 0.0)));
    const float peak_db = amplitude_to_db(block_peak);

    levels.peak_db.raise_to(peak_db);
    levels.max_peak_db.raise_to(peak_db);
    levels.rms_db.store(rms_db);
    levels.max_rms_db.raise_to(rms_db);
    return peak_db;
}

void TelemetryAccumulator::accumulate_block(TelemetryState& state) noexcept {
    // The RMS smoothing step depends on the block length alone, which seldom changes.
    if (block_frames_ != smoothing_frames_) {
        const double dt = static_cast<double>(block_frames_) / std::max(sample_rate_, 1.0);
        smoothing_step_ = 1.0f;
        if (dt > 0.0) {
            smoothing_step_ = std::clamp(
                static_cast<float>(1.0 - std::exp(-dt / rms_time_constant_seconds)), 0.0f, 1.0f);
        }
        smoothing_frames_ = block_frames_;
    }
    const float h = smoothing_step_;

    // The block's sums over both channels, channel 0's first.
    const double input_sum_of_squares =
        input_stats_[0].sum_of_squares() + input_stats_[1].sum_of_squares();
    const double output_sum_of_squares =
        output_stats_[0].sum_of_squares() + output_stats_[1].sum_of_squares();
    const float input_peak_db = publish_levels(state.input_levels, block_input_peak_,
                                               input_sum_of_squares, sample_count_, h);
    if (block_input_peak_ > 1.0f) {
        state.input_over.store(true, std::memory_order_relaxed);
    }
    publish_levels(state.output_levels, block_output_peak_, output_sum_of_squares, sample_count_,
                   h);
    if (block_output_peak_ > 1.0f) {
        state.output_over.store(true, std::memory_order_relaxed);
    }

    // A mono block shows channel 0's levels and trace on channel 1 as well.
    const bool mono = input_stats_[1].count == 0 && input_stats_[0].count > 0;
    for (std::size_t c = 0; c < channel_count; ++c) {
        const std::size_t source = (c == 1 && mono) ? 0 : c;
        const ChannelStats& in = input_stats_[source];
        publish_levels(state.input_channels[c], in.peak, in.sum_of_squares(), in.count, h);
        if (in.peak > 1.0f) {
            state.input_channels[c].over.store(true, std::memory_order_relaxed);
        }
        const ChannelStats& out = output_stats_[source];
        publish_levels(state.output_channels[c], out.peak, out.sum_of_squares(), out.count, h);
        if (out.peak > 1.0f) {
            state.output_channels[c].over.store(true, std::memory_order_relaxed);
        }
        for (std::uint64_t i = 0; i < closed_count_[source]; ++i) {
            state.clip_trace_rings[c].push(closed_buckets_[source * trace_capacity_ + i]);
        }
    }

    state.clip_type.store(curve.clip_type, std::memory_order_relaxed);
    state.saturation_db.store(curve.saturation_db);
    state.threshold_db.store(curve.threshold_db);
    state.input_peak_db.store(input_peak_db);
    state.processing_state.store(static_cast<std::uint32_t>(curve.processing_state),
                                 std::memory_order_relaxed);
    state.seq.fetch_add(1, std::memory_order_release);
}

} // namespace quorvane
