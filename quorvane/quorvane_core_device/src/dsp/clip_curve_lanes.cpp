// The curve on vector lanes: both channels of a frame at once on SSE2, the same bits as the
// one-channel loops of clip_curve.cpp (see curve_runner.hpp).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>

#include <emmintrin.h>

#include "adaa_lanes.hpp"
#include "curve_runner.hpp"
#include "curve_segments.hpp"
#include "two_floats.hpp"

namespace quorvane {
namespace {

using detail::has_knee_segment;
using detail::has_slope_segment;
using detail::linear_saturation_gain;

// Two 64-bit lanes of an SSE2 vector: one interleaved frame, left and right. Four vectors
// make a pack, so that four of the knee's chains are in flight at once.
struct SseDoubles {
    using D = __m128d;
    using I = __m128i;
    static constexpr std::size_t width = 2;
    static constexpr std::size_t frames = 1;
    static constexpr std::size_t pack = 4;

    static D set(double x) noexcept { return _mm_set1_pd(x); }
    static D add(D a, D b) noexcept { return _mm_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm_mul_pd(a, b); }
    static D div(D a, D b) noexcept { return _mm_div_pd(a, b); }
    static D min(D a, D b) noexcept { return _mm_min_pd(a, b); }
    static D max(D a, D b) noexcept { return _mm_max_pd(a, b); }
    static D and_(D a, D b) noexcept { return _mm_and_pd(a, b); }
    static D and_not(D a, D b) noexcept { return _mm_andnot_pd(a, b); }
    static D select(D mask, D a, D b) noexcept {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
    static D abs(D a) noexcept {
        return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
    }
    static D greater(D a, D b) noexcept { return _mm_cmpgt_pd(a, b); }
    static D less(D a, D b) noexcept { return _mm_cmplt_pd(a, b); }
    static D at_most(D a, D b) noexcept { return _mm_cmple_pd(a, b); }
    static D equal(D a, D b) noexcept { return _mm_cmpeq_pd(a, b); }
    static int mask(D a) noexcept { return _mm_movemask_pd(a); }

    static I set_i(std::int64_t x) noexcept { return _mm_set1_epi64x(x); }
    static I bits(D a) noexcept { return _mm_castpd_si128(a); }
    static D from_bits(I a) noexcept { return _mm_castsi128_pd(a); }
    static I add_i(I a, I b) noexcept { return _mm_add_epi64(a, b); }
    static I sub_i(I a, I b) noexcept { return _mm_sub_epi64(a, b); }
    static I and_i(I a, I b) noexcept { return _mm_and_si128(a, b); }
    static I or_i(I a, I b) noexcept { return _mm_or_si128(a, b); }
    static I exponent_field(I a) noexcept { return _mm_srli_epi64(a, 52); }
    static I exponent_to_bits(I a) noexcept { return _mm_slli_epi64(a, 52); }

    static D load(const double* p) noexcept { return _mm_load_pd(p); }
    static void store(double* p, D a) noexcept { _mm_store_pd(p, a); }
    static double magnitude(float x) noexcept { return std::fabs(static_cast<double>(x)); }
    static D load_frames(const float* p) noexcept {
        return _mm_cvtps_pd(detail::load_two_floats(p));
    }
    static void store_frames(float* p, D a) noexcept {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(a));
    }
    static D repeat_frame(double left, double right) noexcept { return _mm_setr_pd(left, right); }
    // The frame before `now`'s: the last of `before`.
    static D frames_before(D before, D) noexcept { return before; }
};

using Pack = detail::Pack<SseDoubles>;
using detail::adaa_pass_frames;

[[gnu::always_inline]] inline Pack splat(double x) noexcept {
    return detail::splat<SseDoubles>(x);
}
template <class F>
[[gnu::always_inline]] inline Pack map(F f) noexcept {
    return detail::map<Pack>(f);
}

// The curves with a bend between v and 1 ("Soft Knee" with a knee, "Linear Slope" with a
// slope; clip_sample_with<OwnMaths>) in their 32-bit operation order, four samples a vector:
// `cheap` gives the curve outside the bend (sign and NaN included) and marks the bend's lanes;
// each curve's `bend` gives the bend on eight samples at once, its power on 64-bit lanes as
// OwnMaths::pow does.
struct BendCurveLanes {
    __m128 u, v;

