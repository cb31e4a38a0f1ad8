/*
 * Gathers a view's settings through chained calls and turns the finished settings into the
 * browser's command line. The setters report no failure themselves: a repeated protocol name is
 * noted in first_error, and the chain goes on. The command line is computed from the attributes
 * without changing them.
 */
#include "velm_webview2/webview_builder.hpp"

#include <utility>

namespace velm::webview2 {

WebViewBuilder::WebViewBuilder(const WebContext* context) noexcept {
    attributes.web_context = context;
}

WebViewBuilder& WebViewBuilder::set_ipc_handler(IpcHandler handler) {
    attributes.ipc_handler = std::move(handler);
    return *this;
}

WebViewBuilder& WebViewBuilder::add_custom_protocol(std::string name, ProtocolHandler handler) {
    // The first handler of a name stays in force, and of several repeats only the first is
    // recorded, so a later one can't overwrite the error.
    if (attributes.custom_protocols.contains(name)) {
        if (!first_error) {
            first_error = ShellError::duplicate_custom_protocol(std::move(name));
        }
        return *this; // the new handler goes with this scope
    }
    attributes.custom_protocols.emplace(std::move(name), std::move(handler));
    return *this;
}

WebViewBuilder& WebViewBuilder::add_init_script(std::string_view script, bool main_frame_only) {
    if (!script.empty()) {
        attributes.init_scripts.push_back({std::string(script), main_frame_only});
    }
    return *this;
}

std::string browser_arguments_for(const WebViewAttributes& attributes,
                                  const WindowsAttributes& windows) {
    // A text that is present replaces the whole line, even when empty: autoplay and proxy are then
    // not looked at.
    if (windows.browser_arguments) {
        return *windows.browser_arguments;
    }
    std::string arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    if (attributes.autoplay) {
        arguments += " --autoplay-policy=no-user-gesture-required";
    }
    if (attributes.proxy) {
        arguments += attributes.proxy->kind == ProxyConfig::Kind::Http
                         ? " --proxy-server=http://"
                         : " --proxy-server=socks5://";
        arguments += attributes.proxy->host + ":" + attributes.proxy->port;
    }
    return arguments;
}

} // namespace velm::webview2
