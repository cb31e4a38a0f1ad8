#pragma once
// Platform leaf: reading one environment variable.

#include <optional>
#include <string>

namespace quorvane::platform {

// The variable's value in UTF-8 (on Windows read as UTF-16 from the process environment), or
// none when it is not set.
std::optional<std::string> read_environment_variable(const char* name);

} // namespace quorvane::platform
