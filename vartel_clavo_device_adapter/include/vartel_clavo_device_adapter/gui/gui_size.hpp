#pragma once
// The arithmetic between the host's pixels and the editor's logical pixels.
//
// A host size is in host pixels (u32); the editor's size is logical, host pixels / scale (f64).
// Sizes told to the host are truncated; the web view's rectangle is rounded, so the view may be
// one pixel larger than the host was told. Pure functions; any thread.
#include <cstdint>
#include <utility>

#include "vartel_clavo_device_adapter/plugin/plugin_descriptor.hpp"
#include "vexa_command/bridge_web_view.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr char k_gui_log_target[] = "vartel_clavo_device_adapter::plugin::gui";

// The editor's six configured sizes, logical pixels.
struct GuiConfigSizes {
    GuiSize initial;
    GuiSize min;
    GuiSize max;
};

// The published plug-in's sizes, or the defaults when it has no editor configuration.
GuiConfigSizes gui_config_sizes(const InstancePluginSpec& plugin) noexcept;

// A usable scale: positive, finite and normal. Every conversion below relies on it.
bool is_valid_gui_scale(double scale) noexcept;

// A logical length times the scale, as host pixels: clamped to 0..4294967295, then truncated.
// The product is truncated with a tolerance of 1e-6, so that a size the host set comes back
// unchanged (1798 / 1.75 * 1.75 is 1797.9999999999998); NaN gives 0.
std::uint32_t to_host_pixels(double value) noexcept;

// The arithmetic of `adjust_size`: each side divided by the scale, clamped into its axis's
// [minimum, maximum] (minimum <= maximum), times the scale, as host pixels.
std::pair<std::uint32_t, std::uint32_t> clamp_gui_size(std::uint32_t width, std::uint32_t height,
                                                       double scale, GuiSize min,
                                                       GuiSize max) noexcept;

// The web view's rectangle inside the host window, physical (= host) pixels.
struct WebviewRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const WebviewRect&, const WebviewRect&) = default;
};

// At (0, 0); each side times the scale rounded to nearest (halves away from zero), clamped to
// 0..4294967295. Precondition: is_valid_gui_scale(scale).
WebviewRect webview_bounds(double scale, double logical_width, double logical_height) noexcept;

// The rectangle in the form the web-view handle takes; the values stay physical pixels.
inline vexa::ViewBounds to_view_bounds(const WebviewRect& rect) noexcept {
    return {static_cast<double>(rect.x), static_cast<double>(rect.y),
            static_cast<double>(rect.width), static_cast<double>(rect.height)};
}

} // namespace vartel::clavo_device_adapter