    explicit BendCurveLanes(const ClipCurveSettings& s) noexcept
        : u(_mm_set1_ps(s.saturation_gain))
        , v(_mm_set1_ps(s.threshold_level)) {}

    [[nodiscard]] __m128 cheap(__m128 x, __m128& in_bend) const noexcept {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 sign = _mm_set1_ps(-0.0f);
        const __m128 t = _mm_andnot_ps(sign, x);
        const __m128 in_below = _mm_cmple_ps(t, v);
        in_bend = _mm_andnot_ps(in_below, _mm_cmple_ps(t, one));
        const __m128 below = _mm_min_ps(_mm_mul_ps(u, t), one);
        // The bend's lanes hold 1 here until `bend` replaces them.
        const __m128 g = _mm_or_ps(_mm_and_ps(in_below, below), _mm_andnot_ps(in_below, one));
        const __m128 nan = _mm_cmpunord_ps(x, x);
        return _mm_or_ps(_mm_and_ps(nan, x), _mm_andnot_ps(nan, with_sign_of(x, g)));
    }

    // g with the sign of x (g is never negative).
    [[nodiscard]] static __m128 with_sign_of(__m128 x, __m128 g) noexcept {
        const __m128 sign = _mm_set1_ps(-0.0f);
        return _mm_or_ps(_mm_andnot_ps(sign, g), _mm_and_ps(sign, x));
    }

    // The magnitudes of two vectors of four samples as four pairs of 64-bit lanes.
    [[nodiscard]] static Pack magnitudes(const __m128 (&x)[2]) noexcept {
        Pack t;
        for (int h = 0; h < 2; ++h) {
            const __m128 m = _mm_andnot_ps(_mm_set1_ps(-0.0f), x[h]);
            t.v[2 * h] = _mm_cvtps_pd(m);
            t.v[2 * h + 1] = _mm_cvtps_pd(_mm_movehl_ps(m, m));
        }
        return t;
    }

    // Half h (four samples) of a pack of 64-bit lanes, rounded to 32 bits.
    [[nodiscard]] static __m128 narrowed(const Pack& p, int h) noexcept {
        return _mm_movelh_ps(_mm_cvtpd_ps(p.v[2 * h]), _mm_cvtpd_ps(p.v[2 * h + 1]));
    }
};

struct KneeCurveLanes : BendCurveLanes {
    __m128 one_minus_v, one_minus_c;
    double exponent;

    explicit KneeCurveLanes(const ClipCurveSettings& s) noexcept
        : BendCurveLanes(s)
        , one_minus_v(_mm_set1_ps(1.0f - s.threshold_level))
        , one_minus_c(_mm_set1_ps(1.0f - s.knee_level))
        , exponent(s.knee_exponent) {}

    // x holds two vectors of four samples, each with v < |x| <= 1.
    void bend(__m128 (&x)[2]) const noexcept {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 sign = _mm_set1_ps(-0.0f);
        Pack base;
        for (int h = 0; h < 2; ++h) {
            const __m128 t = _mm_andnot_ps(sign, x[h]);
            const __m128 rest = _mm_max_ps(
                _mm_sub_ps(one, _mm_div_ps(_mm_sub_ps(t, v), one_minus_v)), _mm_setzero_ps());
            base.v[2 * h] = _mm_cvtps_pd(rest);
            base.v[2 * h + 1] = _mm_cvtps_pd(_mm_movehl_ps(rest, rest));
        }
        const Pack zero = splat(0.0);
        const Pack zero_base =
            map([&](std::size_t i) { return _mm_cmpeq_pd(base.v[i], zero.v[i]); });
        const Pack power =
            select(zero_base, zero,
                   exp_pack(splat(exponent) * log_pack(select(zero_base, splat(1.0), base))));
        for (int h = 0; h < 2; ++h) {
            const __m128 g =
                _mm_min_ps(_mm_sub_ps(one, _mm_mul_ps(one_minus_c, narrowed(power, h))), one);
            x[h] = with_sign_of(x[h], g);
        }
    }
};

// t^A for v < t <= 1 is own_pow's exp(A log t): the base is never 0 there, and at t = 1 (or
// A = 0) both give exactly 1.
struct SlopeCurveLanes : BendCurveLanes {
    __m128 scale;
    double exponent;

