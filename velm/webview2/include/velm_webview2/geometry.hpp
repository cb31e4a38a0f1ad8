#pragma once
// Where the view goes inside its parent: positions and sizes either in logical units
// (device-independent, multiplied by the window's scale factor) or in physical pixels, and
// the conversions to the pixel rectangles that Win32 and WebView2 take.

#include <cstdint>
#include <variant>

namespace velm::webview2 {

struct LogicalPosition {
    double x = 0.0;
    double y = 0.0;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
using ViewPosition = std::variant<LogicalPosition, PhysicalPosition>;

struct LogicalSize {
    double width = 0.0;
    double height = 0.0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using ViewSize = std::variant<LogicalSize, PhysicalSize>;

// The position is relative to the parent window's client area.
struct ViewRect {
    ViewPosition position;
    ViewSize size;
};

struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// DPI / 96; 96 DPI is a scale of 1.
inline double scale_factor(std::uint32_t dpi) noexcept {
    return static_cast<double>(dpi) / 96.0;
}

// Rounds to the nearest integer (halves away from zero) and saturates to the signed 32-bit
// range; NaN gives 0.
std::int32_t round_saturated(double value) noexcept;

// The rectangle the container window is created with. Sizes never go below 0.
PixelRect creation_rect(const ViewRect& rect, double scale) noexcept;

// The rectangle `set_bounds` places the container at. Every value saturates to the signed
// 32-bit range.
PixelRect placement_rect(const ViewRect& rect, double scale) noexcept;

} // namespace velm::webview2
