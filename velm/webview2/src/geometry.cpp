/*
 * Turns logical or physical positions and sizes into pixel rectangles for Win32. Both rectangle
 * functions take their position from position_pixels and differ just in how they treat a logical
 * size: creation_rect raises negative values to 0, placement_rect keeps them. Doubles are clamped
 * before they are narrowed, because casting an out-of-range double to an integer is undefined
 * behaviour.
 */
#include "velm_webview2/geometry.hpp"

#include <cmath>
#include <limits>

namespace velm::webview2 {

namespace {

// A double holds every 32-bit integer exactly, so these limits are not rounded and a clamped value
// fits its target type.
constexpr double k_int32_max = static_cast<double>(std::numeric_limits<std::int32_t>::max());
constexpr double k_int32_min = static_cast<double>(std::numeric_limits<std::int32_t>::min());
constexpr double k_uint32_max = static_cast<double>(std::numeric_limits<std::uint32_t>::max());

double clamp_double(double value, double low, double high) noexcept {
    // NaN compares false with both bounds, so without this test it would pass through the clamp
    // and reach the integer cast.
    if (std::isnan(value)) {
        return 0.0;
    }
    return value < low ? low : (value > high ? high : value);
}

// A plain cast would turn 4294967295 into -1; here it becomes 2147483647.
std::int32_t saturate_unsigned(std::uint32_t value) noexcept {
    constexpr auto k_max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value > k_max ? k_max : value);
}

struct PixelPoint {
    std::int32_t x;
    std::int32_t y;
};

PixelPoint position_pixels(const ViewPosition& position, double scale) noexcept {
    if (const auto* logical = std::get_if<LogicalPosition>(&position)) {
        return {round_saturated(logical->x * scale), round_saturated(logical->y * scale)};
    }
    const auto& physical = std::get<PhysicalPosition>(position);
    return {physical.x, physical.y};
}

} // namespace

std::int32_t round_saturated(double value) noexcept {
    // For example, 2.5 gives 3, -2.5 gives -3 and 3e9 gives 2147483647.
    return static_cast<std::int32_t>(clamp_double(std::round(value), k_int32_min, k_int32_max));
}

PixelRect creation_rect(const ViewRect& rect, double scale) noexcept {
    const PixelPoint at = position_pixels(rect.position, scale);
    PixelRect out{at.x, at.y, 0, 0};
    if (const auto* logical = std::get_if<LogicalSize>(&rect.size)) {
        // First into the unsigned range a physical size has, then into what Win32 takes.
        const double width = clamp_double(std::round(logical->width * scale), 0.0, k_uint32_max);
        const double height = clamp_double(std::round(logical->height * scale), 0.0, k_uint32_max);
        out.width = saturate_unsigned(static_cast<std::uint32_t>(width));
        out.height = saturate_unsigned(static_cast<std::uint32_t>(height));
    } else {
        const auto& physical = std::get<PhysicalSize>(rect.size);
        out.width = saturate_unsigned(physical.width);
        out.height = saturate_unsigned(physical.height);
    }
    return out;
}

PixelRect placement_rect(const ViewRect& rect, double scale) noexcept {
    const PixelPoint at = position_pixels(rect.position, scale);
    PixelRect out{at.x, at.y, 0, 0};
    if (const auto* logical = std::get_if<LogicalSize>(&rect.size)) {
        // A logical width of -10 at scale 1.5 gives -15 here, where creation_rect gives 0.
        out.width = round_saturated(logical->width * scale);
        out.height = round_saturated(logical->height * scale);
    } else {
        const auto& physical = std::get<PhysicalSize>(rect.size);
        out.width = saturate_unsigned(physical.width);
        out.height = saturate_unsigned(physical.height);
    }
    return out;
}

} // namespace velm::webview2
