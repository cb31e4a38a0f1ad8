#include "quorvane_core_device/clip_curve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

#include "adaa_runner.hpp"
#include "fast_math.hpp"

namespace quorvane {
namespace {

constexpr double max_saturation_db = 12.0;
constexpr double min_threshold_db = -24.0;

// Segments whose room is smaller than these are treated as absent.
constexpr float full_level = 0.9999f;
constexpr float min_slope_db = -0.0001f;
constexpr float linear_saturation_gain = 1.0001f;

// Above this the logarithm of cosh is taken as z - ln 2, which it equals to double precision.
constexpr double log_cosh_linear_from = 20.0;

// std::fmin and std::fmax for operands that are never NaN (the curve's, once a NaN sample
// has been let through): the same results, without the call MinGW makes for them.
template <class T>
T lower_of(T a, T b) noexcept {
    return b < a ? b : a;
}
template <class T>
T higher_of(T a, T b) noexcept {
    return b > a ? b : a;
}

// NaN is the lowest value; everything else is clamped to 0..1.
double clamp_unit(double value) noexcept {
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::clamp(value, 0.0, 1.0);
}

bool has_slope_segment(const ClipCurveSettings& s) noexcept {
    return s.threshold_level < full_level && s.slope_db < min_slope_db;
}

bool has_knee_segment(const ClipCurveSettings& s) noexcept {
    return s.threshold_level < full_level && s.knee_level < full_level;
}

double log_cosh(double z) noexcept {
    z = std::fabs(z);
    if (z > log_cosh_linear_from) {
        return z - std::numbers::ln2;
    }
    return std::log(std::cosh(z));
}

// The maths functions of the curve: the C library's (the reference) or our own (the fast
// path, fast_math.hpp). The curve's algebra below is written once for both.
struct LibraryMaths {
    static float pow(float base, float exponent) noexcept { return std::pow(base, exponent); }
    static float tanh(float x) noexcept { return std::tanh(x); }
    static double pow(double base, double exponent) noexcept { return std::pow(base, exponent); }
    static double log_cosh(double z) noexcept { return quorvane::log_cosh(z); }
};

struct OwnMaths {
    static float pow(float base, float exponent) noexcept {
        return static_cast<float>(fast_math::own_pow(base, exponent));
    }
    static float tanh(float x) noexcept { return static_cast<float>(fast_math::own_tanh(x)); }
    static double pow(double base, double exponent) noexcept {
        return fast_math::own_pow(base, exponent);
    }
    static double log_cosh(double z) noexcept {
        z = std::fabs(z);
        if (z > log_cosh_linear_from) {
            return z - std::numbers::ln2;
        }
        return fast_math::own_log_cosh(z);
    }
};

// The per-settings constants of the curve and its anti-derivative: the reference computes
// them at each call, the fast path once per settings (FastClipCurve). Either way each is the
// same expression of the settings, so where and how often it is computed changes no bit.
struct ConstantsPerCall {
    const ClipCurveSettings& s;
    [[nodiscard]] double power_of_threshold(double e) const noexcept {
        return std::pow(static_cast<double>(s.threshold_level), e);
    }
    [[nodiscard]] double curve_scale() const noexcept {
        const double u = s.saturation_gain;
        return u * std::tanh(u);
    }
    [[nodiscard]] double log_cosh_of_gain() const noexcept { return log_cosh(s.saturation_gain); }
    [[nodiscard]] float tanh_of_gain() const noexcept { return std::tanh(s.saturation_gain); }
};

struct StoredConstants {
    const FastClipCurve& c;
    [[nodiscard]] double power_of_threshold(double) const noexcept { return c.threshold_power; }
    [[nodiscard]] double curve_scale() const noexcept { return c.curve_scale; }
    [[nodiscard]] double log_cosh_of_gain() const noexcept { return c.log_cosh_of_gain; }
    [[nodiscard]] float tanh_of_gain() const noexcept { return c.tanh_of_gain; }
};

// g(t) for 0 <= t <= 1.
template <class Maths, class Constants>
float curve_inside(const ClipCurveSettings& s, const Constants& constants, float t) noexcept {
    const float u = s.saturation_gain;
    const float v = s.threshold_level;
    switch (s.kind) {
    case ClipCurveKind::hard_clip:
        return t;
    case ClipCurveKind::linear_slope:
        if (t <= v) {
            return lower_of(u * t, 1.0f);
        }
        if (has_slope_segment(s)) {
            return lower_of(Maths::pow(t, s.slope_exponent) * s.slope_scale, 1.0f);
        }
        return 1.0f;
    case ClipCurveKind::soft_knee:
        if (t <= v) {
            return lower_of(u * t, 1.0f);
        }
        if (has_knee_segment(s)) {
            const float c = s.knee_level;
            // Rounding may take the ratio a hair past 1 at t = 1; a negative base would give NaN.
            const float rest = higher_of(1.0f - (t - v) / (1.0f - v), 0.0f);
            return lower_of(1.0f - (1.0f - c) * Maths::pow(rest, s.knee_exponent), 1.0f);
        }
        return 1.0f;
    case ClipCurveKind::curve:
        if (u <= linear_saturation_gain) {
            return t;
        }
        return Maths::tanh(u * t) / constants.tanh_of_gain();
    }
    return t;
}

// G(t) = integral of g from 0 to t, for t >= 0.
template <class Maths, class Constants>
double antiderivative_of_magnitude(const ClipCurveSettings& s, const Constants& constants,
                                   double t) noexcept {
    const double u = s.saturation_gain;
    const double v = s.threshold_level;
    const double k = u * v * v / 2.0;
    switch (s.kind) {
    case ClipCurveKind::hard_clip:
        return t <= 1.0 ? t * t / 2.0 : t - 0.5;
    case ClipCurveKind::linear_slope:
        if (t <= v) {
            return u * t * t / 2.0;
        }
        if (has_slope_segment(s)) {
            const double e = static_cast<double>(s.slope_exponent) + 1.0;
            const double b_over_e = static_cast<double>(s.slope_scale) / e;
            const double v_e = constants.power_of_threshold(e);
            if (t <= 1.0) {
                return k + b_over_e * (Maths::pow(t, e) - v_e);
            }
            return k + b_over_e * (1.0 - v_e) + (t - 1.0);
        }
        return t <= 1.0 ? k + (t - v) : k + (1.0 - v) + (t - 1.0);
    case ClipCurveKind::soft_knee:
        if (t <= v) {
            return u * t * t / 2.0;
        }
        if (has_knee_segment(s)) {
            const double h = static_cast<double>(s.knee_exponent) + 1.0;
            const double l = (1.0 - s.knee_level) * (1.0 - v) / h;
            if (t <= 1.0) {
                const double rest = higher_of(1.0 - t, 0.0) / (1.0 - v);
                return k + (t - v) - (1.0 - Maths::pow(rest, h)) * l;
            }
            return k + (1.0 - v) - l + (t - 1.0);
        }
        return t <= 1.0 ? k + (t - v) : k + (1.0 - v) + (t - 1.0);
    case ClipCurveKind::curve:
        if (u <= linear_saturation_gain) {
            return t <= 1.0 ? t * t / 2.0 : t - 0.5;
        }
        {
            const double scale = constants.curve_scale();
            if (t <= 1.0) {
                return Maths::log_cosh(u * t) / scale;
            }
            return constants.log_cosh_of_gain() / scale + (t - 1.0);
        }
    }
    return t <= 1.0 ? t * t / 2.0 : t - 0.5;
}

} // namespace

ClipCurveKind clip_curve_kind_for_choice(std::uint32_t choice_index) noexcept {
    static constexpr std::array<ClipCurveKind, clip_curve_choice_count> kinds{
        ClipCurveKind::hard_clip, ClipCurveKind::soft_knee, ClipCurveKind::curve,
        ClipCurveKind::linear_slope};
    return kinds[std::min<std::uint32_t>(choice_index, clip_curve_choice_count - 1)];
}

std::uint32_t clip_curve_choice_for_value(double normalised_type) noexcept {
    // The clamp comes before the conversion: the rounded value is always in 0..3.
    const double rounded = std::round(3.0 * clamp_unit(normalised_type));
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(rounded),
                                   clip_curve_choice_count - 1);
}

