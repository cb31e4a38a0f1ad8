#pragma once
// Small utilities of the shell: the runtime version, the container window's class name, the
// DPI of a window and lookups of optional system functions.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

#include "velm_webview2/shell_error.hpp"

namespace velm::webview2 {

// [any-thread] The installed WebView2 runtime's version ("" when it reports none), or
// WebView2Error (ERROR_MOD_NOT_FOUND when the loader library is missing).
std::expected<std::string, ShellError> webview_runtime_version();

// [any-thread] "VELM_WEBVIEW_" + `unique_time_suffix()`, NUL-terminated; made once per
// process.
const std::wstring& container_class_name();

// [any-thread] Milliseconds since 1970-01-01 00:00 UTC in base 36.
std::string unique_time_suffix();

// [main-thread] The window's DPI: GetDpiForWindow, else the monitor's effective DPI, else the
// screen's when the process is DPI aware; 96 when nothing answers.
std::uint32_t hwnd_dpi(HWND window);

// [any-thread] `LoadLibraryW(library)` and `GetProcAddress(name)`; null when either fails.
FARPROC load_system_function(const wchar_t* library, const char* name) noexcept;

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// [any-thread] The running Windows, from RtlGetVersion.
WindowsVersion windows_version() noexcept;

} // namespace velm::webview2
