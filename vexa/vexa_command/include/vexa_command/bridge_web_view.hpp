#pragma once
// What the bridge needs of one web view. The web-view shell implements it over its view; tests
// use a double. Errors are the shell error's display text.
//
// [view-thread] Every operation runs on the thread that built the view; `WebviewRef` makes
// sure of it. Destroying the object closes the view (its controller closed, its container
// window destroyed).

#include <expected>
#include <string>
#include <string_view>

namespace vexa {

// Position and size in logical units (device-independent pixels) in the parent's client area.
struct ViewBounds {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

class BridgeWebView {
public:
    virtual ~BridgeWebView() = default;

    // Runs `script` in the page without waiting for its result.
    virtual std::expected<void, std::string> evaluate_script(std::string_view script) = 0;
    virtual std::expected<void, std::string> set_bounds(const ViewBounds& bounds) = 0;
    // Gives the keyboard focus to the window the view was built in.
    virtual std::expected<void, std::string> focus_parent() = 0;
};

} // namespace vexa
