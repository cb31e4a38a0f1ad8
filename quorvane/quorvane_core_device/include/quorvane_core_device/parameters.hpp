#pragma once
// The nine parameters: their table, the descriptions handed to the adapter, the acceptance
// rules for stored values, and the conversions between normalised values and texts.
//
// Values cross every interface normalised to 0..1; the units and texts live here. Formatting
// and parsing depend on nothing but their arguments and may run on any thread; the
// acceptance rules write the shared parameter block and run on the main thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_device_interface/device_error.hpp"
#include "device_contract/parameter_info.hpp"
#include "quorvane_core_device/parameter_block.hpp"

namespace quorvane {

using core_device_interface::DeviceError;

// The default of "Ceiling": the double nearest to 119/120 (-0.1 dB).
inline constexpr double ceiling_default_normalized = 119.0 / 120.0;

// The ids an edition lists, in its order.
std::vector<std::uint32_t> listed_parameter_ids(bool is_pro);

// The descriptions of an edition, built afresh.
std::vector<ParameterInfo> list_parameter_info(bool is_pro);

// The parameter's name, or empty for an id outside 1..9.
std::string_view parameter_name(std::uint32_t id) noexcept;

// The table's default normalised value of an id (0.0 for an unknown id).
double parameter_default_normalized(std::uint32_t id) noexcept;

// [any thread] The display text of a normalised value.
std::expected<std::string, DeviceError> format_parameter_value(std::uint32_t id, double value);

// [any thread] The normalised value a text stands for; not yet passed through the acceptance
// rules. A text that stands for no number ("nan") is refused like any other bad text.
std::expected<double, DeviceError> parse_parameter_text(std::uint32_t id, std::string_view text);

// "0"/"off"/"false" give 0.0 and "1"/"on"/"true" 1.0, after trimming and ignoring ASCII case.
std::expected<double, DeviceError> parse_on_off(std::string_view text, std::string_view name);

// The value the acceptance rules store for (id, value) in an edition: continuous values are
// clamped, "Type" quantised to thirds (pinned to "Soft Knee" in the standard edition), the
// switches snapped at 0.5 ("Ceiling Enabled" pinned to "Off" in the standard edition).
// Refuses an unknown id, and a value that is not a number.
std::expected<double, DeviceError> accepted_parameter_value(std::uint32_t id, double value,
                                                            bool is_pro);

// [main-thread] Stores an accepted value into the block.
std::expected<void, DeviceError> set_parameter_base_value(ParameterBlock& block, bool is_pro,
                                                          std::uint32_t id, double value);

// [any thread] The stored value of an id.
std::expected<double, DeviceError> get_parameter_base_value(const ParameterBlock& block,
                                                            std::uint32_t id);

// The device's read model: the same formatting as the device's own texts.
class DeviceParameterReadModel final : public ParameterReadModel {
public:
    // [any thread]
    std::expected<std::string, DeviceError> value_to_text(std::uint32_t id,
                                                          double value) const override {
        return format_parameter_value(id, value);
    }
};

} // namespace quorvane