    explicit SlopeCurveLanes(const ClipCurveSettings& s) noexcept
        : BendCurveLanes(s)
        , scale(_mm_set1_ps(s.slope_scale))
        , exponent(s.slope_exponent) {}

    // x holds two vectors of four samples, each with v < |x| <= 1.
    void bend(__m128 (&x)[2]) const noexcept {
        const __m128 one = _mm_set1_ps(1.0f);
        const Pack power = exp_pack(splat(exponent) * log_pack(magnitudes(x)));
        for (int h = 0; h < 2; ++h) {
            x[h] = with_sign_of(x[h], _mm_min_ps(_mm_mul_ps(narrowed(power, h), scale), one));
        }
    }
};

// The curve over `count` interleaved samples (a multiple of 2, at most 2 * adaa_pass_frames):
// every sample the cheap way, then the bend's samples, gathered eight at a time.
template <class Lanes>
void bend_curve_pass(const Lanes& lanes, float* samples, std::size_t count) noexcept {
    alignas(16) float knee_input[2 * adaa_pass_frames + 8];
    std::uint32_t knee_index[2 * adaa_pass_frames + 8];
    std::size_t knee_count = 0;
    const auto gather = [&](std::size_t i, __m128 x, int bits) {
        // Branch-free: every lane is written, and kept when it is in the knee.
        alignas(16) float lane[4];
        _mm_store_ps(lane, x);
        for (std::size_t l = 0; l < 4; ++l) {
            knee_input[knee_count] = lane[l];
            knee_index[knee_count] = static_cast<std::uint32_t>(i + l);
            knee_count += static_cast<std::size_t>((bits >> l) & 1);
        }
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(samples + i);
        __m128 in_knee;
        _mm_storeu_ps(samples + i, lanes.cheap(x, in_knee));
        if (const int bits = _mm_movemask_ps(in_knee); bits != 0) {
            gather(i, x, bits);
        }
    }
    if (i < count) {
        // One frame left: its two samples in the low lanes.
        const __m128 x = detail::load_two_floats(samples + i);
        __m128 in_knee;
        _mm_storel_pi(reinterpret_cast<__m64*>(samples + i), lanes.cheap(x, in_knee));
        if (const int bits = _mm_movemask_ps(in_knee) & 3; bits != 0) {
            gather(i, x, bits);
        }
    }
    // Unused lanes of the last pack take 1, a harmless knee input; their results are dropped.
    for (std::size_t l = 0; l < 8; ++l) {
        knee_input[knee_count + l] = 1.0f;
    }
    for (std::size_t first = 0; first < knee_count; first += 8) {
        __m128 v[2] = {_mm_load_ps(knee_input + first), _mm_load_ps(knee_input + first + 4)};
        lanes.bend(v);
        alignas(16) float y[8];
        _mm_store_ps(y, v[0]);
        _mm_store_ps(y + 4, v[1]);
        const std::size_t n = std::min<std::size_t>(8, knee_count - first);
        for (std::size_t l = 0; l < n; ++l) {
            samples[knee_index[first + l]] = y[l];
        }
    }
}

} // namespace

namespace {

// "Hard Clip" without ADAA over `count` samples (clip_sample_with: |x| above 1 held at 1, the
// sign kept, NaN let through), four at a time.
void hard_clip_pass(float* samples, std::size_t count) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto clip = [&](__m128 x) {
        // min_ps(t, 1) is t < 1 ? t : 1: 1 for t = 1 as for t > 1; NaN is taken from x below.
        const __m128 g = _mm_min_ps(_mm_andnot_ps(sign, x), one);
        const __m128 signed_g = _mm_or_ps(_mm_andnot_ps(sign, g), _mm_and_ps(sign, x));
        const __m128 nan = _mm_cmpunord_ps(x, x);
        return _mm_or_ps(_mm_and_ps(nan, x), _mm_andnot_ps(nan, signed_g));
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_ps(samples + i, clip(_mm_loadu_ps(samples + i)));
    }
    for (; i < count; ++i) {
        _mm_store_ss(samples + i, clip(_mm_load_ss(samples + i)));
    }
}

// The end of the stretch of records from `record` that give one curve (same_record_bytes), at
// most `records`.
std::size_t stretch_end(std::span<const ClipCurveSettings> curve, std::size_t record,
                        std::size_t records) noexcept {
    std::size_t end = record + 1;
    while (end < records && same_record_bytes(curve[end], curve[record])) {
        ++end;
    }
    return end;
}

// Calls run(record, records, first, samples) for each stretch of records that give one curve
// (same_curve), with the raised-rate samples they cover: the loops then run one prepared
// curve per stretch, as the one-channel loops do between two changes. Uniform records are one
// stretch.
template <class Run>
void for_each_curve_stretch(std::span<const ClipCurveSettings> curve, std::uint32_t factor,
                            std::size_t count, bool uniform, Run run) noexcept {
    // Records are compared byte for byte: a same curve with other bytes (+0 against -0) only
    // starts a stretch that gives the same values.
    const std::size_t records = (count + factor - 1) / factor;
    if (uniform) {
        if (records > 0) {
            run(0, records, 0, count);
        }
        return;
    }
    std::size_t record = 0;
    while (record < records) {
        const std::size_t end = stretch_end(curve, record, records);
        const std::size_t first = record * factor;
        run(record, end - record, first, std::min(count, end * factor) - first);
        record = end;
    }
}

bool is_knee_curve(const ClipCurveSettings& s) noexcept {
    return s.kind == ClipCurveKind::soft_knee && has_knee_segment(s);
}

bool is_slope_curve(const ClipCurveSettings& s) noexcept {
    return s.kind == ClipCurveKind::linear_slope && has_slope_segment(s);
}

// "Curve" with a gain of 1: the curve is t, its anti-derivative that of "Hard Clip".
bool is_linear_curve(const ClipCurveSettings& s) noexcept {
    return s.kind == ClipCurveKind::curve && s.saturation_gain <= linear_saturation_gain;
}

// The lane curve that gives `s`'s anti-derivative; none for a kind no record is made with.
// Inlined, as settings_decibels: the optional too comes back through the stack.
[[gnu::always_inline]] inline std::optional<detail::LaneCurve>
lane_curve_of(const ClipCurveSettings& s) noexcept {
    if (s.kind == ClipCurveKind::hard_clip || is_linear_curve(s)) {
        return detail::LaneCurve::hard_clip;
    }
    if (is_knee_curve(s)) {
        return detail::LaneCurve::knee;
    }
    if (is_slope_curve(s)) {
        return detail::LaneCurve::slope;
    }
    if (s.kind == ClipCurveKind::soft_knee || s.kind == ClipCurveKind::linear_slope) {
        return detail::LaneCurve::straight;
    }
    if (s.kind == ClipCurveKind::curve) {
        return detail::LaneCurve::curve;
    }
    return std::nullopt;
}

// Checks that the records cover `count` raised-rate frames (false if not) and calls
// run(settings, part, stretch, samples) for each stretch of one curve: its record, the records
// it spans, its first interleaved frame and its frame count.
template <class Run>
bool for_each_stereo_stretch(std::span<const ClipCurveSettings> curve, std::uint32_t factor,
                             float* frames, std::size_t count, bool uniform, Run run) noexcept {
    if (factor == 0 || count > curve.size() * factor) {
        return false;
    }
    for_each_curve_stretch(
        curve, factor, count, uniform,
        [&](std::size_t record, std::size_t records, std::size_t first, std::size_t samples) {
            run(curve[record], curve.subspan(record, records), frames + 2 * first, samples);
        });
    return true;
}

} // namespace

