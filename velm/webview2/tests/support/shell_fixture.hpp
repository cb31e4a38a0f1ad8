#pragma once
// What the shell's window tests share: a real top-level parent window, the fake runtime, and
// a build helper. Windows need a display under Wine (the test script runs Xvfb).

#include <gtest/gtest.h>

#include <windows.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "velm_webview2/shell_webview.hpp"
#include "webview2_fake/test_runtime.hpp"

namespace velm::webview2::testing_support {

// A top-level window that counts the messages it gets.
class ParentWindowFixture {
public:
    ParentWindowFixture();
    ~ParentWindowFixture();
    ParentWindowFixture(const ParentWindowFixture&) = delete;
    ParentWindowFixture& operator=(const ParentWindowFixture&) = delete;

    [[nodiscard]] HWND handle() const noexcept { return window_; }
    // How often `message` reached the window since creation.
    [[nodiscard]] int count(UINT message) const;

private:
    HWND window_ = nullptr;
};

class ShellTest : public testing::Test {
protected:
    ShellTest();

    // Builds a view in the parent window.
    std::expected<ShellWebView, ShellError> build(WebViewBuilder builder);
    // A builder without a web context.
    static WebViewBuilder builder() { return WebViewBuilder(nullptr); }

    // The container's rectangle in the parent's client coordinates.
    RECT container_rect(const ShellWebView& view) const;

    // Drops `view` and checks that the runtime holds no object and saw no off-thread call.
    void expect_clean_teardown(std::optional<ShellWebView>& view);

    std::unique_ptr<webview2_fake::TestRuntime> runtime_;
    ParentWindowFixture parent_;
};

// A WebView2Error's HRESULT (0 for other errors).
std::int32_t error_code(const ShellError& error);

} // namespace velm::webview2::testing_support
