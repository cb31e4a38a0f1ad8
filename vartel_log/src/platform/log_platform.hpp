#pragma once
// What the logger needs of the operating system. One implementation per platform, chosen by
// CMake (platform/win32, platform/posix); LogFile's members live there too.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vartel_log/log_setup.hpp"

namespace vartel::log::platform {

// All bytes to the current standard error (looked up at every call, so a handle the host
// closed or replaced is noticed). Interrupted and short writes are retried.
std::error_code write_stderr(std::string_view bytes) noexcept;

// Whether standard error is a terminal that shows ANSI colour codes.
bool stderr_supports_colour() noexcept;

LocalTime local_time_now() noexcept;

// The variable's value as UTF-8 text; none when unset or not valid Unicode.
std::optional<std::string> environment_text(const char* name);
// The variable's value as a path when it is set at all (whatever it holds).
std::optional<std::filesystem::path> environment_path(const char* name);

// UTF-8 text to a path and back. The lossy form replaces what cannot be represented with
// U+FFFD; the strict one answers none instead.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8_lossy(const std::filesystem::path& path);
std::optional<std::string> path_to_utf8_strict(const std::filesystem::path& path);

} // namespace vartel::log::platform