ClipCurveSettings clip_curve_settings(double type, double saturation, double threshold) noexcept {
    const ClipCurveKind kind = clip_curve_kind_for_choice(clip_curve_choice_for_value(type));

    double saturation_db =
        std::clamp(max_saturation_db * clamp_unit(saturation), 0.0, max_saturation_db);
    const double threshold_db = std::clamp(
        -min_threshold_db * clamp_unit(threshold) + min_threshold_db, min_threshold_db, 0.0);
    // The straight part may not rise above 0 dBFS before the knee or slope begins.
    if ((kind == ClipCurveKind::linear_slope || kind == ClipCurveKind::soft_knee) &&
        saturation_db + threshold_db > 0.0) {
        saturation_db = std::fmin(-threshold_db, max_saturation_db);
    }

    const float sat = static_cast<float>(saturation_db);
    const float thr = static_cast<float>(threshold_db);
    ClipCurveSettings s;
    s.kind = kind;
    s.saturation_gain = std::pow(10.0f, sat / 20.0f);
    s.threshold_level = std::pow(10.0f, thr / 20.0f);
    s.slope_db = std::fmin(sat + thr, 0.0f);
    s.slope_exponent = -s.slope_db / std::fmax(-thr, 0.000001f);
    s.slope_scale = std::pow(10.0f, (s.slope_db - thr * s.slope_exponent) / 20.0f);
    s.knee_level = std::fmin(s.saturation_gain * s.threshold_level, 1.0f);
    // With C = 1 the knee has no room and its exponent is never used; 0 keeps the record
    // free of infinities and NaN.
    const float knee_room = 1.0f - s.knee_level;
    s.knee_exponent =
        knee_room > 0.0f ? (1.0f - s.threshold_level) * s.saturation_gain / knee_room : 0.0f;
    return s;
}

