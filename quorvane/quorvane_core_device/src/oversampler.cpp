/*
 * Clips audio at a raised sample rate: half-band stages double the rate step by step, the curve
 * shapes the samples, and matching stages bring the rate back down, where a gain ramp is applied.
 * update_oversampling_ramp comes first for each sub-block, because it fills the gains and decides
 * where a settings change falls; the clip calls follow. A change fades the old path out, switches,
 * and fades the new one in, and each channel makes its own switch from the record in pending_.
 * Filter state lives in banks_, one bank per filter order.
 */
#include "quorvane_core_device/oversampler.hpp"

#include "adaa_runner.hpp"
#include "half_band_kernel.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <xmmintrin.h>

namespace quorvane {
namespace {

// Entry i belongs to oversampling_filter_orders[i], so both lists must keep the same order. The
// array takes its size from that list: an order added there without a value here would get 0.0.
constexpr std::array<double, oversampling_filter_orders.size()> transition_bandwidths{
    0.0246851, 0.0343747, 0.0416368, 0.0472053};

// Length of one direction: 480 samples out and another 480 in at 48000 Hz.
constexpr double fade_seconds = 0.01;
// A fade longer than this many samples would need a sample rate beyond any audio device's.
constexpr double max_fade_length = 1 << 24;

// frames[2 i] = left[i] and frames[2 i + 1] = right[i] for i < n.
void interleave_frames(const float* left, const float* right, float* frames,
                       std::size_t n) noexcept {
    std::size_t i = 0;
    // Written as i + 4 <= n because n - 4 would wrap around for n below 4. With n = 6 this loop
    // handles frames 0 to 3 and the one below it frames 4 and 5.
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(frames + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(frames + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
    for (; i < n; ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

// left[i] = frames[2 i] * gains[i] and right[i] = frames[2 i + 1] * gains[i] for i < n.
void deinterleave_scaled(const float* frames, const float* gains, float* left, float* right,
                         std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(frames + 2 * i);
        const __m128 b = _mm_loadu_ps(frames + 2 * i + 4);
        const __m128 g = _mm_loadu_ps(gains + i);
        // a = (l0, r0, l1, r1) and b = (l2, r2, l3, r3): lanes 0 and 2 of each are left, lanes 1
        // and 3 right. One gain serves both channels of a frame.
        _mm_storeu_ps(left + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), g));
        _mm_storeu_ps(right + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), g));
    }
    for (; i < n; ++i) {
        left[i] = frames[2 * i] * gains[i];
        right[i] = frames[2 * i + 1] * gains[i];
    }
}

std::size_t bank_index(std::uint32_t filter_order) noexcept {
    for (std::size_t i = 0; i < oversampling_filter_orders.size(); ++i) {
        if (oversampling_filter_orders[i] == filter_order) {
            return i;
        }
    }
    return 1; // order 8
}

std::uint64_t fade_length_for(double sample_rate) noexcept {
    // Checked before the conversion: NaN, infinities and absurd rates never reach it.
    const double samples = std::round(fade_seconds * sample_rate);
    // The negated test also catches NaN, which fails the comparison. Results below 1 become 1,
    // since the ramp divides by this length. 44100 Hz gives 441, and an infinite rate ends at the
    // cap of 16777216.
    if (!(samples >= 1.0)) {
        return 1;
    }
    return static_cast<std::uint64_t>(std::fmin(samples, max_fade_length));
}

// The vector kernels take both paths of a stage as equal-length lanes: every order splits
// into two paths of order / 2 sections.
constexpr bool all_orders_even() {
    for (const std::uint32_t order : oversampling_filter_orders) {
        if (order % 2 != 0) {
            return false;
        }
    }
    return true;
}
static_assert(all_orders_even());

} // namespace

double oversampling_transition_bandwidth(std::uint32_t filter_order) noexcept {
    return transition_bandwidths[bank_index(accepted_filter_order(filter_order))];
}

