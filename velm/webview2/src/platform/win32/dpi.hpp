#pragma once
// The DPI query behind `hwnd_dpi`, over the two optional system functions it may use, so that
// each fallback can be exercised where the system has both.

#include <windows.h>

#include <cstdint>

namespace velm::webview2::win32 {

struct DpiFunctions {
    UINT(WINAPI* for_window)(HWND) = nullptr;                            // user32 GetDpiForWindow
    HRESULT(WINAPI* for_monitor)(HMONITOR, int, UINT*, UINT*) = nullptr; // shcore GetDpiForMonitor
};

// The functions this system has, looked up once per process.
const DpiFunctions& system_dpi_functions();

std::uint32_t dpi_of(HWND window, const DpiFunctions& functions);

} // namespace velm::webview2::win32
