/*
 * Checks a list of published plugin specs and describes the first problem found. Ids and window
 * sizes are checked for the whole list before any device type is looked up. Size failures carry a
 * finished message, while the other kinds carry at most the offending text, which text() turns
 * into a sentence for the log.
 */
#include "quorvane_plugin/published_plugin_validation.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_set>

#include "vartel_log/log.hpp"

namespace quorvane {
namespace {

constexpr std::string_view log_target = "quorvane_plugin::entry";

// Shortest text that reads back to the same value, never in exponent form and without a
// fractional part when there is none: 960, 0.5, -1, NaN, inf, -inf.
std::string format_size_number(double value) {
    // NaN and the infinities are spelled out here, so the conversion below sees only finite
    // values.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // The longest fixed-form double (the smallest subnormal) needs about 330 characters.
    std::array<char, 400> buffer{};
    // Without a precision argument to_chars writes the shortest text that reads back exactly, and
    // the fixed format keeps large values out of exponent form. The end of the text is result.ptr,
    // as to_chars adds no NUL.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string format_size(GuiSize size) {
    return format_size_number(size.width) + "x" + format_size_number(size.height);
}

// Ends just before the part that differs, so the caller appends a label such as "initial" or the
// rest of the sentence directly.
std::string size_message_prefix(std::string_view plugin_id) {
    std::string prefix = "plugin '";
    prefix += plugin_id;
    prefix += "' の GUI ";
    return prefix;
}

} // namespace

// What detail holds depends on the kind: an id or a device type for three of them, nothing for an
// empty list, and the complete message for InvalidGuiSize.
std::string PublishedPluginConfigError::text() const {
    switch (kind) {
    case PublishedPluginConfigErrorKind::NoPublishedPlugins:
        return "公開プラグインが1件も設定されていません";
    case PublishedPluginConfigErrorKind::DuplicatePluginId:
        return "plugin_id が重複しています: " + detail;
    case PublishedPluginConfigErrorKind::InvalidPluginId:
        return "plugin_id の形式が不正です（ASCII の英数字・'.'・'-'のみ使用可）: " + detail;
    case PublishedPluginConfigErrorKind::UnknownDeviceType:
        return "存在しない device_type が指定されています: " + detail;
    case PublishedPluginConfigErrorKind::InvalidGuiSize:
        return detail;
    }
    return detail;
}

// Dots must separate non-empty parts, and at least one dot is needed: "com.example" passes, while
// "example", ".a.b", "a.b." and "a..b" fail. The empty test comes first because front() and back()
// need a character.
bool is_valid_plugin_id(std::string_view plugin_id) noexcept {
    if (plugin_id.empty() || plugin_id.front() == '.' || plugin_id.back() == '.' ||
        plugin_id.find("..") != std::string_view::npos ||
        plugin_id.find('.') == std::string_view::npos) {
        return false;
    }
    for (const char c : plugin_id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The checks build on each other: finite, then positive, then min against max, then initial within
// both. The later comparisons therefore never meet a NaN, which would make them false and let a
// bad size through.
std::expected<void, std::string> validate_gui_size(GuiSize initial, GuiSize min, GuiSize max,
                                                   std::string_view plugin_id) {
    const std::array<std::pair<std::string_view, GuiSize>, 3> labelled{
        {{"initial", initial}, {"min", min}, {"max", max}}};
    for (const auto& [label, size] : labelled) {
        if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
            return std::unexpected(
                size_message_prefix(plugin_id) + std::string(label) +
                " size に finite ではない値が含まれています: " + format_size(size));
        }
        // Zero is refused as well as negative values.
        if (!(size.width > 0.0) || !(size.height > 0.0)) {
            return std::unexpected(size_message_prefix(plugin_id) + std::string(label) +
                                   " size は正の値である必要があります: " + format_size(size));
        }
    }
    // Each axis is tested alone, so one axis out of order is enough: min 960x500 with max 2000x400
    // fails on height.
    if (min.width > max.width || min.height > max.height) {
        return std::unexpected(size_message_prefix(plugin_id) +
                               "min size が max size を超えています: min=" + format_size(min) +
                               ", max=" + format_size(max));
    }
    // Both ends are inclusive. With min 960x400, an initial size of 960x400 passes and 960x399
    // fails.
    if (initial.width < min.width || initial.width > max.width || initial.height < min.height ||
        initial.height > max.height) {
        return std::unexpected(
            size_message_prefix(plugin_id) + "initial size が min/max の範囲外です: initial=" +
            format_size(initial) + ", min=" + format_size(min) + ", max=" + format_size(max));
    }
    return {};
}

// Returns on the first error. Because the type lookup is a second pass, a bad size in the second
// plugin is reported ahead of an unknown type in the first.
std::expected<void, PublishedPluginConfigError>
validate_published_plugins(const DeviceTypeIds& device_type_ids,
                           std::span<const PublishedPluginSpec> plugins) {
    using Kind = PublishedPluginConfigErrorKind;
    if (plugins.empty()) {
        return std::unexpected(PublishedPluginConfigError{Kind::NoPublishedPlugins, {}});
    }

    // The views point into the caller's specs, which stay unchanged during the call, so no id is
    // copied.
    std::unordered_set<std::string_view> seen_ids;
    for (const auto& plugin : plugins) {
        // The duplicate test comes first, so a repeated malformed id reads as a duplicate.
        if (!seen_ids.insert(plugin.plugin_id).second) {
            return std::unexpected(
                PublishedPluginConfigError{Kind::DuplicatePluginId, plugin.plugin_id});
        }
        if (!is_valid_plugin_id(plugin.plugin_id)) {
            return std::unexpected(
                PublishedPluginConfigError{Kind::InvalidPluginId, plugin.plugin_id});
        }
        // A plugin without its own gui is checked against the default sizes, so they must satisfy
        // the same rules.
        const auto sizes =
            plugin.gui
                ? std::array{plugin.gui->initial_size, plugin.gui->min_size, plugin.gui->max_size}
                : std::array{default_gui_initial_size, default_gui_min_size, default_gui_max_size};
        if (auto checked = validate_gui_size(sizes[0], sizes[1], sizes[2], plugin.plugin_id);
            !checked) {
            return std::unexpected(
                PublishedPluginConfigError{Kind::InvalidGuiSize, std::move(checked.error())});
        }
    }

    // The transparent comparison lets contains() take a string view without building a string. If
    // no id source is given the set stays empty, and the first plugin is refused as unknown.
    std::set<std::string, std::less<>> known_types;
    if (device_type_ids) {
        for (auto& id : device_type_ids()) {
            known_types.insert(std::move(id));
        }
    }
    for (const auto& plugin : plugins) {
        // The lookup uses the id derived from device_type, but the error carries the full text as
        // configured.
        if (!known_types.contains(device_type_id_of(plugin.device_type))) {
            return std::unexpected(
                PublishedPluginConfigError{Kind::UnknownDeviceType, plugin.device_type});
        }
    }
    return {};
}

void log_published_plugin_config_error(const PublishedPluginConfigError& error) noexcept {
    try {
        VARTEL_LOG_ERROR(log_target, "公開プラグイン設定の検証に失敗しました: {}", error.text());
    } catch (...) {
        // text() could not allocate: still say that the configuration was refused.
        vartel::log::write(vartel::log::Level::error, log_target,
                           "公開プラグイン設定の検証に失敗しました");
    }
}

} // namespace quorvane
