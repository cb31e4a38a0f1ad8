#pragma once
// The full path of the current process's executable, as UTF-8 with unrepresentable
// characters replaced by U+FFFD; empty when the system does not give it.

#include <string>

namespace quorvane::detail {

std::string host_executable_path();

} // namespace quorvane::detail