namespace {

template <class Maths, class Constants>
float clip_sample_with(const ClipCurveSettings& settings, const Constants& constants,
                       float x) noexcept {
    if (std::isnan(x)) {
        return x;
    }
    const float t = std::fabs(x);
    const float g = t > 1.0f ? 1.0f : curve_inside<Maths>(settings, constants, t);
    // g is never negative, so copysign is signum(x) * g, with -0.0 mapping to -0.0.
    return std::copysign(g, x);
}

} // namespace

float clip_sample(const ClipCurveSettings& settings, float x) noexcept {
    return clip_sample_with<LibraryMaths>(settings, ConstantsPerCall{settings}, x);
}

double clip_antiderivative(const ClipCurveSettings& settings, double x) noexcept {
    return antiderivative_of_magnitude<LibraryMaths>(settings, ConstantsPerCall{settings},
                                                     std::fabs(x));
}

FastClipCurve prepare_fast_clip_curve(const ClipCurveSettings& settings) noexcept {
    FastClipCurve c;
    c.settings = settings;
    // Only the constants of the record's own curve: while settings glide this runs for every
    // sample, and the others are never read.
    const double u = settings.saturation_gain;
    if (settings.kind == ClipCurveKind::linear_slope) {
        c.threshold_power = OwnMaths::pow(static_cast<double>(settings.threshold_level),
                                          static_cast<double>(settings.slope_exponent) + 1.0);
    } else if (settings.kind == ClipCurveKind::curve) {
        c.curve_scale = u * fast_math::own_tanh(u);
        c.log_cosh_of_gain = OwnMaths::log_cosh(u);
        c.tanh_of_gain = OwnMaths::tanh(settings.saturation_gain);
    }
    return c;
}

float fast_clip_sample(const FastClipCurve& curve, float x) noexcept {
    return clip_sample_with<OwnMaths>(curve.settings, StoredConstants{curve}, x);
}

double fast_clip_antiderivative(const FastClipCurve& curve, double x) noexcept {
    return antiderivative_of_magnitude<OwnMaths>(curve.settings, StoredConstants{curve},
                                                 std::fabs(x));
}

float fast_clip_sample(const ClipCurveSettings& settings, float x) noexcept {
    return fast_clip_sample(prepare_fast_clip_curve(settings), x);
}

double fast_clip_antiderivative(const ClipCurveSettings& settings, double x) noexcept {
    return fast_clip_antiderivative(prepare_fast_clip_curve(settings), x);
}

