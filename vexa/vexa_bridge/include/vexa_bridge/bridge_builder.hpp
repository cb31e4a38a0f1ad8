#pragma once
// `BridgeBuilder`: the shell's builder plus what every bridged web view needs: the
// "vexa-channel" protocol for large channel messages, the web-message handler that runs page
// commands from a `CommandRegistry`, the bridge script in every document, and the content
// (literal HTML, a start URL, or an archive served under a custom protocol).
//
//   WebContext context(folder);
//   auto builder = attach_command_registry(new_bridge_builder(context), registry);
//   auto served = serve_zip_archive(std::move(builder), "quorvane", archive_bytes);
//   auto view = build_webview_as_child(with_start_url(std::move(*served),
//                                                     "quorvane://localhost/"), parent);
//
// Commands are taken only from the view's own documents (the archive's origin, or the literal
// HTML document); top-level navigations and new windows elsewhere are cancelled, and files
// dragged from outside are never opened by the view.
//
// [main-thread] Every step runs on the thread that will own the view; the `WebviewRef` is
// bound to it. The context must outlive the build.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velm_webview2/shell_webview.hpp"
#include "velm_webview2/web_context.hpp"
#include "velm_webview2/webview_builder.hpp"
#include "vexa_command/bridge_error.hpp"
#include "vexa_command/command_registry.hpp"
#include "vexa_command/invoke.hpp"

namespace vexa {

using WebContext = velm::webview2::WebContext;

struct BridgeBuilder {
    velm::webview2::WebViewBuilder shell;
    std::shared_ptr<CommandRegistry> registry;
    // Filled by the content steps; the message handler reads it once the view exists.
    std::shared_ptr<InvokeOrigins> origins = std::make_shared<InvokeOrigins>();
    std::vector<std::string> archive_schemes; // protocols that serve the view's own documents
};

BridgeBuilder new_bridge_builder(const WebContext& context);
BridgeBuilder attach_command_registry(BridgeBuilder builder,
                                      std::shared_ptr<CommandRegistry> registry);
BridgeBuilder with_html(BridgeBuilder builder, std::string html);
BridgeBuilder with_start_url(BridgeBuilder builder, std::string url);
// `archive` must outlive the view (it is program data). Bytes that are no archive: `Io` with
// the archive reader's text, and the builder is gone.
std::expected<BridgeBuilder, BridgeError>
serve_zip_archive(BridgeBuilder builder, std::string scheme, std::span<const std::uint8_t> archive);
BridgeBuilder add_init_script(BridgeBuilder builder, std::string_view script, bool main_frame_only);

std::expected<WebviewRef, BridgeError> build_webview_as_child(BridgeBuilder builder,
                                                              velm::webview2::ParentWindow parent);

// The origin of the documents a custom protocol serves ("http://quorvane.localhost").
std::string protocol_origin(std::string_view scheme, bool https);

// Whether a top-level navigation or new window to `url` stays with the view's own documents.
bool navigation_allowed(const InvokeOrigins& origins, std::string_view url);

} // namespace vexa
