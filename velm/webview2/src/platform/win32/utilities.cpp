/*
 * Answers process-wide questions about Windows: the WebView2 runtime version, the container's
 * class name, a window's DPI and the system version. Functions that not every Windows has are
 * looked up by name at run time through load_system_function, and one that is missing becomes a
 * null pointer that its user tests before falling back. The class name, the DPI function table and
 * the address of RtlGetVersion are function-local statics, so each is worked out on first use and
 * then stays the same for the process.
 */
#include "velm_webview2/utilities.hpp"

#include <chrono>

#include "platform/win32/com.hpp"
#include "platform/win32/dpi.hpp"
#include "text_rules.hpp"
#include "webview2_abi/loader.hpp"

namespace velm::webview2 {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

// The value of MDT_EFFECTIVE_DPI, as a plain int because GetDpiForMonitorFn takes one.
constexpr int k_mdt_effective_dpi = 0;

// FARPROC to the function's real type (through void*, which the compiler lets pass silently).
template <class Fn>
Fn function_cast(FARPROC address) noexcept {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}
// 96 is Windows' 100% scale, so falling back to it means no scaling.
constexpr std::uint32_t k_default_dpi = 96;

} // namespace

std::expected<std::string, ShellError> webview_runtime_version() {
    const auto loader = webview2_abi::active_loader();
    if (!loader) {
        return std::unexpected(win32::webview2_error(loader.error()));
    }
    LPWSTR version = nullptr;
    const HRESULT code = loader->get_available_browser_version(nullptr, &version);
    if (FAILED(code)) {
        return std::unexpected(win32::webview2_error(code));
    }
    return win32::take_string(version);
}

std::string unique_time_suffix() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch);
    return base36(static_cast<std::uint64_t>(millis.count()));
}

// Fixed on the first call, since a window must be created under the very name its class was
// registered with; a new suffix per call would break that.
const std::wstring& container_class_name() {
    static const std::wstring name = win32::to_wide("VELM_WEBVIEW_" + unique_time_suffix());
    return name;
}

// The module is not freed again, because unloading it would leave the returned address dangling.
FARPROC load_system_function(const wchar_t* library, const char* name) noexcept {
    const HMODULE module = LoadLibraryW(library);
    if (module == nullptr) {
        return nullptr;
    }
    return GetProcAddress(module, name);
}

std::uint32_t hwnd_dpi(HWND window) {
    return win32::dpi_of(window, win32::system_dpi_functions());
}

namespace win32 {

const DpiFunctions& system_dpi_functions() {
    static const DpiFunctions functions{
        function_cast<GetDpiForWindowFn>(load_system_function(L"user32.dll", "GetDpiForWindow")),
        function_cast<GetDpiForMonitorFn>(load_system_function(L"shcore.dll", "GetDpiForMonitor")),
    };
    return functions;
}

// Tries the window's own DPI, then its monitor's, then the device context's. A function that
// exists but fails ends in 96; the next way is not tried.
std::uint32_t dpi_of(HWND window, const DpiFunctions& functions) {
    if (functions.for_window != nullptr) {
        const UINT dpi = functions.for_window(window);
        return dpi == 0 ? k_default_dpi : dpi;
    }
    if (functions.for_monitor != nullptr) {
        const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        UINT x = 0;
        UINT y = 0;
        if (monitor != nullptr &&
            SUCCEEDED(functions.for_monitor(monitor, k_mdt_effective_dpi, &x, &y))) {
            return x;
        }
        return k_default_dpi;
    }
    const HDC context = GetDC(window);
    if (context == nullptr) {
        return k_default_dpi;
    }
    const std::uint32_t dpi = IsProcessDPIAware()
                                  ? static_cast<std::uint32_t>(GetDeviceCaps(context, LOGPIXELSX))
                                  : k_default_dpi;
    ReleaseDC(window, context); // a common DC is a shared resource of the system
    return dpi;
}

} // namespace win32

WindowsVersion windows_version() noexcept {
    static const auto rtl_get_version =
        function_cast<RtlGetVersionFn>(load_system_function(L"ntdll.dll", "RtlGetVersion"));
    // RtlGetVersion needs the size field set beforehand and returns 0 on success.
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtl_get_version == nullptr || rtl_get_version(&info) != 0) {
        return {};
    }
    return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

} // namespace velm::webview2