float clip_adaa_step(const ClipCurveSettings& settings, float x, float& previous_input) noexcept {
    const double x0 = previous_input;
    const double x1 = x;
    previous_input = x;
    const double d = x1 - x0;
    if (std::fabs(d) < adaa_min_difference) {
        return clip_sample(settings, static_cast<float>((x0 + x1) * 0.5));
    }
    return static_cast<float>(
        (clip_antiderivative(settings, x1) - clip_antiderivative(settings, x0)) / d);
}

namespace {

// Our own curve with its algebra visible here, so that the loops below inline it.
struct InlineOwnCurve {
    using Prepared = FastClipCurve;
    static Prepared prepare(const ClipCurveSettings& s) noexcept {
        return prepare_fast_clip_curve(s);
    }
    static float sample(const Prepared& p, float x) noexcept {
        return clip_sample_with<OwnMaths>(p.settings, StoredConstants{p}, x);
    }
    static double antiderivative(const Prepared& p, double x) noexcept {
        return antiderivative_of_magnitude<OwnMaths>(p.settings, StoredConstants{p}, std::fabs(x));
    }
};

} // namespace

// The fast loops of adaa_runner.hpp live here, next to the curve they inline.
void run_adaa(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
              std::size_t count, std::size_t stride, float& previous_input) noexcept {
    run_adaa_with<InlineOwnCurve>(curve, factor, samples, count, stride, previous_input);
}

void run_curve(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
               std::size_t count, std::size_t stride, float& previous_input) noexcept {
    run_curve_with<InlineOwnCurve>(curve, factor, samples, count, stride, previous_input);
}

namespace {

// Several independent two-lane vectors at once. Each F of the knee is one long dependency
// chain; with the operations of four frames interleaved, four chains are in flight together
// instead of one and a half.
constexpr std::size_t pack_size = 4;

struct Pack {
    __m128d v[pack_size];
};
struct PackI {
    __m128i v[pack_size];
};

// The pack (of doubles, or with Result = PackI of 64-bit integers) of f(i) for each vector i.
template <class Result = Pack, class F>
[[gnu::always_inline]] inline Result map(F f) noexcept {
    Result r;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < pack_size; ++i) {
        r.v[i] = f(i);
    }
    return r;
}

[[gnu::always_inline]] inline Pack splat(double x) noexcept {
    return map([&](std::size_t) { return _mm_set1_pd(x); });
}
[[gnu::always_inline]] inline Pack operator+(const Pack& a, const Pack& b) noexcept {
    return map([&](std::size_t i) { return _mm_add_pd(a.v[i], b.v[i]); });
}
[[gnu::always_inline]] inline Pack operator-(const Pack& a, const Pack& b) noexcept {
    return map([&](std::size_t i) { return _mm_sub_pd(a.v[i], b.v[i]); });
}
[[gnu::always_inline]] inline Pack operator*(const Pack& a, const Pack& b) noexcept {
    return map([&](std::size_t i) { return _mm_mul_pd(a.v[i], b.v[i]); });
}
[[gnu::always_inline]] inline Pack operator/(const Pack& a, const Pack& b) noexcept {
    return map([&](std::size_t i) { return _mm_div_pd(a.v[i], b.v[i]); });
}
// Where mask, a, else b.
[[gnu::always_inline]] inline Pack select(const Pack& mask, const Pack& a, const Pack& b) noexcept {
    return map([&](std::size_t i) {
        return _mm_or_pd(_mm_and_pd(mask.v[i], a.v[i]), _mm_andnot_pd(mask.v[i], b.v[i]));
    });
}