bool is_accepted_oversampling_factor(std::uint32_t factor) noexcept {
    // Powers of two only: each stage doubles the rate, and the stage count is later read off as
    // the number of trailing zero bits. 8 is binary 1000 and gives 3 stages; 6 has two bits set
    // and is refused.
    return factor >= 1 && factor <= max_oversampling_factor && std::has_single_bit(factor);
}

std::uint32_t accepted_oversampling_factor(std::uint32_t factor) noexcept {
    return is_accepted_oversampling_factor(factor) ? factor : default_oversampling_factor;
}

bool is_accepted_filter_order(std::uint32_t filter_order) noexcept {
    return std::find(oversampling_filter_orders.begin(), oversampling_filter_orders.end(),
                     filter_order) != oversampling_filter_orders.end();
}

std::uint32_t accepted_filter_order(std::uint32_t filter_order) noexcept {
    return is_accepted_filter_order(filter_order) ? filter_order : default_filter_order;
}

double oversampler_delay(std::uint32_t factor, std::uint32_t filter_order) noexcept {
    factor = accepted_oversampling_factor(factor);
    filter_order = accepted_filter_order(filter_order);
    const auto design =
        design_half_band(filter_order, oversampling_transition_bandwidth(filter_order));
    if (!design) {
        return 0.0;
    }
    const double per_stage = half_band_round_trip_delay(design->view());
    double delay = 0.0;
    double scale = 1.0;
    // The first stage counts in full and each further one half as much as the one before, because
    // it runs at twice the rate. Factor 8 adds 1 + 0.5 + 0.25 = 1.75 times per_stage; factor 1
    // skips the loop and gives 0.
    for (std::uint32_t f = factor; f > 1; f /= 2) {
        delay += per_stage * scale;
        scale *= 0.5;
    }
    return delay;
}

Oversampler::Oversampler(std::uint64_t max_frames, double sample_rate, std::uint32_t factor,
                         std::uint32_t filter_order, bool adaa)
    : max_frames_(max_frames)
    , fade_length_(fade_length_for(sample_rate)) {
    // Dividing the limit instead of multiplying max_frames keeps the test itself from overflowing.
    // It runs before the buffers are sized.
    if (max_frames >
        std::numeric_limits<std::size_t>::max() / max_oversampling_factor / sizeof(float)) {
        throw std::length_error("oversampler block size is too large");
    }
    // The corrected settings are stored, and requested_ starts equal to them, so a first ramp call
    // asking for the same ones starts no fade.
    active_ = {accepted_oversampling_factor(factor), accepted_filter_order(filter_order), adaa};
    wide_lanes_ = detail::HalfBandKernelAccess::wide_lanes_supported();
    wide_curve_ = wide_curve_lanes_supported();
    requested_ = active_;

    // Every bank is built here, used or not. A later switch then only picks another bank by index,
    // and no filter has to be designed while audio runs.
    for (std::size_t b = 0; b < bank_count; ++b) {
        const auto design =
            design_half_band(oversampling_filter_orders[b], transition_bandwidths[b]);
        if (!design) {
            throw std::logic_error(std::string(design.error()));
        }
        for (auto& stage : banks_[b]) {
            for (auto& channel : stage) {
                channel.up = AllpassUpsampler2x(*design);
                channel.down = AllpassDownsampler2x(*design);
            }
        }
    }

    // A longer block is processed in pieces of this size. max_frames = 0 gives a chunk of 0, which
    // would never advance a loop, but then every block is either empty and returns early or is
    // refused as too large.
    chunk_frames_ =
        static_cast<std::size_t>(std::min<std::uint64_t>(max_frames, oversampler_chunk_frames));
    // Room for both channels interleaved at the highest factor; factor 2 alone fills 4 floats per
    // frame.
    const std::size_t work_size = chunk_frames_ * max_oversampling_factor * oversampler_channels;
    for (auto& buffer : work_) {
        buffer.assign(work_size, 0.0f);
    }
    // Gains start at 1, so clip calls made before the first ramp call pass at full level.
    ramp_gains_.assign(static_cast<std::size_t>(max_frames), 1.0f);
}

