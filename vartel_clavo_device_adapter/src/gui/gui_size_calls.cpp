/*
 * Answers the host's scale and size calls for the editor window. The editor's size is kept in
 * logical units; pixels from the host are divided by the scale factor on the way in, and logical
 * sizes are multiplied by it on the way out. Scale and size exist twice, as this thread's plain
 * copy and as a locked shared copy, and a failed lock is logged while the call goes on with the
 * plain copy. Each call starts with the strict main-thread check, because the plain copies have no
 * lock of their own.
 */
#include "vartel_clavo_device_adapter/gui/gui_size_calls.hpp"

#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

bool gui_set_scale(PluginMainThread& main_thread, double scale) noexcept {
    if (!check_strict_main_thread(main_thread, "gui.set_scale")) {
        return false;
    }
    if (!is_valid_gui_scale(scale)) {
        VARTEL_LOG_WARN(k_gui_log_target, "gui.set_scale refused scale {}; keeping {}", scale,
                        main_thread.scale_factor);
        return false;
    }
    // This thread's copy is written first, so a failed shared lock still leaves the new scale in
    // force here and the host still gets true.
    main_thread.scale_factor = scale;
    main_thread.scale_set_by_host = true;
    if (auto shared = main_thread.shared_scale_factor->lock()) {
        **shared = scale;
    } else {
        VARTEL_LOG_ERROR(k_gui_log_target, "Failed to lock shared_scale_factor while updating");
    }
    return true;
}

bool gui_get_size(PluginMainThread& main_thread, std::uint32_t* width,
                  std::uint32_t* height) noexcept {
    if (!check_strict_main_thread(main_thread, "gui.get_size")) {
        return false;
    }
    if (width == nullptr || height == nullptr) {
        return false;
    }
    // The shared size wins whenever its lock can be taken; this thread's copy is only the fallback
    // and is brought up to date below.
    GuiSize size = main_thread.editor_logical_size;
    if (auto shared = main_thread.shared_gui_size->lock()) {
        size = **shared;
    } else {
        VARTEL_LOG_ERROR(k_gui_log_target, "Failed to lock shared_gui_size while reading");
    }
    main_thread.editor_logical_size = size;
    *width = to_host_pixels(size.width * main_thread.scale_factor);
    *height = to_host_pixels(size.height * main_thread.scale_factor);
    return true;
}

bool gui_set_size(PluginMainThread& main_thread, std::uint32_t width,
                  std::uint32_t height) noexcept {
    if (!check_strict_main_thread(main_thread, "gui.set_size")) {
        return false;
    }
    // At scale 1.5, 1200 x 900 host pixels are stored as 800 x 600. The division needs a non-zero
    // scale, which is why gui_set_scale turns unusable ones away.
    const double scale = main_thread.scale_factor;
    const GuiSize size{static_cast<double>(width) / scale, static_cast<double>(height) / scale};
    main_thread.editor_logical_size = size;
    if (auto shared = main_thread.shared_gui_size->lock()) {
        **shared = size;
    } else {
        VARTEL_LOG_ERROR(k_gui_log_target, "Failed to lock shared_gui_size while updating");
    }
    // Without a web view there are no bounds to apply, so storing the size is the whole job. If
    // applying them fails further down, the new size stays stored although the host gets false.
    if (!main_thread.editor_webview) {
        return true;
    }
    try {
        return main_thread.editor_webview
            ->set_bounds(to_view_bounds(webview_bounds(scale, size.width, size.height)))
            .has_value();
    } catch (...) {
        VARTEL_LOG_ERROR(k_gui_log_target, "gui.set_size failed to apply the web view's bounds");
        return false;
    }
}

bool gui_adjust_size(PluginMainThread& main_thread, std::uint32_t* width,
                     std::uint32_t* height) noexcept {
    if (!check_strict_main_thread(main_thread, "gui.adjust_size")) {
        return false;
    }
    if (width == nullptr || height == nullptr) {
        return false;
    }
    // The limits come from the plugin's configuration. The proposal is read and overwritten
    // through the same pointers; nothing is stored, so the host must still call gui_set_size.
    const GuiConfigSizes sizes = gui_config_sizes(main_thread.shared->plugin);
    const auto [w, h] =
        clamp_gui_size(*width, *height, main_thread.scale_factor, sizes.min, sizes.max);
    *width = w;
    *height = h;
    return true;
}

bool gui_can_resize(PluginMainThread& main_thread) noexcept {
    return check_strict_main_thread(main_thread, "gui.can_resize");
}

bool gui_get_resize_hints(PluginMainThread& main_thread,
                          clap::clap_gui_resize_hints* hints) noexcept {
    // Off the main thread the hints are still filled in, with both directions refused, so the host
    // does not read an unset struct.
    const bool on_main = check_strict_main_thread(main_thread, "gui.get_resize_hints");
    if (hints == nullptr) {
        return false;
    }
    *hints = clap::clap_gui_resize_hints{.can_resize_horizontally = on_main,
                                         .can_resize_vertically = on_main,
                                         .preserve_aspect_ratio = false,
                                         .aspect_ratio_width = 1,
                                         .aspect_ratio_height = 1};
    return on_main;
}

} // namespace vartel::clavo_device_adapter
