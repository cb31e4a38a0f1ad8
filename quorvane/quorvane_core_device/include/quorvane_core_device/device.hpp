#pragma once
// The product's device registry: the two editions behind the device contract, with the
// device's parameter table and state properties they are built on.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device_contract/device.hpp"
#include "quorvane_core_device/parameters.hpp"
#include "quorvane_core_device/state_properties.hpp"

namespace quorvane {

inline constexpr std::string_view standard_device_type = "quorvane.v1";
inline constexpr std::string_view pro_device_type = "quorvane.pro.v1";

// The registry of the two editions. `plugin_path` is the library path the host gave the entry.
std::shared_ptr<DeviceRegistry>
make_quorvane_device_registry(std::optional<std::string> plugin_path);

} // namespace quorvane