// Fills ramp_gains_ for the next n samples and moves the fade along. Call it once per sub-block
// before the clip calls, which read the gains, active_ and pending_ that it leaves behind. A block
// that is too large is refused before anything changes.
std::expected<void, OversamplerError>
Oversampler::update_oversampling_ramp(std::uint64_t n, std::uint32_t factor,
                                      std::uint32_t filter_order, bool adaa) noexcept {
    if (n > max_frames_) {
        return std::unexpected(oversampler_block_too_large_text);
    }
    // A channel that sat out the sub-block of the last switch starts from silence too.
    if (pending_.active) {
        for (std::size_t c = 0; c < oversampler_channels; ++c) {
            if (!pending_.channel_done[c]) {
                clear_channel(c);
            }
        }
        pending_ = {};
    }

    const Settings request{accepted_oversampling_factor(factor),
                           accepted_filter_order(filter_order), adaa};
    if (request != requested_) {
        requested_ = request;
    }
    // A fade starts only from idle. A request that arrives during one just updates requested_: a
    // running fade-out ends on the newest request, while a fade-in finishes first and a later call
    // starts the next fade-out.
    if (fade_state_ == FadeState::idle && requested_ != active_) {
        fade_state_ = FadeState::fading_out;
        fade_remaining_ = fade_length_;
    }

    if (fade_state_ == FadeState::idle) {
        // No fade starts inside the sub-block: every gain is 1, as the loop below would give.
        std::fill_n(ramp_gains_.begin(), static_cast<std::size_t>(n), 1.0f);
        ramp_count_ = static_cast<std::size_t>(n);
        return {};
    }
    const double length = static_cast<double>(fade_length_);
    // With a length of 4, o runs 4, 3, 2, 1 while fading out and gives 1, 0.75, 0.5, 0.25; the
    // switch follows, and the fade-in gives 0, 0.25, 0.5, 0.75 before idle returns to 1.
    // fade_remaining_ outlives the call, so a fade can span several sub-blocks.
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t o = fade_remaining_;
        float gain = 1.0f;
        switch (fade_state_) {
        case FadeState::idle:
            break;
        case FadeState::fading_out:
            fade_remaining_ = o > 0 ? o - 1 : 0;
            gain = static_cast<float>(std::fmin(static_cast<double>(o) / length, 1.0));
            if (o <= 1) {
                // This sample is the old path's last; the channels switch right after it.
                pending_ = {true, i + 1, active_, {}};
                // pending_ had to copy active_ first, because the old settings are lost here. The
                // recorded position is the first new sample and may equal n, in which case the
                // whole sub-block still belongs to the old path.
                active_ = requested_;
                fade_state_ = FadeState::fading_in;
                fade_remaining_ = fade_length_;
            }
            break;
        case FadeState::fading_in:
            fade_remaining_ = o > 0 ? o - 1 : 0;
            gain = static_cast<float>(
                std::fmin(std::fmax(1.0 - static_cast<double>(o) / length, 0.0), 1.0));
            // The rest of the sub-block then gets 1. As no fade-out can begin inside this loop,
            // one call records at most one switch, and a single pending_ is enough.
            if (o <= 1) {
                fade_state_ = FadeState::idle;
            }
            break;
        }
        ramp_gains_[static_cast<std::size_t>(i)] = gain;
    }
    ramp_count_ = static_cast<std::size_t>(n);
    return {};
}

