#pragma once
// The plug-in state document the host keeps in its project: every parameter's value and the
// device's project-state properties as raw bytes.
//
//   {"format_version":1,"params":[{"param_id":1,"value":0.5}],
//    "custom_properties":{"quorvane.state-meta":[123,125]}}
//
// The writer emits exactly that compact form. The reader also accepts members in any order,
// unknown members (ignored), and the array forms [format_version, params, custom_properties]
// and [param_id, value]; its failures are the texts of a strict JSON reader and name the line
// and column (bytes, 1-based) where reading stopped, for example
// "missing field `custom_properties` at line 1 column 32".
//
// Values are written in their shortest round-trip form and read with correct rounding, so a
// saved value loads back bit for bit (-0.0 included). A value that is not finite cannot be
// written as JSON: the writer refuses it rather than produce a document that cannot load.
//
// [any-thread] Pure functions; no shared state.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vartel::clavo_device_adapter {

inline constexpr std::uint32_t k_plugin_state_format_version = 1;

struct SerializedParamValue {
    std::uint32_t param_id = 0;
    double value = 0.0; // normalised 0..1 as the device reported it

    friend bool operator==(const SerializedParamValue&, const SerializedParamValue&) = default;
};

struct SerializedPluginState {
    std::uint32_t format_version = k_plugin_state_format_version;
    std::vector<SerializedParamValue> params; // in the device's list order at save time
    // Key -> the property's bytes. A key given twice in a document keeps its later bytes.
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> custom_properties;

    friend bool operator==(const SerializedPluginState&, const SerializedPluginState&) = default;
};

// The compact document. Fails for a value that is not finite ("parameter 3 has a value that
// is not finite: nan") and for a property key that is not valid UTF-8.
std::expected<std::string, std::string>
write_serialized_plugin_state(const SerializedPluginState& state);

// Reads one whole document; only JSON white space may follow it.
std::expected<SerializedPluginState, std::string>
parse_serialized_plugin_state(std::string_view text);

// Formats a double the way the writer does: shortest round-trip digits, always with a
// fraction or an exponent ("1.0", "0.5", "1e-7", "-0.0"). Precondition: finite.
std::string format_json_double(double value);

} // namespace vartel::clavo_device_adapter
