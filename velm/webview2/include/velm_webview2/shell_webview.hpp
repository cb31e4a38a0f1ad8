#pragma once
// The web-view shell: one WebView2 view inside a child "container" window of a parent.
//
// `build_as_child` makes the container, the WebView2 environment and controller, configures
// the view, starts the first navigation and places the container. Each asynchronous creation
// step is awaited on the spot by dispatching the thread's whole message queue, so host
// windows, timers and run-loop closures go on during the build, and the function returns only
// when the view exists or has failed.
//
// [main-thread] Everything here runs on the thread that owns the parent window (the host's
// main thread); WebView2 events arrive on it. Protocol responders may be called from any
// thread: they move back to this thread through the container's message queue.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "velm_webview2/geometry.hpp"
#include "velm_webview2/shell_error.hpp"
#include "velm_webview2/webview_builder.hpp"

namespace velm::webview2 {

// The window a view is built in, as the host hands it over.
struct ParentWindow {
    enum class Kind : std::uint8_t { Win32, Other };
    Kind kind = Kind::Win32;
    HWND handle = nullptr; // Win32 only; null: the handle is not available

    static ParentWindow win32(HWND window) noexcept { return {Kind::Win32, window}; }
};

class ShellWebView {
public:
    struct State; // the view's COM objects and windows (internal)

    explicit ShellWebView(std::unique_ptr<State> state) noexcept;
    ShellWebView(ShellWebView&&) noexcept;
    ShellWebView& operator=(ShellWebView&&) noexcept;
    ShellWebView(const ShellWebView&) = delete;
    ShellWebView& operator=(const ShellWebView&) = delete;
    // Tears the view down: the controller closed, the container destroyed, responses that
    // were posted but never ran released, every COM reference given back. Never fails.
    ~ShellWebView();

    // The builder's id, else the container handle in signed decimal.
    [[nodiscard]] const std::string& id() const noexcept;
    [[nodiscard]] HWND container() const noexcept;
    [[nodiscard]] HWND parent() const noexcept;

    // Places the container in the parent (logical values at the container's DPI) and makes
    // the view fill it.
    std::expected<void, ShellError> set_bounds(const ViewRect& rect);

    // Gives the keyboard focus back to the parent window.
    std::expected<void, ShellError> focus_parent();

    // Runs `script` in the page without waiting for it. With a callback, the callback gets the
    // result as JSON text once the script has run.
    std::expected<void, ShellError>
    evaluate_script(std::string_view script,
                    std::move_only_function<void(std::string result_json)> callback = {});

private:
    std::unique_ptr<State> state_;
};

// Builds a view as a child of `parent`, consuming `builder`. A recorded builder error is
// returned before anything is made; any later failure releases what was made so far.
std::expected<ShellWebView, ShellError> build_as_child(WebViewBuilder builder, ParentWindow parent);

} // namespace velm::webview2