// Processes one channel, in two parts if a switch falls into this sub-block: the old settings up
// to it, then cleared filters and the new settings. Spans of unequal size are cut to the shorter
// one.
std::expected<void, OversamplerError>
Oversampler::oversample_clip_channel(std::size_t channel, std::span<const float> input,
                                     std::span<float> output,
                                     const OversampleOptions& options) noexcept {
    if (channel >= oversampler_channels) {
        return std::unexpected(oversampler_channel_text);
    }
    const std::size_t n = std::min(input.size(), output.size());
    if (n > max_frames_) {
        return std::unexpected(oversampler_block_too_large_text);
    }
    // An empty call leaves channel_done unset, so a switch waiting for this channel is completed
    // by the clear in the next ramp call.
    if (n == 0) {
        return {};
    }
    if (options.clip && options.settings.size() < n) {
        return std::unexpected(oversampler_settings_short_text);
    }

    // True once per channel and switch; a second call in the same sub-block runs wholly on
    // active_. With a switch at 100 and n = 256, samples 0 to 99 use the old settings and 100 to
    // 255 the new ones.
    const bool switches_here = pending_.active && !pending_.channel_done[channel];
    const std::size_t split =
        switches_here ? static_cast<std::size_t>(std::min<std::uint64_t>(pending_.at, n)) : 0;
    // Check every segment before touching any state, so that a refusal changes nothing.
    for (const Settings* s : {&active_, switches_here ? &pending_.old : &active_}) {
        if (s->factor != 1 && !is_accepted_oversampling_factor(s->factor)) {
            return std::unexpected(oversampler_factor_text);
        }
        if (s->factor != 1 && !is_accepted_filter_order(s->filter_order)) {
            return std::unexpected(oversampler_order_text);
        }
    }

    if (switches_here) {
        // The old settings carry their own ADAA choice; the checks above cover the result.
        if (split > 0) {
            (void)process_segment(channel, input.data(), output.data(), split, pending_.old,
                                  options, 0);
        }
        // Must sit between the two parts: the old path needs its filter state up to the split, and
        // the new one must start from silence. The ramp covers the break, with a gain of 1 /
        // length just before it and 0 just after.
        clear_channel(channel);
        pending_.channel_done[channel] = true;
    }
    if (split < n) {
        Settings current = active_;
        current.adaa = options.adaa;
        return process_segment(channel, input.data() + split, output.data() + split, n - split,
                               current, options, split);
    }
    return {};
}

// Changes no state, so oversample_wet_dry can ask both objects before either one runs. One false
// condition is enough to send the block down the one-channel way.
bool Oversampler::runs_together(std::size_t n, const StereoIo& io,
                                const OversampleOptions& options) const noexcept {
    const bool same_lengths = io.inputs[0].size() == n && io.inputs[1].size() == n &&
                              io.outputs[0].size() == n && io.outputs[1].size() == n;
    // Switches and refusals keep the one-channel way, whose answers these are by definition.
    return !reference_path_ && !pending_.active && same_lengths && n > 0 && n <= max_frames_ &&
           (active_.factor == 1 || is_accepted_oversampling_factor(active_.factor)) &&
           is_accepted_filter_order(active_.filter_order) &&
           (!options.clip || options.settings.size() >= n);
}

std::expected<void, OversamplerError>
Oversampler::oversample_clip_stereo(std::array<std::span<const float>, oversampler_channels> inputs,
                                    std::array<std::span<float>, oversampler_channels> outputs,
                                    const OversampleOptions& options) noexcept {
    const std::size_t n = inputs[0].size();
    if (!runs_together(n, {inputs, outputs}, options)) {
        for (std::size_t c = 0; c < oversampler_channels; ++c) {
            // A refusal of channel 0 leaves channel 1 unstarted; if channel 1 is the one refused,
            // channel 0 has already been processed.
            if (auto result = oversample_clip_channel(c, inputs[c], outputs[c], options); !result) {
                return result;
            }
        }
        return {};
    }
    Settings current = active_;
    current.adaa = options.adaa;
    process_stereo(inputs, outputs, n, current, options);
    return {};
}

