// The DPI query and its fallbacks, with stand-ins for the two optional system functions.

#include <gtest/gtest.h>

#include "platform/win32/dpi.hpp"
#include "velm_webview2/geometry.hpp"
#include "velm_webview2/utilities.hpp"

namespace velm::webview2 {
namespace {

UINT WINAPI window_zero(HWND) {
    return 0;
}
UINT WINAPI window_144(HWND) {
    return 144;
}
HRESULT WINAPI monitor_120(HMONITOR, int kind, UINT* x, UINT* y) {
    if (kind != 0) { // effective DPI only
        return E_INVALIDARG;
    }
    *x = 120;
    *y = 121;
    return S_OK;
}
HRESULT WINAPI monitor_fails(HMONITOR, int, UINT*, UINT*) {
    return E_FAIL;
}

TEST(DpiTest, EachFallbackInTurn) {
    struct Case {
        const char* name;
        win32::DpiFunctions functions;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"window answers 0", {&window_zero, &monitor_120}, 96},
        {"window answers", {&window_144, &monitor_120}, 144},
        {"monitor's horizontal dpi", {nullptr, &monitor_120}, 120},
        {"monitor fails", {nullptr, &monitor_fails}, 96},
        // Neither function: the screen's DPI only for a DPI-aware process, which this is not.
        {"device context", {nullptr, nullptr}, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(win32::dpi_of(GetDesktopWindow(), c.functions), c.expected);
    }
    EXPECT_EQ(scale_factor(96), 1.0);
    EXPECT_EQ(scale_factor(120), 1.25);
    EXPECT_EQ(scale_factor(144), 1.5);
    EXPECT_GE(hwnd_dpi(GetDesktopWindow()), 96u);
}

} // namespace
} // namespace velm::webview2
