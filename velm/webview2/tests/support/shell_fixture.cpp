/*
 * Gives each test a real Win32 parent window and a fake WebView2 runtime, and checks teardown
 * against that runtime's counters. The window procedure tallies messages in one map keyed by
 * window handle, which count() reads and the parent's destructor clears. Views are built as
 * children of that parent; at the end a view is dropped, the runtime is run until idle, and only
 * then are leftovers looked for.
 */
#include "support/shell_fixture.hpp"

#include <map>

namespace velm::webview2::testing_support {

namespace {

constexpr wchar_t k_parent_class[] = L"velm_webview2_test_parent";

std::map<HWND, std::map<UINT, int>>& message_counts() {
    static std::map<HWND, std::map<UINT, int>> counts;
    return counts;
}

LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    ++message_counts()[window][message];
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_parent_class() {
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &parent_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = k_parent_class;
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

} // namespace

ParentWindowFixture::ParentWindowFixture() {
    register_parent_class();
    window_ = CreateWindowExW(0, k_parent_class, L"host", WS_OVERLAPPEDWINDOW, 40, 40, 800, 600,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window_, nullptr) << "CreateWindowExW failed: " << GetLastError()
                                << " (window tests need a display; run them under Xvfb)";
}

ParentWindowFixture::~ParentWindowFixture() {
    if (window_ != nullptr) {
        // Destroying comes before erasing because it sends the window more messages, and
        // operator[] in parent_proc would recreate an erased entry. A later window that got the
        // same handle value would then start with old counts.
        DestroyWindow(window_);
        message_counts().erase(window_);
    }
}

int ParentWindowFixture::count(UINT message) const {
    const auto window = message_counts().find(window_);
    if (window == message_counts().end()) {
        return 0;
    }
    const auto found = window->second.find(message);
    return found == window->second.end() ? 0 : found->second;
}

ShellTest::ShellTest()
    : runtime_(std::make_unique<webview2_fake::TestRuntime>()) {}

std::expected<ShellWebView, ShellError> ShellTest::build(WebViewBuilder builder) {
    return build_as_child(std::move(builder), ParentWindow::win32(parent_.handle()));
}

RECT ShellTest::container_rect(const ShellWebView& view) const {
    RECT rect{};
    GetWindowRect(view.container(), &rect);
    // GetWindowRect answers in screen coordinates. The RECT is converted as its two corner points,
    // hence the count of 2.
    MapWindowPoints(HWND_DESKTOP, parent_.handle(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void ShellTest::expect_clean_teardown(std::optional<ShellWebView>& view) {
    // The handle is saved first, since the view that supplies it is gone after reset().
    HWND container = view ? view->container() : nullptr;
    view.reset();
    runtime_->run_until_idle();
    if (container != nullptr) {
        EXPECT_FALSE(IsWindow(container));
    }
    EXPECT_EQ(runtime_->live_objects(), 0);
    EXPECT_EQ(runtime_->off_thread_calls(), 0);
}

std::int32_t error_code(const ShellError& error) {
    const ComError* com = error.com_error();
    return com == nullptr ? 0 : com->code;
}

} // namespace velm::webview2::testing_support