// The scalar own_log of fast_math.hpp, operation for operation, so each lane rounds as the
// scalar function does; for the knee's 0 < x <= 1 (normal).
Pack log_pack(const Pack& x) noexcept {
    const PackI bits = map<PackI>([&](std::size_t i) { return _mm_castpd_si128(x.v[i]); });
    const PackI exponent = map<PackI>([&](std::size_t i) {
        return _mm_sub_epi64(_mm_srli_epi64(bits.v[i], 52), _mm_set1_epi64x(1023));
    });
    const Pack mantissa = map([&](std::size_t i) {
        return _mm_castsi128_pd(
            _mm_or_si128(_mm_and_si128(bits.v[i], _mm_set1_epi64x(0x000fffffffffffffLL)),
                         _mm_set1_epi64x(0x3ff0000000000000LL)));
    });
    const Pack big = map([&](std::size_t i) {
        return _mm_cmpgt_pd(mantissa.v[i], _mm_set1_pd(1.4142135623730951));
    });
    const Pack m = select(big, mantissa * splat(0.5), mantissa);
    // e + 1 where big: the mask is -1 in 64 bits.
    const PackI e = map<PackI>(
        [&](std::size_t i) { return _mm_sub_epi64(exponent.v[i], _mm_castpd_si128(big.v[i])); });
    const Pack f = m - splat(1.0);
    const Pack sv = f / (m + splat(1.0));
    const Pack z = sv * sv;
    const Pack z2 = z * z;
    const Pack z4 = z2 * z2;
    const Pack z8 = z4 * z4;
    const Pack p01 = splat(1.0 / 3.0) + z * splat(1.0 / 5.0);
    const Pack p23 = splat(1.0 / 7.0) + z * splat(1.0 / 9.0);
    const Pack p45 = splat(1.0 / 11.0) + z * splat(1.0 / 13.0);
    const Pack p67 = splat(1.0 / 15.0) + z * splat(1.0 / 17.0);
    const Pack p89 = splat(1.0 / 19.0) + z * splat(1.0 / 21.0);
    const Pack q03 = p01 + z2 * p23;
    const Pack q47 = p45 + z2 * p67;
    const Pack q810 = p89 + z2 * splat(1.0 / 23.0);
    const Pack p = (q03 + z4 * q47) + z8 * q810;
    const Pack log_m = (f - sv * f) + ((splat(2.0) * sv) * z) * p;
    // Small integers to doubles: e + 1.5 * 2^52 read as a double, minus 1.5 * 2^52.
    const Pack ed = map([&](std::size_t i) {
        return _mm_sub_pd(
            _mm_castsi128_pd(_mm_add_epi64(e.v[i], _mm_set1_epi64x(0x4338000000000000LL))),
            _mm_set1_pd(fast_math::round_magic));
    });
    return ed * splat(fast_math::ln2_hi) + (log_m + ed * splat(fast_math::ln2_lo));
}

// The scalar own_exp, likewise, for x <= 0 (below -708 it is 0, as scalar).
Pack exp_pack(const Pack& x) noexcept {
    const Pack magic = splat(fast_math::round_magic);
    const Pack shifted = x * splat(fast_math::log2e) + magic;
    const Pack k = shifted - magic;
    const Pack r = (x - k * splat(fast_math::ln2_hi)) - k * splat(fast_math::ln2_lo);
    const Pack r2 = r * r;
    const Pack r4 = r2 * r2;
    const Pack r8 = r4 * r4;
    const Pack p01 = splat(1.0) + r * splat(0.5);
    const Pack p23 = splat(1.0 / 6.0) + r * splat(1.0 / 24.0);
    const Pack p45 = splat(1.0 / 120.0) + r * splat(1.0 / 720.0);
    const Pack p67 = splat(1.0 / 5040.0) + r * splat(1.0 / 40320.0);
    const Pack p89 = splat(1.0 / 362880.0) + r * splat(1.0 / 3628800.0);
    const Pack p1011 = splat(1.0 / 39916800.0) + r * splat(1.0 / 479001600.0);
    const Pack p1213 = splat(1.0 / 6227020800.0) + r * splat(1.0 / 87178291200.0);
    const Pack s07 = (p01 + r2 * p23) + r4 * (p45 + r2 * p67);
    const Pack s813 = (p89 + r2 * p1011) + r4 * p1213;
    const Pack em = r * (s07 + r8 * s813);
    // 2^k: k sits in the low bits of `shifted`.
    const Pack scale = map([&](std::size_t i) {
        const __m128i ki =
            _mm_sub_epi64(_mm_castpd_si128(shifted.v[i]), _mm_castpd_si128(magic.v[i]));
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(ki, _mm_set1_epi64x(1023)), 52));
    });
    const Pack y = (splat(1.0) + em) * scale;
    return map([&](std::size_t i) {
        return _mm_and_pd(_mm_cmpgt_pd(x.v[i], _mm_set1_pd(-708.0)), y.v[i]);
    });
}

