#include "quorvane_core_device/clip_curve.hpp"
#include "quorvane_core_device/parameter_table.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <optional>

#include <emmintrin.h>

#include "curve_runner.hpp"
#include "curve_segments.hpp"
#include "fast_math.hpp"

namespace quorvane {
namespace {

using detail::has_knee_segment;
using detail::has_slope_segment;
using detail::linear_saturation_gain;

// The ends of the two decibel lines the curve is set by.
constexpr double max_saturation_db = parameter_facts(ParamId::saturation).line.scale;
constexpr double min_threshold_db = parameter_facts(ParamId::threshold).line.offset;
static_assert(parameter_facts(ParamId::saturation).line.offset == 0.0);
static_assert(parameter_facts(ParamId::threshold).line.scale == -min_threshold_db);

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

// The fast loops of curve_runner.hpp live here, next to the curve they inline.
void run_adaa(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
              std::size_t count, std::size_t stride, float& previous_input) noexcept {
    run_adaa_with<InlineOwnCurve>(curve, factor, samples, count, stride, previous_input);
}

void run_curve(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
               std::size_t count, std::size_t stride, float& previous_input) noexcept {
    run_curve_with<InlineOwnCurve>(curve, factor, samples, count, stride, previous_input);
}

} // namespace quorvane
