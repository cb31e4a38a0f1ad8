#pragma once
// Which segments a curve's settings give: the facts the curve's algebra and its vector lanes
// both decide by.

#include "quorvane_core_device/clip_curve.hpp"

namespace quorvane::detail {

// Segments whose room is smaller than these are treated as absent.
inline constexpr float full_level = 0.9999f;
inline constexpr float min_slope_db = -0.0001f;
inline constexpr float linear_saturation_gain = 1.0001f;

inline bool has_slope_segment(const ClipCurveSettings& s) noexcept {
    return s.threshold_level < full_level && s.slope_db < min_slope_db;
}

inline bool has_knee_segment(const ClipCurveSettings& s) noexcept {
    return s.threshold_level < full_level && s.knee_level < full_level;
}

} // namespace quorvane::detail