// The anti-derivative of the curves with a bend between v and 1 ("Soft Knee", "Linear
// Slope") outside the bend: u t^2 / 2 up to v, above 1 `top` + (t - 1); NaN comes out NaN.
[[gnu::always_inline]] inline __m128d outside_bend(double u, double v, double top,
                                                   __m128d t) noexcept {
    const __m128d below =
        _mm_div_pd(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(u), t), t), _mm_set1_pd(2.0));
    const __m128d above = _mm_add_pd(_mm_set1_pd(top), _mm_sub_pd(t, _mm_set1_pd(1.0)));
    const __m128d in_below = _mm_cmple_pd(t, _mm_set1_pd(v));
    return _mm_or_pd(_mm_and_pd(in_below, below), _mm_andnot_pd(in_below, above));
}

// The lanes with v < t <= 1.
[[gnu::always_inline]] inline __m128d inside_bend(double v, __m128d t) noexcept {
    return _mm_andnot_pd(_mm_cmple_pd(t, _mm_set1_pd(v)), _mm_cmple_pd(t, _mm_set1_pd(1.0)));
}

// The knee's anti-derivative (antiderivative_of_magnitude, "Soft Knee" with a knee), in the
// scalar expression's operation order: `cheap` on the lanes outside the knee, `knee` on
// magnitudes inside it.
struct KneeLanes {
    double u, v, k, h, l, one_minus_v, top;

    explicit KneeLanes(const ClipCurveSettings& s) noexcept
        : u(s.saturation_gain)
        , v(s.threshold_level)
        , k(u * v * v / 2.0)
        , h(static_cast<double>(s.knee_exponent) + 1.0)
        , l((1.0 - s.knee_level) * (1.0 - v) / h)
        , one_minus_v(1.0 - v)
        , top(k + (1.0 - v) - l) {}

    [[nodiscard]] __m128d cheap(__m128d t) const noexcept { return outside_bend(u, v, top, t); }
    [[nodiscard]] __m128d in_knee(__m128d t) const noexcept { return inside_bend(v, t); }
    [[nodiscard]] Pack knee(const Pack& t) const noexcept {
        const Pack one = splat(1.0);
        const Pack zero = splat(0.0);
        const Pack rest = map([&](std::size_t i) {
                              return _mm_max_pd(_mm_sub_pd(one.v[i], t.v[i]), zero.v[i]);
                          }) /
                          splat(one_minus_v);
        // A base of 0 (t = 1) gives 0, as own_pow.
        const Pack base = map([&](std::size_t i) { return _mm_min_pd(rest.v[i], one.v[i]); });
        const Pack zero_base =
            map([&](std::size_t i) { return _mm_cmpeq_pd(base.v[i], zero.v[i]); });
        const Pack power =
            select(zero_base, zero, exp_pack(splat(h) * log_pack(select(zero_base, one, base))));
        return (splat(k) + (t - splat(v))) - (one - power) * splat(l);
    }
    static constexpr bool has_knee = true;
};

// "Linear Slope" with a slope segment (antiderivative_of_magnitude), likewise: the power
// t^(A + 1) of the slope, own_pow's exp(e log t) for v < t <= 1, only on the slope's lanes.
struct SlopeLanes {
    double u, v, k, e, b_over_e, v_e, top;

    explicit SlopeLanes(const FastClipCurve& c) noexcept
        : u(c.settings.saturation_gain)
        , v(c.settings.threshold_level)
        , k(u * v * v / 2.0)
        , e(static_cast<double>(c.settings.slope_exponent) + 1.0)
        , b_over_e(static_cast<double>(c.settings.slope_scale) / e)
        , v_e(c.threshold_power)
        , top(k + b_over_e * (1.0 - v_e)) {}

    [[nodiscard]] __m128d cheap(__m128d t) const noexcept { return outside_bend(u, v, top, t); }
    [[nodiscard]] __m128d in_knee(__m128d t) const noexcept { return inside_bend(v, t); }
    // t^e is 1 at t = 1 either way (own_pow answers 1 there, exp(e log 1) is exactly 1).
    [[nodiscard]] Pack knee(const Pack& t) const noexcept {
        const Pack power = exp_pack(splat(e) * log_pack(t));
        return splat(k) + splat(b_over_e) * (power - splat(v_e));
    }
    static constexpr bool has_knee = true;
};

