#pragma once
// The clipper's transfer curves.
//
// Three normalised parameters (Type, Saturation, Threshold) become one `ClipCurveSettings`
// record of curve constants; `clip_sample` maps an input sample through the curve, holding
// every |x| > 1 at +-1 (0 dBFS); `clip_antiderivative` and `clip_adaa_step` give first-order
// anti-derivative anti-aliasing (ADAA).
//
// Every function here is pure, allocates nothing and takes no lock: [any thread], including
// [audio-thread]. The curve itself is evaluated in 32-bit floats. The anti-derivatives and
// the ADAA quotient are evaluated in 64-bit floats: in 32 bits the difference of two nearly
// equal anti-derivative values is swamped by rounding noise for quiet inputs.
//
// Inputs may be any float, NaN included: a NaN parameter counts as its lowest value (0), a
// NaN sample comes out as NaN.

#include <cstdint>
#include <span>

namespace quorvane {

// Stored as one byte; the numbering is not the order of the Type parameter's choices.
enum class ClipCurveKind : std::uint8_t {
    hard_clip = 0,
    linear_slope = 1,
    soft_knee = 2,
    curve = 3,
};

// Number of choices of the Type parameter: "Hard Clip", "Soft Knee", "Curve", "Linear Slope".
inline constexpr std::uint32_t clip_curve_choice_count = 4;

// The curve kind of a choice index of the Type parameter (0 "Hard Clip", 1 "Soft Knee",
// 2 "Curve", 3 "Linear Slope"); an index above 3 counts as 3.
[[nodiscard]] ClipCurveKind clip_curve_kind_for_choice(std::uint32_t choice_index) noexcept;

// The choice index of the Type parameter for a normalised value: round(3 x) with halves
// away from zero, after clamping to 0..1 (NaN counts as 0).
[[nodiscard]] std::uint32_t clip_curve_choice_for_value(double normalised_type) noexcept;

// Per-sample curve constants. The names follow the curve's algebra:
//   u = saturation_gain, v = threshold_level, w = slope_db, A = slope_exponent,
//   B = slope_scale, C = knee_level, D = knee_exponent.
struct ClipCurveSettings {
    float saturation_gain = 1.0f; // u: gain below the threshold, 10^(saturation dB / 20)
    float threshold_level = 1.0f; // v: level where the curve leaves its straight part
    float slope_db = 0.0f;        // w: min(saturation dB + threshold dB, 0)
    float slope_exponent = 0.0f;  // A: -w / max(-threshold dB, 1e-6)
    float slope_scale = 1.0f;     // B: 10^((w - threshold dB * A) / 20)
    float knee_level = 1.0f;      // C: min(u * v, 1), where the knee starts
    float knee_exponent = 0.0f;   // D: (1 - v) * u / (1 - C); 0 when the knee has no room
    ClipCurveKind kind = ClipCurveKind::hard_clip;
};

// Settings from normalised type, saturation (0..+12 dB) and threshold (-24..0 dB). Values
// outside 0..1 are clamped, NaN counts as 0. For "Linear Slope" and "Soft Knee" the
// saturation is capped so that saturation dB + threshold dB never exceeds 0.
[[nodiscard]] ClipCurveSettings clip_curve_settings(double type, double saturation,
                                                    double threshold) noexcept;
// The same for a kind already chosen: a glide takes the settings at every sample, under one
// Type throughout.
[[nodiscard]] ClipCurveSettings clip_curve_settings(ClipCurveKind kind, double saturation,
                                                    double threshold) noexcept;

// The settings of a glide under one Type: clip_curve_settings' records bit for bit, each
// decibel conversion kept for the next sample, since a glide mostly moves saturation or
// threshold alone and the other's conversion then repeats.
class ClipCurveGlide {
public:
    explicit ClipCurveGlide(ClipCurveKind kind) noexcept
        : kind_(kind) {}

    // out[i] = clip_curve_settings(kind, saturations[i], thresholds[i]) for each i of out;
    // both spans hold at least as many values.
    void settings(std::span<const double> saturations, std::span<const double> thresholds,
                  std::span<ClipCurveSettings> out) noexcept;

private:
    // A conversion's last decibels (as bits; none yet is a NaN no setting has) and gain.
    struct KeptGain {
        std::uint32_t db_bits = 0xffffffffu;
        float gain = 1.0f;
    };
    ClipCurveKind kind_;
    KeptGain saturation_{};
    KeptGain threshold_{};
    KeptGain slope_{};
};

// The curve at one sample: signum(x) * g(|x|), with g(t) = 1 for t > 1.
[[nodiscard]] float clip_sample(const ClipCurveSettings& settings, float x) noexcept;

// The curve's anti-derivative F(x) = integral of the curve from 0 to |x| (F is even),
// continuous at the joins of the curve's segments.
[[nodiscard]] double clip_antiderivative(const ClipCurveSettings& settings, double x) noexcept;

// The same curve and anti-derivative with the maths functions (power, tanh, log cosh)
// replaced by our own, built from basic arithmetic (src/fast_math.hpp): faster than MinGW's
// maths library and bit-identical between the native and the MinGW build. The processor's
// fast path uses these. Bounds against the functions above, for any settings and input:
//   |fast_clip_sample - clip_sample| <= 4e-7 (a few 32-bit steps; the curve is within +-1)
//   |fast_clip_antiderivative - clip_antiderivative| <= 2e-14 * (1 + |x|)
// so that an ADAA quotient, whose inputs differ by at least `adaa_min_difference`, moves by
// at most 4e-8 besides its final rounding to 32 bits.
[[nodiscard]] float fast_clip_sample(const ClipCurveSettings& settings, float x) noexcept;
[[nodiscard]] double fast_clip_antiderivative(const ClipCurveSettings& settings, double x) noexcept;

// The settings with their per-settings constants worked out once, for runs of samples that
// share settings; the functions on it give exactly what the ones above give.
struct FastClipCurve {
    ClipCurveSettings settings;
    double threshold_power = 1.0;  // v^(A + 1), for "Linear Slope"
    double curve_scale = 1.0;      // u tanh u, for "Curve"
    double log_cosh_of_gain = 0.0; // log cosh u, for "Curve"
    float tanh_of_gain = 1.0f;     // tanh u in 32 bits, for "Curve"
};
[[nodiscard]] FastClipCurve prepare_fast_clip_curve(const ClipCurveSettings& settings) noexcept;
[[nodiscard]] float fast_clip_sample(const FastClipCurve& curve, float x) noexcept;
[[nodiscard]] double fast_clip_antiderivative(const FastClipCurve& curve, double x) noexcept;

// Inputs closer than this are ill-conditioned for the ADAA quotient: the curve is taken at
// their midpoint instead.
inline constexpr double adaa_min_difference = 0.000001;

// One ADAA step: (F(x) - F(previous_input)) / (x - previous_input), both anti-derivatives
// with `settings`, or the curve at the midpoint when the two inputs are closer than
// `adaa_min_difference`. Stores x into `previous_input` (the caller keeps one per channel,
// 0 after a reset).
[[nodiscard]] float clip_adaa_step(const ClipCurveSettings& settings, float x,
                                   float& previous_input) noexcept;

} // namespace quorvane