// Runs both objects in one loop when they agree on factor and order, since the joint kernels need
// the same stages on both sides. Otherwise wet runs first, and its refusal leaves dry untouched.
// One object passed twice also goes that way, as the two halves would share filters and work
// buffers.
std::expected<void, OversamplerError> Oversampler::oversample_wet_dry(
    Oversampler& wet, const StereoIo& wet_io, const OversampleOptions& wet_options,
    Oversampler& dry, const StereoIo& dry_io, const OversampleOptions& dry_options) noexcept {
    const std::size_t n = wet_io.inputs[0].size();
    if (&wet == &dry || !wet.runs_together(n, wet_io, wet_options) ||
        !dry.runs_together(n, dry_io, dry_options) || wet.active_.factor != dry.active_.factor ||
        wet.active_.filter_order != dry.active_.filter_order) {
        if (auto result = wet.oversample_clip_stereo(wet_io.inputs, wet_io.outputs, wet_options);
            !result) {
            return result;
        }
        return dry.oversample_clip_stereo(dry_io.inputs, dry_io.outputs, dry_options);
    }
    process_pair(wet, wet_io, wet_options, dry, dry_io, dry_options, n);
    return {};
}

// Both objects must have passed runs_together; nothing is checked again here.
void Oversampler::process_pair(Oversampler& wet, const StereoIo& wet_io,
                               const OversampleOptions& wet_options, Oversampler& dry,
                               const StereoIo& dry_io, const OversampleOptions& dry_options,
                               std::size_t count) noexcept {
    Oversampler* const both[] = {&wet, &dry};
    const StereoIo* const io[] = {&wet_io, &dry_io};
    const OversampleOptions* const options[] = {&wet_options, &dry_options};
    Settings settings[2] = {wet.active_, dry.active_};
    settings[0].adaa = wet_options.adaa;
    settings[1].adaa = dry_options.adaa;
    const std::size_t bank = bank_index(wet.active_.filter_order);
    const auto stages = static_cast<std::size_t>(std::countr_zero(wet.active_.factor));
    // The shorter chunk fits the work buffers of both objects.
    const std::size_t chunk = std::min(wet.chunk_frames_, dry.chunk_frames_);

    std::array<std::array<float, oversampler_channels>, 2> last{};
    for (std::size_t start = 0; start < count; start += chunk) {
        const std::size_t n = std::min(chunk, count - start);
        for (std::size_t p = 0; p < 2; ++p) {
            interleave_frames(io[p]->inputs[0].data() + start, io[p]->inputs[1].data() + start,
                              both[p]->work_[0].data(), n);
        }
        // current names the work buffer that holds the signal, and each stage writes into the
        // other one. At factor 4 a chunk of 64 frames moves through buffers 0, 1, 0 as 64, 128,
        // 256 frames, then back through 1 and 0 as 128 and 64.
        std::size_t current = 0;
        std::size_t length = n;
        // Every bank's paths are equal in length (all orders are even), so the kernels apply.
        for (std::size_t k = 0; k < stages; ++k) {
            auto& w = wet.banks_[bank][k];
            auto& d = dry.banks_[bank][k];
            (void)detail::HalfBandKernelAccess::upsample_stereo_pair(
                w[0].up, w[1].up, wet.work_[current].data(), wet.work_[1 - current].data(), d[0].up,
                d[1].up, dry.work_[current].data(), dry.work_[1 - current].data(), length,
                wet.wide_lanes_);
            current = 1 - current;
            length *= 2;
        }
        for (std::size_t p = 0; p < 2; ++p) {
            // Settings are per base-rate sample, so the slice uses start and n, not the raised
            // length.
            const std::span<const ClipCurveSettings> curve =
                options[p]->clip ? options[p]->settings.subspan(start, n)
                                 : std::span<const ClipCurveSettings>{};
            both[p]->shape_raised_stereo(both[p]->work_[current].data(), length, curve, settings[p],
                                         *options[p]);
        }
        // Undoes the stages in reverse, highest rate first. The test comes before the decrement,
        // so the body sees stages - 1 down to 0 and does not run at all without stages.
        for (std::size_t k = stages; k-- > 0;) {
            auto& w = wet.banks_[bank][k];
            auto& d = dry.banks_[bank][k];
            (void)detail::HalfBandKernelAccess::downsample_stereo_pair(
                w[0].down, w[1].down, wet.work_[current].data(), wet.work_[1 - current].data(),
                d[0].down, d[1].down, dry.work_[current].data(), dry.work_[1 - current].data(),
                length / 2, wet.wide_lanes_);
            current = 1 - current;
            length /= 2;
        }
        for (std::size_t p = 0; p < 2; ++p) {
            const float* result = both[p]->work_[current].data();
            deinterleave_scaled(result, both[p]->ramp_gains_.data() + start,
                                io[p]->outputs[0].data() + start, io[p]->outputs[1].data() + start,
                                n);
            for (std::size_t c = 0; c < oversampler_channels; ++c) {
                // The newest frame of the chunk, read before the gain. Later chunks overwrite it,
                // so the check below sees the end of the block.
                last[p][c] = result[2 * (n - 1) + c];
            }
        }
    }
    // As in process_segment: only filters keep a non-finite sample.
    for (std::size_t p = 0; p < 2 && stages > 0; ++p) {
        for (std::size_t c = 0; c < oversampler_channels; ++c) {
            if (!std::isfinite(last[p][c])) {
                both[p]->clear_channel(c);
            }
        }
    }
}