// "Hard Clip": t^2 / 2 up to 1, t - 1/2 beyond.
struct HardClipLanes {
    [[nodiscard]] __m128d cheap(__m128d t) const noexcept {
        const __m128d inside = _mm_cmple_pd(t, _mm_set1_pd(1.0));
        return _mm_or_pd(_mm_and_pd(inside, _mm_div_pd(_mm_mul_pd(t, t), _mm_set1_pd(2.0))),
                         _mm_andnot_pd(inside, _mm_sub_pd(t, _mm_set1_pd(0.5))));
    }
    [[nodiscard]] __m128d in_knee(__m128d) const noexcept { return _mm_setzero_pd(); }
    [[nodiscard]] Pack knee(const Pack& t) const noexcept { return t; }
    static constexpr bool has_knee = false;
};

// Frames whose anti-derivatives wait on the stack between the passes below.
constexpr std::size_t adaa_pass_frames = 256;

// F of every sample of `count` (at most adaa_pass_frames) interleaved frames into `f`
// (frame-interleaved too). The cheap segments are taken for every sample; the knee's power,
// the costly part, only for the samples in the knee, gathered into packs, so its cost follows
// the share of samples in the knee however they fall between the channels and frames. Each
// sample gets the bits of the scalar expression either way.
template <class Curve>
void antiderivatives(const Curve& curve, const float* frames, std::size_t count,
                     double* f) noexcept {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    [[maybe_unused]] std::uint32_t knee_index[2 * adaa_pass_frames];
    std::size_t knee_count = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const __m128d x = _mm_cvtps_pd(
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(frames + 2 * j))));
        const __m128d t = _mm_and_pd(x, magnitude);
        _mm_storeu_pd(f + 2 * j, curve.cheap(t));
        if constexpr (Curve::has_knee) {
            // Branch-free: each index is written, and kept when its lane is in the knee.
            const int in = _mm_movemask_pd(curve.in_knee(t));
            knee_index[knee_count] = static_cast<std::uint32_t>(2 * j);
            knee_count += static_cast<std::size_t>(in & 1);
            knee_index[knee_count] = static_cast<std::uint32_t>(2 * j + 1);
            knee_count += static_cast<std::size_t>(in >> 1);
        }
    }
    if constexpr (Curve::has_knee) {
        constexpr std::size_t lanes = 2 * pack_size;
        for (std::size_t first = 0; first < knee_count; first += lanes) {
            const std::size_t n = std::min(lanes, knee_count - first);
            // Unused lanes take t = 1, a harmless knee input; their results are dropped.
            alignas(16) double t[lanes];
            for (std::size_t i = 0; i < lanes; ++i) {
                t[i] = i < n ? std::fabs(static_cast<double>(frames[knee_index[first + i]])) : 1.0;
            }
            Pack packed;
            for (std::size_t i = 0; i < pack_size; ++i) {
                packed.v[i] = _mm_load_pd(t + 2 * i);
            }
            const Pack knee = curve.knee(packed);
            alignas(16) double result[lanes];
            for (std::size_t i = 0; i < pack_size; ++i) {
                _mm_store_pd(result + 2 * i, knee.v[i]);
            }
            for (std::size_t i = 0; i < n; ++i) {
                f[knee_index[first + i]] = result[i];
            }
        }
    }
}

