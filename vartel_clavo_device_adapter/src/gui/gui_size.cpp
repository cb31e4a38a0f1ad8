#include "vartel_clavo_device_adapter/gui/gui_size.hpp"

#include <algorithm>
#include <cmath>

namespace vartel::clavo_device_adapter {

namespace {

constexpr double k_u32_max = 4294967295.0;

// Products of a host size and a scale that should land on an integer may miss it by a few
// ulps; at the top of the u32 range one ulp is about 5e-7, so 1e-6 covers the whole range.
constexpr double k_truncation_tolerance = 1e-6;

} // namespace

GuiConfigSizes gui_config_sizes(const InstancePluginSpec& plugin) noexcept {
    if (plugin.gui) {
        return {plugin.gui->initial_size, plugin.gui->min_size, plugin.gui->max_size};
    }
    return {default_gui_initial_size, default_gui_min_size, default_gui_max_size};
}

bool is_valid_gui_scale(double scale) noexcept {
    return std::isnormal(scale) && scale > 0.0;
}

std::uint32_t to_host_pixels(double value) noexcept {
    if (std::isnan(value) || value <= 0.0) {
        return 0;
    }
    if (value >= k_u32_max) {
        return static_cast<std::uint32_t>(k_u32_max);
    }
    return static_cast<std::uint32_t>(
        std::min(std::floor(value + k_truncation_tolerance), k_u32_max));
}

std::pair<std::uint32_t, std::uint32_t> clamp_gui_size(std::uint32_t width, std::uint32_t height,
                                                       double scale, GuiSize min,
                                                       GuiSize max) noexcept {
    const double logical_width =
        std::clamp(static_cast<double>(width) / scale, min.width, max.width);
    const double logical_height =
        std::clamp(static_cast<double>(height) / scale, min.height, max.height);
    return {to_host_pixels(logical_width * scale), to_host_pixels(logical_height * scale)};
}

WebviewRect webview_bounds(double scale, double logical_width, double logical_height) noexcept {
    const auto physical = [scale](double logical) -> std::uint32_t {
        const double rounded = std::round(logical * scale);
        if (!(rounded > 0.0)) {
            return 0;
        }
        return rounded >= k_u32_max ? static_cast<std::uint32_t>(k_u32_max)
                                    : static_cast<std::uint32_t>(rounded);
    };
    return {0, 0, physical(logical_width), physical(logical_height)};
}

} // namespace vartel::clavo_device_adapter
