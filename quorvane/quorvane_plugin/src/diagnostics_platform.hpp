#pragma once
// The few system calls the diagnostics make, one file per platform.

#include <optional>
#include <string>

namespace quorvane::diagnostics_platform {

// The variable's value in UTF-8; none when it is unset or not valid Unicode.
std::optional<std::string> read_environment_variable(const char* name);

// Names the calling thread for debuggers and crash dumps; does nothing where unsupported.
void name_current_thread(const wchar_t* name) noexcept;

} // namespace quorvane::diagnostics_platform
