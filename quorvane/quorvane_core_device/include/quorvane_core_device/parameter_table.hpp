#pragma once
// The nine parameters, declared once: id, name, kind, decibel line, default, the standard
// edition's listing and pinning, and the place in the state's restore order. The processor's
// unit maps, the device's texts and acceptance rules, the parameter block's defaults and the
// state read this table, so that a fact changes in one place.
//
// Header only and constexpr: the audio thread reads it as compile-time constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

// Parameter ids as the host and the editor see them.
enum class ParamId : std::uint32_t {
    input_gain = 1,
    output_gain = 2,
    curve_type = 3,
    saturation = 4,
    threshold = 5,
    ceiling = 6,
    dry_wet = 7,
    ceiling_enabled = 8,
    bypass = 9,
};

inline constexpr std::uint32_t first_param_id = 1;
inline constexpr std::uint32_t last_param_id = 9;

// How a value shows and what the acceptance rules do with it.
enum class ParamKind : std::uint8_t {
    decibels, // "-12.0 dB" on the decibel line; clamped to 0..1
    percent,  // "100 %"; clamped to 0..1
    curve,    // one of the four curve labels; quantised to thirds
    toggle,   // "Off" / "On"; snapped at 0.5
};

// A decibel parameter's display line: dB = scale * a + offset.
struct DecibelLine {
    double scale = 0.0;
    double offset = 0.0;
};

struct ParameterFacts {
    ParamId id;
    std::string_view name;
    ParamKind kind;
    DecibelLine line; // decibels only
    double default_normalized;
    // The standard edition lists it; and when it is pinned there, the one value it stores.
    bool in_standard;
    std::optional<double> standard_pin;
    // Its place (0 first) in the order a state's values are restored.
    std::size_t restore_position;
};

// The default of "Ceiling": the double nearest to 119/120 (-0.1 dB).
inline constexpr double ceiling_default_normalized = 119.0 / 120.0;

// The labels of "Type", in the order of its thirds.
inline constexpr std::array<std::string_view, 4> curve_labels = {"Hard Clip", "Soft Knee", "Curve",
                                                                 "Linear Slope"};

// In the professional edition's listing order; the standard edition lists those marked, in the
// same order.
inline constexpr std::array<ParameterFacts, 9> parameter_table = {{
    {ParamId::input_gain,
     "Input Gain",
     ParamKind::decibels,
     {48.0, -12.0},
     0.25,
     true,
     std::nullopt,
     0},
    {ParamId::output_gain,
     "Output Gain",
     ParamKind::decibels,
     {48.0, -36.0},
     0.75,
     true,
     std::nullopt,
     1},
    {ParamId::bypass, "Bypass", ParamKind::toggle, {}, 0.0, true, std::nullopt, 8},
    {ParamId::ceiling,
     "Ceiling",
     ParamKind::decibels,
     {12.0, -12.0},
     ceiling_default_normalized,
     false,
     std::nullopt,
     7},
    {ParamId::dry_wet, "Dry/Wet", ParamKind::percent, {}, 1.0, true, std::nullopt, 6},
    {ParamId::ceiling_enabled, "Ceiling Enabled", ParamKind::toggle, {}, 0.0, false, 0.0, 5},
    {ParamId::curve_type, "Type", ParamKind::curve, {}, 1.0 / 3.0, false, 1.0 / 3.0, 2},
    {ParamId::saturation,
     "Saturation",
     ParamKind::decibels,
     {12.0, 0.0},
     0.0,
     true,
     std::nullopt,
     3},
    {ParamId::threshold,
     "Threshold",
     ParamKind::decibels,
     {24.0, -24.0},
     0.875,
     true,
     std::nullopt,
     4},
}};

// The facts of an id, or null for an id outside 1..9.
constexpr const ParameterFacts* find_parameter(std::uint32_t id) noexcept {
    for (const ParameterFacts& facts : parameter_table) {
        if (static_cast<std::uint32_t>(facts.id) == id) {
            return &facts;
        }
    }
    return nullptr;
}

// The facts of a known id, for compile-time use.
constexpr const ParameterFacts& parameter_facts(ParamId id) noexcept {
    return *find_parameter(static_cast<std::uint32_t>(id));
}

// The ids in the state's restore order.
inline constexpr std::array<std::uint32_t, parameter_table.size()> parameter_restore_order = [] {
    std::array<std::uint32_t, parameter_table.size()> order{};
    for (const ParameterFacts& facts : parameter_table) {
        order[facts.restore_position] = static_cast<std::uint32_t>(facts.id);
    }
    return order;
}();

namespace parameter_table_checks {

constexpr bool each_id_once() {
    for (std::uint32_t id = first_param_id; id <= last_param_id; ++id) {
        std::size_t seen = 0;
        std::size_t placed = 0;
        for (const ParameterFacts& facts : parameter_table) {
            seen += static_cast<std::uint32_t>(facts.id) == id ? 1 : 0;
            placed += parameter_restore_order[facts.restore_position] ==
                              static_cast<std::uint32_t>(facts.id)
                          ? 1
                          : 0;
        }
        if (seen != 1 || placed != parameter_table.size()) {
            return false;
        }
    }
    return true;
}
static_assert(each_id_once(), "every parameter id once, and the restore order a permutation");

} // namespace parameter_table_checks

} // namespace quorvane
