/*
 * Translates parameters between normalized values in 0..1, display text and the values the
 * ParameterBlock stores. Each operation looks up the parameter's row of facts and branches on its
 * kind, so formatting, parsing and accepting agree on one scale. Text from a user becomes a number
 * in parse_parameter_text; every write then goes through accepted_parameter_value before it
 * reaches the block. Unknown ids and unusable input come back as INVALID_ARGUMENT errors.
 */
#include "quorvane_core_device/parameters.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "quorvane_core_device/text_utils.hpp"
#include "vartel_utils/ascii.hpp"

namespace quorvane {
namespace {

using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;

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
    // NaN fails equality with itself. It has to leave here, because neither clamp would catch it
    // and converting NaN to an integer is undefined.
    if (!(a == a)) {
        return 0;
    }
    // The steps are centred on 0, 1/3, 2/3 and 1: 0.16 gives 0.48 and index 0, 0.17 gives 0.51 and
    // index 1, and 0.5 gives 1.5, which rounds up to index 2.
    const double k = std::round(3.0 * clamp01(a));
    return static_cast<std::size_t>(std::clamp(k, 0.0, 3.0));
}

std::string format_db(double db) {
    return fmt::format("{:.1f} dB", db);
}

} // namespace

// Ids come in table order; the standard edition leaves out the rows not marked in_standard.
std::vector<std::uint32_t> listed_parameter_ids(bool is_pro) {
    std::vector<std::uint32_t> ids;
    for (const ParameterFacts& facts : parameter_table) {
        if (is_pro || facts.in_standard) {
            ids.push_back(static_cast<std::uint32_t>(facts.id));
        }
    }
    return ids;
}

std::string_view parameter_name(std::uint32_t id) noexcept {
    const ParameterFacts* facts = find_parameter(id);
    return facts != nullptr ? facts->name : std::string_view{};
}

// An unknown id gives 0.0, which cannot be told from a real default of 0.0.
double parameter_default_normalized(std::uint32_t id) noexcept {
    const ParameterFacts* facts = find_parameter(id);
    return facts != nullptr ? facts->default_normalized : 0.0;
}

std::expected<std::string, DeviceError> format_parameter_value(std::uint32_t id, double value) {
    const ParameterFacts* facts = find_parameter(id);
    if (facts == nullptr) {
        return std::unexpected(unknown_id(id));
    }
    const double a = clamp01(value);
    switch (facts->kind) {
    case ParamKind::decibels:
        // Adding the offset (zero for Saturation) also turns a negative zero into zero.
        return format_db(facts->line.scale * a + facts->line.offset);
    case ParamKind::percent:
        return fmt::format("{:.0f} %", 100.0 * a);
    case ParamKind::curve:
        return std::string(curve_labels[curve_index(a)]);
    case ParamKind::toggle:
        // Tests the raw value; a NaN fails the comparison and reads "Off".
        return std::string(value >= 0.5 ? "On" : "Off");
    }
    return std::unexpected(unknown_id(id));
}

// Case and surrounding whitespace are ignored, so " ON " gives 1.0. The error quotes the text as
// it was received.
std::expected<double, DeviceError> parse_on_off(std::string_view text, std::string_view name) {
    const std::string word = vartel::to_ascii_lower(trim_unicode_whitespace(text));
    if (word == "0" || word == "off" || word == "false") {
        return 0.0;
    }
    if (word == "1" || word == "on" || word == "true") {
        return 1.0;
    }
    return std::unexpected(invalid(fmt::format("Invalid {} choice: {}", name, text)));
}