// Runs count samples of one channel with the given settings. offset is where this part begins in
// the sub-block: input and output already point there, while gains and curve settings are indexed
// from the sub-block's start. A second part at 100 reads gain 100 for its sample 0.
std::expected<void, OversamplerError>
Oversampler::process_segment(std::size_t channel, const float* input, float* output,
                             std::size_t count, const Settings& settings,
                             const OversampleOptions& options, std::size_t offset) noexcept {
    const float* gains = ramp_gains_.data() + offset;
    const std::span<const ClipCurveSettings> curve = options.clip
                                                         ? options.settings.subspan(offset, count)
                                                         : std::span<const ClipCurveSettings>{};
    if (settings.factor != 1) {
        if (!is_accepted_oversampling_factor(settings.factor)) {
            return std::unexpected(oversampler_factor_text);
        }
        if (!is_accepted_filter_order(settings.filter_order)) {
            return std::unexpected(oversampler_order_text);
        }
    }
    // At factor 1 the order went unchecked and bank_index may fall back to its default. That does
    // no harm, as stages is 0 and the bank goes unused.
    Bank& bank = banks_[bank_index(settings.filter_order)];
    const auto stages = static_cast<std::size_t>(std::countr_zero(settings.factor));

    float last = 0.0f;
    for (std::size_t start = 0; start < count; start += chunk_frames_) {
        const std::size_t n = std::min(chunk_frames_, count - start);
        std::size_t current = 0;
        // The chunk is copied whole before its output is written, so one buffer can serve as both
        // input and output.
        std::copy_n(input + start, n, work_[0].begin());
        std::size_t length = n;
        for (std::size_t k = 0; k < stages; ++k) {
            AllpassUpsampler2x& up = bank[k][channel].up;
            const std::span<const float> from{work_[current].data(), length};
            const std::span<float> to{work_[1 - current].data(), length * 2};
            // reference_path_ selects the scalar routines; buffers and stage order stay the same.
            reference_path_ ? up.process_scalar(from, to) : up.process(from, to);
            current = 1 - current;
            length *= 2;
        }
        shape_raised(channel, work_[current].data(), length, 1,
                     options.clip ? curve.subspan(start, n) : curve, settings, options);
        for (std::size_t k = stages; k-- > 0;) {
            AllpassDownsampler2x& down = bank[k][channel].down;
            const std::span<const float> from{work_[current].data(), length};
            const std::span<float> to{work_[1 - current].data(), length / 2};
            reference_path_ ? down.process_scalar(from, to) : down.process(from, to);
            current = 1 - current;
            length /= 2;
        }
        const float* result = work_[current].data();
        for (std::size_t i = 0; i < n; ++i) {
            output[start + i] = result[i] * gains[start + i];
        }
        last = result[n - 1];
    }
    // A NaN or infinity that reached the filters would stay in their state for good and
    // silence the channel until the next switch. The samples already out carry it, but the
    // next sub-block starts from clean filters.
    if (stages > 0 && count > 0 && !std::isfinite(last)) {
        clear_channel(channel);
    }
    return {};
}

