#pragma once
// The full path of the current process's executable, as UTF-8 with unrepresentable
// characters replaced by U+FFFD; empty when the system does not give it.

#include <string>

namespace vartel::clavo_device_adapter::detail {

std::string host_executable_path();

} // namespace vartel::clavo_device_adapter::detail
