/*
 * Adapts an owned shell view to the `BridgeWebView` interface by passing each call on and turning
 * a shell error into its display text, so the bridge's callers handle plain strings and not the
 * shell's error type.
 */
#pragma once
// The shell's web view as the bridge uses it.

#include "velm_webview2/shell_webview.hpp"
#include "vexa_command/bridge_web_view.hpp"

namespace vexa {

class ShellBridgeView final : public BridgeWebView {
public:
    explicit ShellBridgeView(velm::webview2::ShellWebView view) noexcept
        : view_(std::move(view)) {}

    std::expected<void, std::string> evaluate_script(std::string_view script) override {
        return text_of(view_.evaluate_script(script));
    }
    std::expected<void, std::string> set_bounds(const ViewBounds& bounds) override {
        // Position and size are passed as logical units, so no scaling is done here.
        return text_of(view_.set_bounds(
            velm::webview2::ViewRect{velm::webview2::LogicalPosition{bounds.x, bounds.y},
                                     velm::webview2::LogicalSize{bounds.width, bounds.height}}));
    }
    std::expected<void, std::string> focus_parent() override {
        return text_of(view_.focus_parent());
    }

private:
    static std::expected<void, std::string>
    text_of(std::expected<void, velm::webview2::ShellError> result) {
        if (!result) {
            return std::unexpected(result.error().display());
        }
        return {};
    }

    velm::webview2::ShellWebView view_;
};

} // namespace vexa