// runs_together must have held before this call. It also rules out a pending switch, so gains and
// settings are read from index 0 without an offset.
void Oversampler::process_stereo(std::array<std::span<const float>, oversampler_channels> inputs,
                                 std::array<std::span<float>, oversampler_channels> outputs,
                                 std::size_t count, const Settings& settings,
                                 const OversampleOptions& options) noexcept {
    const float* gains = ramp_gains_.data();
    const std::span<const ClipCurveSettings> curve =
        options.clip ? options.settings.first(count) : std::span<const ClipCurveSettings>{};
    Bank& bank = banks_[bank_index(settings.filter_order)];
    const auto stages = static_cast<std::size_t>(std::countr_zero(settings.factor));

    std::array<float, oversampler_channels> last{};
    for (std::size_t start = 0; start < count; start += chunk_frames_) {
        const std::size_t n = std::min(chunk_frames_, count - start);
        // Frames interleave the channels: (left, right) per raised-rate sample.
        interleave_frames(inputs[0].data() + start, inputs[1].data() + start, work_[0].data(), n);
        std::size_t current = 0;
        std::size_t length = n;
        // Every bank's paths are equal in length (all orders are even), so the kernels apply.
        for (std::size_t k = 0; k < stages; ++k) {
            (void)detail::HalfBandKernelAccess::upsample_stereo(bank[k][0].up, bank[k][1].up,
                                                                work_[current].data(),
                                                                work_[1 - current].data(), length);
            current = 1 - current;
            length *= 2;
        }
        shape_raised_stereo(work_[current].data(), length,
                            options.clip ? curve.subspan(start, n) : curve, settings, options);
        for (std::size_t k = stages; k-- > 0;) {
            (void)detail::HalfBandKernelAccess::downsample_stereo(
                bank[k][0].down, bank[k][1].down, work_[current].data(), work_[1 - current].data(),
                length / 2);
            current = 1 - current;
            length /= 2;
        }
        const float* result = work_[current].data();
        deinterleave_scaled(result, gains + start, outputs[0].data() + start,
                            outputs[1].data() + start, n);
        for (std::size_t c = 0; c < oversampler_channels; ++c) {
            last[c] = result[2 * (n - 1) + c];
        }
    }
    for (std::size_t c = 0; c < oversampler_channels && stages > 0; ++c) {
        if (!std::isfinite(last[c])) {
            clear_channel(c);
        }
    }
}