bool run_curve_stereo(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* frames,
                      std::size_t count, float& previous_left, float& previous_right,
                      StereoCurveOptions options) noexcept {
    return for_each_stereo_stretch(
        curve, factor, frames, count, options.uniform,
        [&](const ClipCurveSettings& s, std::span<const ClipCurveSettings> part, float* stretch,
            std::size_t samples) {
            const bool on_lanes =
                s.kind == ClipCurveKind::hard_clip || is_knee_curve(s) || is_slope_curve(s);
            if (!on_lanes) {
                run_curve(part, factor, stretch, samples, 2, previous_left);
                run_curve(part, factor, stretch + 1, samples, 2, previous_right);
                return;
            }
            previous_left = stretch[2 * (samples - 1)];
            previous_right = stretch[2 * (samples - 1) + 1];
            const auto bend_passes = [&](const auto& lanes) {
                for (std::size_t j = 0; j < samples; j += adaa_pass_frames) {
                    const std::size_t n = std::min(adaa_pass_frames, samples - j);
                    bend_curve_pass(lanes, stretch + 2 * j, 2 * n);
                }
            };
            if (s.kind == ClipCurveKind::hard_clip) {
                hard_clip_pass(stretch, 2 * samples);
            } else if (is_knee_curve(s)) {
                bend_passes(KneeCurveLanes(s));
            } else {
                bend_passes(SlopeCurveLanes(s));
            }
        });
}

