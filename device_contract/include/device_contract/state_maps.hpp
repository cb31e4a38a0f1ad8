#pragma once
// The two maps a device's state travels in between the host's state blob and the device:
// parameter values by parameter name, and custom properties (JSON texts) by key.

#include <map>
#include <string>

namespace quorvane {

using ParameterValuesByName = std::map<std::string, double, std::less<>>;
using CustomProperties = std::map<std::string, std::string, std::less<>>;

} // namespace quorvane