// The two-lane ADAA loop over one curve's anti-derivative.
template <class Curve>
void run_adaa_lanes(const Curve& curve, const FastClipCurve& prepared, float* frames,
                    std::size_t count, float& previous_left, float& previous_right) noexcept {
    alignas(16) double f[2 * adaa_pass_frames];
    {
        const float before[2] = {previous_left, previous_right};
        antiderivatives(curve, before, 1, f);
    }
    __m128d x_before = _mm_cvtps_pd(_mm_setr_ps(previous_left, previous_right, 0.0f, 0.0f));
    __m128d f_before = _mm_load_pd(f);
    const __m128d min_difference = _mm_set1_pd(adaa_min_difference);
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));

    for (std::size_t start = 0; start < count; start += adaa_pass_frames) {
        const std::size_t n = std::min(adaa_pass_frames, count - start);
        float* pass = frames + 2 * start;
        antiderivatives(curve, pass, n, f);
        for (std::size_t j = 0; j < n; ++j) {
            float* frame = pass + 2 * j;
            const __m128d x1 =
                _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(frame))));
            const __m128d f1 = _mm_load_pd(f + 2 * j);
            const __m128d d = _mm_sub_pd(x1, x_before);
            const __m128d quotient = _mm_div_pd(_mm_sub_pd(f1, f_before), d);
            _mm_storel_pi(reinterpret_cast<__m64*>(frame), _mm_cvtpd_ps(quotient));
            const int close =
                _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(d, abs_mask), min_difference));
            if (close != 0) {
                // The ill-conditioned lanes take the curve at the midpoint, as clip_adaa_step.
                alignas(16) double a[2];
                alignas(16) double b[2];
                _mm_store_pd(a, x_before);
                _mm_store_pd(b, x1);
                for (int lane = 0; lane < 2; ++lane) {
                    if ((close & (1 << lane)) != 0) {
                        frame[lane] = fast_clip_sample(
                            prepared, static_cast<float>((a[lane] + b[lane]) * 0.5));
                    }
                }
            }
            x_before = x1;
            f_before = f1;
        }
    }
    previous_left = static_cast<float>(_mm_cvtsd_f64(x_before));
    previous_right = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(x_before, x_before)));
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
        const __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(samples + i)));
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

// Calls run(record, records, first, samples) for each stretch of records that give one curve
// (same_curve), with the raised-rate samples they cover: the loops then run one prepared
// curve per stretch, as the one-channel loops do between two changes.
template <class Run>
void for_each_curve_stretch(std::span<const ClipCurveSettings> curve, std::uint32_t factor,
                            std::size_t count, Run run) noexcept {
    // Records are compared byte for byte (the fields up to the kind, not the padding): equal
    // bytes are the same curve, and a same curve with other bytes (+0 against -0) only starts
    // a stretch that gives the same values.
    constexpr std::size_t compared = offsetof(ClipCurveSettings, kind) + sizeof(ClipCurveKind);
    const std::size_t records = (count + factor - 1) / factor;
    std::size_t record = 0;
    while (record < records) {
        std::size_t end = record + 1;
        while (end < records && std::memcmp(&curve[end], &curve[record], compared) == 0) {
            ++end;
        }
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

// Checks that the records cover `count` raised-rate frames (false if not) and calls
// run(settings, part, stretch, samples) for each stretch of one curve: its record, the records
// it spans, its first interleaved frame and its frame count.
template <class Run>
bool for_each_stereo_stretch(std::span<const ClipCurveSettings> curve, std::uint32_t factor,
                             float* frames, std::size_t count, Run run) noexcept {
    if (factor == 0 || count > curve.size() * factor) {
        return false;
    }
    for_each_curve_stretch(
        curve, factor, count,
        [&](std::size_t record, std::size_t records, std::size_t first, std::size_t samples) {
            run(curve[record], curve.subspan(record, records), frames + 2 * first, samples);
        });
    return true;
}

} // namespace

bool run_curve_stereo(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* frames,
                      std::size_t count, float& previous_left, float& previous_right) noexcept {
    return for_each_stereo_stretch(
        curve, factor, frames, count,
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

bool run_adaa_stereo(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* frames,
                     std::size_t count, float& previous_left, float& previous_right) noexcept {
    return for_each_stereo_stretch(
        curve, factor, frames, count,
        [&](const ClipCurveSettings& s, std::span<const ClipCurveSettings> part, float* stretch,
            std::size_t samples) {
            // Each stretch starts from F(previous input) under its own curve, as the one-channel
            // loop does after a change.
            if (s.kind == ClipCurveKind::hard_clip) {
                run_adaa_lanes(HardClipLanes{}, prepare_fast_clip_curve(s), stretch, samples,
                               previous_left, previous_right);
            } else if (is_knee_curve(s)) {
                run_adaa_lanes(KneeLanes(s), prepare_fast_clip_curve(s), stretch, samples,
                               previous_left, previous_right);
            } else if (is_slope_curve(s)) {
                const FastClipCurve prepared = prepare_fast_clip_curve(s);
                run_adaa_lanes(SlopeLanes(prepared), prepared, stretch, samples, previous_left,
                               previous_right);
            } else {
                run_adaa(part, factor, stretch, samples, 2, previous_left);
                run_adaa(part, factor, stretch + 1, samples, 2, previous_right);
            }
        });
}

} // namespace quorvane
