#include "adaa_runner.hpp"

namespace quorvane {

bool same_curve(const ClipCurveSettings& a, const ClipCurveSettings& b) noexcept {
    return a.kind == b.kind && a.saturation_gain == b.saturation_gain &&
           a.threshold_level == b.threshold_level && a.slope_db == b.slope_db &&
           a.slope_exponent == b.slope_exponent && a.slope_scale == b.slope_scale &&
           a.knee_level == b.knee_level && a.knee_exponent == b.knee_exponent;
}

void run_adaa(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
              std::size_t count, std::size_t stride, float& previous_input) noexcept {
    run_adaa_with<OwnCurve>(curve, factor, samples, count, stride, previous_input);
}

void run_curve(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
               std::size_t count, std::size_t stride, float& previous_input) noexcept {
    run_curve_with<OwnCurve>(curve, factor, samples, count, stride, previous_input);
}

} // namespace quorvane
