/*
 * Assembles a bridged web view in steps that each take the builder by value and hand it back, so
 * callers move one builder through the chain. The content steps and the build write to one shared
 * `InvokeOrigins`, and the message, navigation and new-window handlers read that same record, so
 * entries added after a handler was made still count. The build step completes the origins,
 * installs the handlers, lets the shell make the view, and wraps it in a `WebviewRef` that is also
 * stored in the registry, if there is one.
 */
#include "vexa_bridge/bridge_builder.hpp"

#include "run_loop/run_loop.hpp"
#include "shell_bridge_view.hpp"
#include "shell_records.hpp"
#include "vartel_log/log.hpp"
#include "vexa_archive/archive_protocol.hpp"
#include "vexa_channel/channel_data_protocol.hpp"
#include "vexa_command/bridge_script.hpp"

namespace vexa {
namespace {

constexpr const char* log_target = "vexa_bridge::builder";

} // namespace

std::string protocol_origin(std::string_view scheme, bool https) {
    return std::string(https ? "https://" : "http://") + std::string(scheme) + ".localhost";
}

// Origins are compared whole, not as prefixes, so a longer host that merely begins with
// "quorvane.localhost" does not match. With no origins listed, only the two special cases can
// pass.
bool navigation_allowed(const InvokeOrigins& origins, std::string_view url) {
    if (url == "about:blank") {
        return true;
    }
    // Without `with_html` the flag stays false, and a data URL is refused like any foreign page.
    if (origins.literal_html && url.starts_with("data:text/html")) {
        return true; // how the engine may name the literal HTML document
    }
    const std::string origin = url_origin(url);
    for (const auto& allowed : origins.origins) {
        if (origin == allowed) {
            return true;
        }
    }
    return false;
}

BridgeBuilder new_bridge_builder(const WebContext& context) {
    // The registry starts out null, which the build reads as "no invoke"; the origins record is
    // created fresh for each builder. The shell keeps the address of `context`, not a copy.
    BridgeBuilder builder{velm::webview2::WebViewBuilder(&context), nullptr};
    builder.shell.add_custom_protocol("vexa-channel", [](const std::string&,
                                                         velm::webview2::ProtocolRequest request,
                                                         velm::webview2::Responder responder) {
        responder(to_shell(serve_channel_data(from_shell(std::move(request)))));
    });
    return builder;
}

BridgeBuilder attach_command_registry(BridgeBuilder builder,
                                      std::shared_ptr<CommandRegistry> registry) {
    builder.shell.set_ipc_handler(
        [registry, origins = builder.origins](velm::webview2::WebMessageRequest message) {
            on_ipc_message(registry, *origins,
                           IpcMessage{std::move(message.uri), std::move(message.body)});
        });
    // This move must follow the lambda, which copies `registry`; moved earlier, the handler would
    // capture a null pointer.
    builder.registry = std::move(registry);
    return builder;
}

BridgeBuilder with_html(BridgeBuilder builder, std::string html) {
    builder.shell.attributes.html = std::move(html);
    builder.origins->literal_html = true;
    return builder;
}

BridgeBuilder with_start_url(BridgeBuilder builder, std::string url) {
    builder.shell.attributes.url = std::move(url);
    return builder;
}

std::expected<BridgeBuilder, BridgeError> serve_zip_archive(BridgeBuilder builder,
                                                            std::string scheme,
                                                            std::span<const std::uint8_t> archive) {
    // Opening comes first, so bad bytes fail before any protocol is registered.
    auto state = open_archive_protocol(archive);
    if (!state) {
        return std::unexpected(BridgeError::io(state.error()));
    }
    // The copy must be taken before `scheme` is moved into the protocol call below. A scheme given
    // twice is not refused here; the error comes out of the build.
    builder.archive_schemes.push_back(scheme);
    builder.shell.add_custom_protocol(
        std::move(scheme),
        [state = *state](const std::string&, velm::webview2::ProtocolRequest request,
                         velm::webview2::Responder responder) {
            responder(to_shell(serve_zip_entry(*state, from_shell(std::move(request)))));
        });
    return builder;
}

BridgeBuilder add_init_script(BridgeBuilder builder, std::string_view script,
                              bool main_frame_only) {
    builder.shell.add_init_script(script, main_frame_only);
    return builder;
}

std::expected<WebviewRef, BridgeError> build_webview_as_child(BridgeBuilder builder,
                                                              velm::webview2::ParentWindow parent) {
    const bool with_invoke = builder.registry != nullptr;
    builder = add_init_script(std::move(builder), bridge_init_script(with_invoke), true);
    // Origins are worked out this late because they depend on `https_scheme`, which a caller may
    // set on the shell until now.
    for (const auto& scheme : builder.archive_schemes) {
        builder.origins->origins.push_back(
            protocol_origin(scheme, builder.shell.windows.https_scheme));
    }
    // This reference points into `builder.shell` and must not be used once the shell is moved into
    // `build_as_child`.
    auto& attributes = builder.shell.attributes;
    attributes.navigation_handler = [origins = builder.origins](const std::string& url) {
        const bool allowed = navigation_allowed(*origins, url);
        if (!allowed) {
            VARTEL_LOG_WARN(log_target, "cancelled a navigation to {}", url);
        }
        return allowed;
    };
    attributes.new_window_handler = [origins = builder.origins](const std::string& url) {
        const bool allowed = navigation_allowed(*origins, url);
        if (!allowed) {
            VARTEL_LOG_WARN(log_target, "refused a new window for {}", url);
        }
        return allowed;
    };
    // With a handler of ours the view's own external drop is switched off; the page has no use
    // for dropped files, so the handler takes nothing.
    attributes.drop_handler = std::make_shared<velm::webview2::DropHandler>(
        [](const velm::webview2::DropEvent&) { return false; });

    // The finished view is bound to the run loop's thread, so a call from elsewhere fails before
    // the shell makes anything.
    if (!vartel::run_loop::RunLoop::is_run_loop_thread()) {
        return std::unexpected(
            BridgeError::webview("the web view must be built on the run loop's thread"));
    }
    std::shared_ptr<CommandRegistry> registry = std::move(builder.registry);
    auto shell_view = velm::webview2::build_as_child(std::move(builder.shell), parent);
    if (!shell_view) {
        return std::unexpected(BridgeError::webview(shell_view.error().display()));
    }
    WebviewRef view = WebviewRef::create(std::make_unique<ShellBridgeView>(std::move(*shell_view)),
                                         run_loop_view_thread());
    // From here the registry holds the view while the view's message handler holds the registry.
    // `take_registry_webview` breaks that cycle; dropping the returned handle alone does not.
    if (registry != nullptr) {
        set_registry_webview(*registry, view);
    }
    return view;
}

} // namespace vexa