std::expected<double, DeviceError> parse_parameter_text(std::uint32_t id, std::string_view text) {
    const ParameterFacts* facts = find_parameter(id);
    if (facts == nullptr) {
        return std::unexpected(unknown_id(id));
    }
    std::string_view trimmed = trim_unicode_whitespace(text);
    switch (facts->kind) {
    case ParamKind::decibels: {
        // The unit is optional and case-sensitive. The second trim removes the space before it, so
        // "-6 dB", "-6dB" and "-6" all leave "-6".
        if (trimmed.ends_with("dB")) {
            trimmed = trim_unicode_whitespace(trimmed.substr(0, trimmed.size() - 2));
        }
        const auto number = parse_decimal_number(trimmed);
        // A text that names no number ("nan") must never become a stored value.
        if (!number || std::isnan(*number)) {
            return std::unexpected(invalid(fmt::format("Invalid {} dB value", facts->name)));
        }
        // Inverts the line used for display. With a scale of 24 and an offset of -24, for example,
        // -6 gives 18 / 24 = 0.75. Numbers beyond the range are clamped, not refused.
        return clamp01((*number - facts->line.offset) / facts->line.scale);
    }
    case ParamKind::percent: {
        if (trimmed.ends_with("%")) {
            trimmed = trim_unicode_whitespace(trimmed.substr(0, trimmed.size() - 1));
        }
        const auto number = parse_decimal_number(trimmed);
        if (!number || std::isnan(*number)) {
            return std::unexpected(invalid(fmt::format("Invalid {} percent value", facts->name)));
        }
        // "25 %" gives 0.25, and "150 %" is clamped to 1.0.
        return clamp01(*number / 100.0);
    }
    case ParamKind::curve:
        for (std::size_t k = 0; k < curve_labels.size(); ++k) {
            if (vartel::equals_ascii_case_insensitive(trimmed, curve_labels[k])) {
                // Label k maps to k / 3, the centre of its step, so curve_index gives k back.
                return static_cast<double>(k) / 3.0;
            }
        }
        return std::unexpected(invalid(fmt::format("Unknown {} value: {}", facts->name, trimmed)));
    case ParamKind::toggle:
        return parse_on_off(text, facts->name);
    }
    return std::unexpected(unknown_id(id));
}

// Decides what may be stored. The order matters: NaN is refused before the pin is looked at, so it
// is an error even for a pinned parameter.
std::expected<double, DeviceError> accepted_parameter_value(std::uint32_t id, double value,
                                                            bool is_pro) {
    const ParameterFacts* facts = find_parameter(id);
    if (facts == nullptr) {
        return std::unexpected(unknown_id(id));
    }
    if (std::isnan(value)) {
        return std::unexpected(invalid(fmt::format("Invalid {} value: not a number", facts->name)));
    }
    // In the standard edition a pinned parameter ignores the requested value, yet the call
    // succeeds with the pin.
    if (!is_pro && facts->standard_pin) {
        return *facts->standard_pin;
    }
    switch (facts->kind) {
    case ParamKind::curve:
        // Snaps to the nearest step, so 0.5 is stored as 2/3 and the stored value matches the
        // label shown for it.
        return static_cast<double>(curve_index(value)) / 3.0;
    case ParamKind::toggle:
        return value >= 0.5 ? 1.0 : 0.0;
    case ParamKind::decibels:
    case ParamKind::percent:
        break;
    }
    return clamp01(value);
}

// A refused value leaves the block untouched.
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
    // Only the id range is checked, not the edition, so a parameter the standard edition does not
    // list can still be read.
    if (id < first_param_id || id > last_param_id) {
        return std::unexpected(unknown_id(id));
    }
    return block.load(id);
}

std::vector<ParameterInfo> list_parameter_info(bool is_pro) {
    std::vector<ParameterInfo> infos;
    for (std::uint32_t id : listed_parameter_ids(is_pro)) {
        // The ids come from the parameter table itself, which is why this lookup and the formatted
        // texts below are dereferenced without a check.
        const ParameterFacts& facts = *find_parameter(id);
        ParameterInfo info;
        info.name = std::string(facts.name);
        info.id = id;
        info.is_bypass = facts.id == ParamId::bypass;
        const double def = facts.default_normalized;
        info.default_text = *format_parameter_value(id, def);
        if (facts.kind == ParamKind::curve) {
            info.kind = ChoiceKind{{curve_labels.begin(), curve_labels.end()}};
        } else if (facts.kind == ParamKind::toggle) {
            info.kind = ChoiceKind{{"Off", "On"}};
        } else {
            // The end texts come from the same formatter as live values, so both are written
            // alike.
            info.kind = ContinuousKind{*format_parameter_value(id, 0.0),
                                       *format_parameter_value(id, 1.0), std::nullopt, def};
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

} // namespace quorvane
