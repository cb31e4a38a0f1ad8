#pragma once
// The device's project-state properties: the schema metadata, the oversampling settings and
// the active preset, each a small JSON document stored by key in the host's state blob.
// [main-thread]

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core_device_interface/device_error.hpp"
#include "device_contract/state_maps.hpp"
#include "quorvane_core_device/active_preset.hpp"
#include "quorvane_core_device/parameter_block.hpp"

namespace quorvane {

using core_device_interface::DeviceError;

inline constexpr std::string_view state_meta_key = "quorvane.state-meta";
inline constexpr std::string_view oversampling_state_key = "quorvane.oversampling";
inline constexpr std::string_view active_preset_state_key = "quorvane.active-preset";
inline constexpr std::uint32_t device_schema_version = 1;

// What a state property writes into and reads from.
struct StateTarget {
    ParameterBlock& block;
    bool is_pro;
    ActivePreset& preset;
};

// The three keys, in the order the host's state stores them.
std::vector<std::string> custom_property_keys();

// The property's JSON bytes, built from the live values.
std::expected<std::string, DeviceError> save_custom_property(const StateTarget& target,
                                                             std::string_view key);

// Restores a whole state: with metadata, the named parameters, then the oversampling settings
// and the active preset that are present; without metadata, every default. Every record is
// checked before anything is stored: a refused state answers its first fault and leaves the
// device unchanged. Nobody is notified.
std::expected<void, DeviceError> restore_state(const StateTarget& target,
                                               const ParameterValuesByName& names,
                                               const CustomProperties& properties);

} // namespace quorvane
