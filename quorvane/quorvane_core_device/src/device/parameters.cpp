#include "quorvane_core_device/parameters.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "quorvane_core_device/text_utils.hpp"

namespace quorvane {
namespace {

using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;

constexpr std::array<std::string_view, 4> curve_labels = {"Hard Clip", "Soft Knee", "Curve",
                                                          "Linear Slope"};

// A dB parameter's display line: dB = scale * a + offset.
struct DbMapping {
    std::uint32_t id;
    double scale;
    double offset;
    std::string_view invalid_text;
};

constexpr std::array<DbMapping, 5> db_mappings = {{
    {1, 48.0, -12.0, "Invalid Input Gain dB value"},
    {2, 48.0, -36.0, "Invalid Output Gain dB value"},
    {4, 12.0, 0.0, "Invalid Saturation dB value"},
    {5, 24.0, -24.0, "Invalid Threshold dB value"},
    {6, 12.0, -12.0, "Invalid Ceiling dB value"},
}};

const DbMapping* db_mapping(std::uint32_t id) noexcept {
    for (const auto& m : db_mappings) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

// Clamps to 0..1; a NaN passes through (callers decide what it means).
double clamp01(double v) noexcept {
    if (v < 0.0) {
        return 0.0;
    }
    if (v > 1.0) {
        return 1.0;
    }
    return v;
}

DeviceError unknown_id(std::uint32_t id) {
    return new_device_error(fmt::format("Unknown parameter id: {}", id),
                            DeviceErrorCode::INVALID_ARGUMENT);
}

DeviceError invalid(std::string message) {
    return new_device_error(std::move(message), DeviceErrorCode::INVALID_ARGUMENT);
}

// round(3a) with halves away from zero, clamped to 0..3. A NaN gives 0 ("Hard Clip").
std::size_t curve_index(double a) noexcept {
    if (!(a == a)) {
        return 0;
    }
    const double k = std::round(3.0 * clamp01(a));
    return static_cast<std::size_t>(std::clamp(k, 0.0, 3.0));
}

std::string format_db(double db) {
    return fmt::format("{:.1f} dB", db);
}

} // namespace

std::vector<std::uint32_t> listed_parameter_ids(bool is_pro) {
    if (is_pro) {
        return {1, 2, 9, 6, 7, 8, 3, 4, 5};
    }
    return {1, 2, 9, 7, 4, 5};
}

std::string_view parameter_name(std::uint32_t id) noexcept {
    constexpr std::array<std::string_view, 10> names = {
        "",        "Input Gain", "Output Gain",     "Type",  "Saturation", "Threshold",
        "Ceiling", "Dry/Wet",    "Ceiling Enabled", "Bypass"};
    return id < names.size() ? names[id] : std::string_view{};
}

double parameter_default_normalized(std::uint32_t id) noexcept {
    switch (id) {
    case 1:
        return 0.25;
    case 2:
        return 0.75;
    case 3:
        return 1.0 / 3.0;
    case 4:
        return 0.0;
    case 5:
        return 0.875;
    case 6:
        return ceiling_default_normalized;
    case 7:
        return 1.0;
    default:
        return 0.0;
    }
}

std::expected<std::string, DeviceError> format_parameter_value(std::uint32_t id, double value) {
    const double a = clamp01(value);
    if (const DbMapping* m = db_mapping(id)) {
        // Adding the offset (zero for Saturation) also turns a negative zero into zero.
        return format_db(m->scale * a + m->offset);
    }
    switch (id) {
    case 7:
        return fmt::format("{:.0f} %", 100.0 * a);
    case 3:
        return std::string(curve_labels[curve_index(a)]);
    case 8:
    case 9:
        return std::string(value >= 0.5 ? "On" : "Off");
    default:
        return std::unexpected(unknown_id(id));
    }
}

std::expected<double, DeviceError> parse_on_off(std::string_view text, std::string_view name) {
    const std::string word = to_ascii_lower(trim_unicode_whitespace(text));
    if (word == "0" || word == "off" || word == "false") {
        return 0.0;
    }
    if (word == "1" || word == "on" || word == "true") {
        return 1.0;
    }
    return std::unexpected(invalid(fmt::format("Invalid {} choice: {}", name, text)));
}

std::expected<double, DeviceError> parse_parameter_text(std::uint32_t id, std::string_view text) {
    std::string_view trimmed = trim_unicode_whitespace(text);
    if (const DbMapping* m = db_mapping(id)) {
        if (trimmed.ends_with("dB")) {
            trimmed = trim_unicode_whitespace(trimmed.substr(0, trimmed.size() - 2));
        }
        const auto number = parse_decimal_number(trimmed);
        // A text that names no number ("nan") must never become a stored value.
        if (!number || std::isnan(*number)) {
            return std::unexpected(invalid(std::string(m->invalid_text)));
        }
        return clamp01((*number - m->offset) / m->scale);
    }
    switch (id) {
    case 7: {
        if (trimmed.ends_with("%")) {
            trimmed = trim_unicode_whitespace(trimmed.substr(0, trimmed.size() - 1));
        }
        const auto number = parse_decimal_number(trimmed);
        if (!number || std::isnan(*number)) {
            return std::unexpected(invalid("Invalid Dry/Wet percent value"));
        }
        return clamp01(*number / 100.0);
    }
    case 3:
        for (std::size_t k = 0; k < curve_labels.size(); ++k) {
            if (equals_ascii_case_insensitive(trimmed, curve_labels[k])) {
                return static_cast<double>(k) / 3.0;
            }
        }
        return std::unexpected(invalid(fmt::format("Unknown Type value: {}", trimmed)));
    case 8:
    case 9:
        return parse_on_off(text, parameter_name(id));
    default:
        return std::unexpected(unknown_id(id));
    }
}

std::expected<double, DeviceError> accepted_parameter_value(std::uint32_t id, double value,
                                                            bool is_pro) {
    if (id < first_param_id || id > last_param_id) {
        return std::unexpected(unknown_id(id));
    }
    if (std::isnan(value)) {
        return std::unexpected(
            invalid(fmt::format("Invalid {} value: not a number", parameter_name(id))));
    }
    switch (id) {
    case 3:
        return is_pro ? static_cast<double>(curve_index(value)) / 3.0 : 1.0 / 3.0;
    case 8:
        return (is_pro && value >= 0.5) ? 1.0 : 0.0;
    case 9:
        return value >= 0.5 ? 1.0 : 0.0;
    default:
        return clamp01(value);
    }
}

std::expected<void, DeviceError> set_parameter_base_value(ParameterBlock& block, bool is_pro,
                                                          std::uint32_t id, double value) {
    auto accepted = accepted_parameter_value(id, value, is_pro);
    if (!accepted) {
        return std::unexpected(std::move(accepted.error()));
    }
    block.store(id, *accepted);
    return {};
}

std::expected<double, DeviceError> get_parameter_base_value(const ParameterBlock& block,
                                                            std::uint32_t id) {
    if (id < first_param_id || id > last_param_id) {
        return std::unexpected(unknown_id(id));
    }
    return block.load(id);
}

std::vector<ParameterInfo> list_parameter_info(bool is_pro) {
    std::vector<ParameterInfo> infos;
    for (std::uint32_t id : listed_parameter_ids(is_pro)) {
        ParameterInfo info;
        info.name = std::string(parameter_name(id));
        info.id = id;
        info.is_bypass = id == 9;
        const double def = parameter_default_normalized(id);
        info.default_text = *format_parameter_value(id, def);
        if (id == 3) {
            info.kind = ChoiceKind{{curve_labels.begin(), curve_labels.end()}};
        } else if (id == 8 || id == 9) {
            info.kind = ChoiceKind{{"Off", "On"}};
        } else {
            info.kind = ContinuousKind{*format_parameter_value(id, 0.0),
                                       *format_parameter_value(id, 1.0), std::nullopt, def};
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

} // namespace quorvane
