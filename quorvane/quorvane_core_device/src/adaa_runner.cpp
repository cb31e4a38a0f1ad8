#include "adaa_runner.hpp"

namespace quorvane {

bool same_curve(const ClipCurveSettings& a, const ClipCurveSettings& b) noexcept {
    return a.kind == b.kind && a.saturation_gain == b.saturation_gain &&
           a.threshold_level == b.threshold_level && a.slope_db == b.slope_db &&
           a.slope_exponent == b.slope_exponent && a.slope_scale == b.slope_scale &&
           a.knee_level == b.knee_level && a.knee_exponent == b.knee_exponent;
}

// run_adaa and run_curve are in clip_curve.cpp, where the curve's algebra inlines.

} // namespace quorvane