// Shapes one channel in place. count is that channel's samples at the raised rate and stride the
// distance between them: 1 for a mono buffer, 2 inside interleaved frames. previous carries the
// last input from one call to the next.
void Oversampler::shape_raised(std::size_t channel, float* samples, std::size_t count,
                               std::size_t stride, std::span<const ClipCurveSettings> curve,
                               const Settings& settings,
                               const OversampleOptions& options) noexcept {
    float& previous = previous_input_[channel];
    if (!options.clip) {
        // Without the clip nothing happens at the raised rate, whatever the ADAA flag: the dry
        // path is the input through the filters alone.
        if (settings.factor == 1 && count > 0) {
            previous = samples[(count - 1) * stride];
        }
        return;
    }
    if (reference_path_) {
        // Keeps j / factor inside curve: 2 entries at factor 4 cover 8 samples, of which 0 to 3
        // use entry 0 and 4 to 7 entry 1. Samples beyond that stay as they are.
        const std::size_t usable = std::min(count, curve.size() * settings.factor);
        for (std::size_t j = 0; j < usable; ++j) {
            const ClipCurveSettings& s = curve[j / settings.factor];
            float& sample = samples[j * stride];
            // Copied before the sample is overwritten, because previous has to hold the input and
            // not the clipped result.
            const float x = sample;
            if (settings.adaa) {
                sample = clip_adaa_step(s, x, previous);
            } else {
                sample = clip_sample(s, x);
                previous = x;
            }
        }
        return;
    }
    if (settings.adaa) {
        run_adaa(curve, settings.factor, samples, count, stride, previous);
    } else {
        run_curve(curve, settings.factor, samples, count, stride, previous);
    }
}

// Tries the routine for both channels at once and falls back to one channel at a time. The
// fallback shapes the whole block, so a false answer must mean that neither the frames nor the
// previous inputs were touched.
void Oversampler::shape_raised_stereo(float* frames, std::size_t count,
                                      std::span<const ClipCurveSettings> curve,
                                      const Settings& settings,
                                      const OversampleOptions& options) noexcept {
    if (options.clip && !reference_path_) {
        const StereoCurveOptions lanes{.wide = wide_curve_, .uniform = options.uniform_settings};
        const bool done = settings.adaa
                              ? run_adaa_stereo(curve, settings.factor, frames, count,
                                                previous_input_[0], previous_input_[1], lanes)
                              : run_curve_stereo(curve, settings.factor, frames, count,
                                                 previous_input_[0], previous_input_[1], lanes);
        if (done) {
            return;
        }
    }
    for (std::size_t c = 0; c < oversampler_channels; ++c) {
        shape_raised(c, frames + c, count, 2, curve, settings, options);
    }
}

// Counts the gains and the work buffers; the filter banks are left out.
std::size_t Oversampler::work_bytes() const noexcept {
    std::size_t bytes = ramp_gains_.size() * sizeof(float);
    for (const auto& buffer : work_) {
        bytes += buffer.size() * sizeof(float);
    }
    return bytes;
}

// Works on samples already at the raised rate and uses nothing but its arguments. The caller owns
// previous_input and has to pass the same one for consecutive blocks of a signal. factor need not
// be a power of two here; 0 returns at once, since it would be a divisor below.
void Oversampler::clip_oversampled(std::span<float> samples,
                                   std::span<const ClipCurveSettings> settings, bool adaa,
                                   std::uint32_t factor, float& previous_input) noexcept {
    if (factor == 0) {
        return;
    }
    // 10 samples with 2 settings at factor 4 give 8 usable ones; the last two stay unchanged.
    const std::size_t usable = std::min(samples.size(), settings.size() * factor);
    for (std::size_t j = 0; j < usable; ++j) {
        const ClipCurveSettings& s = settings[j / factor];
        const float x = samples[j];
        if (adaa) {
            samples[j] = clip_adaa_step(s, x, previous_input);
        } else {
            samples[j] = clip_sample(s, x);
            previous_input = x;
        }
    }
}

// Resets one channel in every bank, not just the active one, so whichever bank a switch picks next
// holds no old sound. The other channel keeps its state.
void Oversampler::clear_channel(std::size_t channel) noexcept {
    for (auto& bank : banks_) {
        for (auto& stage : bank) {
            stage[channel].up.clear();
            stage[channel].down.clear();
        }
    }
    previous_input_[channel] = 0.0f;
}

} // namespace quorvane
