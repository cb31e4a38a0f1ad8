#pragma once
// The error of the web-view handle's operations and of the bridge builder's steps.

#include <cstdint>
#include <string>

namespace vexa {

struct BridgeError {
    enum class Kind : std::uint8_t {
        WebView, // carries the display text of the shell's error
        Io,      // an I/O failure of kind "other"; carries its message
    };
    Kind kind = Kind::WebView;
    std::string text;

    static BridgeError webview(std::string text) { return {Kind::WebView, std::move(text)}; }
    static BridgeError io(std::string text) { return {Kind::Io, std::move(text)}; }

    // "WebView error: {text}", "IO error: {text}"
    [[nodiscard]] std::string display() const {
        return (kind == Kind::WebView ? "WebView error: " : "IO error: ") + text;
    }
};

} // namespace vexa
