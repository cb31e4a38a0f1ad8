#include "quorvane_core_device/clip_curve.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <optional>

#include <emmintrin.h>

#include "adaa_runner.hpp"
#include "curve_lanes.hpp"
#include "fast_math.hpp"
#include "two_floats.hpp"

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

namespace {

// fmin and fmax for numbers (no NaN comes here), with their answers for equal operands, as
// comparisons: the library calls cost more than the rest of a record's arithmetic.
float lesser(float a, float b) noexcept {
    return a < b ? a : b;
}
float greater(float a, float b) noexcept {
    return a > b ? a : b;
}

// 10^(db / 20) in 32 bits: the 64-bit power rounded once, the same bits in every build. 0 dB
// (the slope's scale in most settings) is exactly 1 either way.
float gain_of_decibels(float db) noexcept {
    if (db == 0.0f) {
        return 1.0f;
    }
    return static_cast<float>(fast_math::own_exp10(static_cast<double>(db / 20.0f)));
}

} // namespace

ClipCurveSettings clip_curve_settings(double type, double saturation, double threshold) noexcept {
    return clip_curve_settings(clip_curve_kind_for_choice(clip_curve_choice_for_value(type)),
                               saturation, threshold);
}

namespace {

// Saturation and threshold in decibels, in 32 bits, the kind's cap applied.
struct SettingsDecibels {
    float saturation;
    float threshold;
};

// Inlined: GCC returns the two results through the stack, and reading them back whole as
// they were stored in parts stalls; a glide asks for every sample's.
[[gnu::always_inline]] inline SettingsDecibels
settings_decibels(ClipCurveKind kind, double saturation, double threshold) noexcept {
    double saturation_db =
        std::clamp(max_saturation_db * clamp_unit(saturation), 0.0, max_saturation_db);
    const double threshold_db = std::clamp(
        -min_threshold_db * clamp_unit(threshold) + min_threshold_db, min_threshold_db, 0.0);
    // The straight part may not rise above 0 dBFS before the knee or slope begins.
    if ((kind == ClipCurveKind::linear_slope || kind == ClipCurveKind::soft_knee) &&
        saturation_db + threshold_db > 0.0) {
        saturation_db = std::min(-threshold_db, max_saturation_db);
    }
    return {static_cast<float>(saturation_db), static_cast<float>(threshold_db)};
}

// The slope's decibels and exponent into `s`; answers the decibels of its scale.
float set_slope(ClipCurveSettings& s, SettingsDecibels db) noexcept {
    s.slope_db = lesser(db.saturation + db.threshold, 0.0f);
    s.slope_exponent = -s.slope_db / greater(-db.threshold, 0.000001f);
    return s.slope_db - db.threshold * s.slope_exponent;
}

// The knee's level and exponent into `s`, whose gains are set.
void set_knee(ClipCurveSettings& s) noexcept {
    s.knee_level = lesser(s.saturation_gain * s.threshold_level, 1.0f);
    // With C = 1 the knee has no room and its exponent is never used; 0 keeps the record
    // free of infinities and NaN.
    const float knee_room = 1.0f - s.knee_level;
    s.knee_exponent =
        knee_room > 0.0f ? (1.0f - s.threshold_level) * s.saturation_gain / knee_room : 0.0f;
}

} // namespace

ClipCurveSettings clip_curve_settings(ClipCurveKind kind, double saturation,
                                      double threshold) noexcept {
    const SettingsDecibels db = settings_decibels(kind, saturation, threshold);
    ClipCurveSettings s;
    s.kind = kind;
    s.saturation_gain = gain_of_decibels(db.saturation);
    s.threshold_level = gain_of_decibels(db.threshold);
    s.slope_scale = gain_of_decibels(set_slope(s, db));
    set_knee(s);
    return s;
}

void ClipCurveGlide::settings(std::span<const double> saturations,
                              std::span<const double> thresholds,
                              std::span<ClipCurveSettings> out) noexcept {
    const auto gain = [](KeptGain& kept, float db) {
        const auto bits = std::bit_cast<std::uint32_t>(db);
        if (bits != kept.db_bits) {
            kept.db_bits = bits;
            kept.gain = gain_of_decibels(db);
        }
        return kept.gain;
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const SettingsDecibels db = settings_decibels(kind_, saturations[i], thresholds[i]);
        // Written in place: a record returned and copied would be read back before its
        // stores have landed.
        ClipCurveSettings& s = out[i];
        s.kind = kind_;
        s.saturation_gain = gain(saturation_, db.saturation);
        s.threshold_level = gain(threshold_, db.threshold);
        s.slope_scale = gain(slope_, set_slope(s, db));
        set_knee(s);
    }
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