bool wide_curve_lanes_supported() noexcept {
    // As for the half-band kernels, the check covers the system's saving of the 256-bit state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

bool run_adaa_stereo(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* frames,
                     std::size_t count, float& previous_left, float& previous_right,
                     StereoCurveOptions options) noexcept {
    const auto run_stretch = [&](const ClipCurveSettings& s,
                                 std::span<const ClipCurveSettings> part, float* stretch,
                                 std::size_t samples) {
        // Each stretch starts from F(previous input) under its own curve, as the one-channel
        // loop does after a change.
        const FastClipCurve prepared = prepare_fast_clip_curve(s);
        if (const std::optional<detail::LaneCurve> kind = lane_curve_of(s)) {
            if (options.wide) {
                detail::run_adaa_lanes_wide(*kind, prepared, stretch, samples, previous_left,
                                            previous_right);
            } else {
                detail::run_lane_curve<SseDoubles>(*kind, prepared, stretch, samples, previous_left,
                                                   previous_right);
            }
        } else {
            // A kind no record is made with: the one-channel loop knows what it gives.
            run_adaa(part, factor, stretch, samples, 2, previous_left);
            run_adaa(part, factor, stretch + 1, samples, 2, previous_right);
        }
    };
    if (options.uniform || factor > detail::record_curves_max_factor) {
        return for_each_stereo_stretch(curve, factor, frames, count, options.uniform, run_stretch);
    }
    if (factor == 0 || count > curve.size() * factor) {
        return false;
    }
    // At a low factor a glide gives every few frames a record of their own. Such short
    // stretches, while they keep one lane curve, run together with a curve for each record;
    // longer ones run as stretches.
    constexpr std::size_t short_stretch_frames = 8;
    const std::size_t records = (count + factor - 1) / factor;
    const auto frames_of = [&](std::size_t from, std::size_t to) {
        return std::min(count, to * factor) - from * factor;
    };
    std::size_t i = 0;
    while (i < records) {
        const std::size_t end = stretch_end(curve, i, records);
        const std::optional<detail::LaneCurve> kind = lane_curve_of(curve[i]);
        if (frames_of(i, end) >= short_stretch_frames || !kind) {
            run_stretch(curve[i], curve.subspan(i, end - i), frames + 2 * i * factor,
                        frames_of(i, end));
            i = end;
            continue;
        }
        std::size_t j = end;
        while (j < records) {
            const std::size_t next = stretch_end(curve, j, records);
            if (frames_of(j, next) >= short_stretch_frames || lane_curve_of(curve[j]) != kind) {
                break;
            }
            j = next;
        }
        float* const run = frames + 2 * i * factor;
        if (options.wide) {
            detail::run_adaa_record_curves_wide(*kind, curve.data() + i, factor, run,
                                                frames_of(i, j), previous_left, previous_right);
        } else {
            detail::run_lane_record_curves<SseDoubles>(*kind, curve.data() + i, factor, run,
                                                       frames_of(i, j), previous_left,
                                                       previous_right);
        }
        i = j;
    }
    return true;
}

} // namespace quorvane
