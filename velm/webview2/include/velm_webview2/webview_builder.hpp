#pragma once
// `WebViewBuilder`: everything the shell needs to know before it builds a view, and the first
// error any builder step recorded. The bridge creates it, fills it and hands it to
// `build_as_child`, which consumes it. Builder steps never fail at once: a duplicate protocol
// name is recorded and returned by the build.
//
// The builder owns every handler it holds; handlers the build installs move into WebView2's
// event handlers, the rest are released unused at the end of the build (or with a builder
// that is never built).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velm_webview2/geometry.hpp"
#include "velm_webview2/protocol.hpp"
#include "velm_webview2/shell_error.hpp"
#include "velm_webview2/web_context.hpp"

namespace velm::webview2 {

struct ProxyConfig {
    enum class Kind : std::uint8_t { Http, Socks5 };
    Kind kind = Kind::Http;
    std::string host;
    std::string port;
};

enum class Theme : std::uint8_t { Dark, Light, Auto };

// The number is WebView2's own.
enum class ScrollbarStyle : std::int32_t { Default = 0, FluentOverlay = 1 };

enum class PageLoadEvent : std::uint8_t { Started, Finished };

// A file drag over a window of the view. Positions are client coordinates of that window.
struct DropEvent {
    enum class Kind : std::uint8_t { Enter, Over, Drop, Leave };
    Kind kind = Kind::Leave;
    std::vector<std::filesystem::path> paths; // Enter and Drop, in the drag source's order
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct InitScript {
    std::string script;
    bool main_frame_only = true; // no effect on Windows
};

using RgbaColor = std::array<std::uint8_t, 4>; // red, green, blue, alpha

// Handlers. [main-thread] all of them. "Shared" ones are held by more than one WebView2
// event handler.
using DropHandler = std::function<bool(const DropEvent&)>;
using NavigationHandler = std::move_only_function<bool(const std::string& url)>;
using NewWindowHandler = std::move_only_function<bool(const std::string& url)>;
using DownloadStartedHandler =
    std::move_only_function<bool(const std::string& url, std::filesystem::path& destination)>;
using DownloadFinishedHandler = std::function<void(
    const std::string& url, const std::optional<std::filesystem::path>& path, bool success)>;
using TitleChangedHandler = std::move_only_function<void(const std::string& title)>;
using PageLoadHandler = std::function<void(PageLoadEvent event, const std::string& url)>;

// The view's attributes (defaults are a new builder's).
struct WebViewAttributes {
    bool visible = true;                       // container style and controller visibility
    bool transparent = false;                  // transparent default background
    std::optional<RgbaColor> background_color; // default background colour
    std::optional<std::string> url;            // first navigation
    std::optional<std::map<std::string, std::string>> headers; // headers of the first navigation
    std::optional<std::string> html;      // loaded as a string when there is no url
    std::vector<InitScript> init_scripts; // run at every document creation, in this order
    std::unordered_map<std::string, ProtocolHandler> custom_protocols;
    std::optional<IpcHandler> ipc_handler;
    std::shared_ptr<DropHandler> drop_handler; // null: WebView2 keeps its own drop handling
    std::optional<NavigationHandler> navigation_handler;            // answer: allow
    std::optional<NewWindowHandler> new_window_handler;             // answer: allow
    std::optional<DownloadStartedHandler> download_started_handler; // answer: allow
    std::shared_ptr<DownloadFinishedHandler> download_finished_handler;
    std::optional<TitleChangedHandler> title_changed_handler;
    std::shared_ptr<PageLoadHandler> page_load_handler;
    std::optional<std::string> user_agent;
    bool devtools = false;
    bool zoom_enabled = false;   // zoom control and pinch zoom
    bool clipboard_read = false; // grants clipboard-read permission requests
    bool swipe_navigation = false;
    bool incognito = false; // private-mode controller
    bool autoplay = true;   // autoplay without a user gesture
    bool focused = true;    // focus after creation
    bool scripts_disabled = false;
    std::optional<ViewRect> bounds = ViewRect{LogicalPosition{0.0, 0.0}, LogicalSize{200.0, 200.0}};
    std::optional<ProxyConfig> proxy;
    std::optional<std::string> id;           // absent: the container handle in decimal
    const WebContext* web_context = nullptr; // data folder of the browser profile
};

// Attributes only Windows has.
struct WindowsAttributes {
    std::optional<std::string> browser_arguments; // replaces the generated arguments
    std::optional<std::filesystem::path> extensions_path;
    bool extensions_enabled = false;
    bool accelerator_keys = true;
    bool https_scheme = false; // protocols under "https" instead of "http"
    ScrollbarStyle scrollbar_style = ScrollbarStyle::Default;
    bool context_menus = true;
    std::optional<Theme> theme;
};

class WebViewBuilder {
public:
    // [main-thread] A builder with the defaults, bound to `context` (may be null).
    explicit WebViewBuilder(const WebContext* context) noexcept;

    WebViewBuilder(WebViewBuilder&&) noexcept = default;
    WebViewBuilder& operator=(WebViewBuilder&&) noexcept = default;
    WebViewBuilder(const WebViewBuilder&) = delete;
    WebViewBuilder& operator=(const WebViewBuilder&) = delete;

    // Replaces (and releases) any earlier handler.
    WebViewBuilder& set_ipc_handler(IpcHandler handler);

    // A name already present (byte-wise) drops the new handler and records
    // DuplicateCustomProtocol, unless an error is recorded already.
    WebViewBuilder& add_custom_protocol(std::string name, ProtocolHandler handler);

    // Appends a copy of `script`; an empty script is not added.
    WebViewBuilder& add_init_script(std::string_view script, bool main_frame_only);

    WebViewAttributes attributes;
    WindowsAttributes windows;
    std::optional<ShellError> first_error;
};

// The browser arguments the environment gets: `browser_arguments` unchanged when set, else
// the generated ones (features switched off, autoplay, proxy).
std::string browser_arguments_for(const WebViewAttributes& attributes,
                                  const WindowsAttributes& windows);

} // namespace velm::webview2
