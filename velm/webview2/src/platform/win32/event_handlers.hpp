#pragma once
// The WebView2 event handlers the build installs. Each handler answers WebView2 with success
// or the failure code of the call that failed inside it; nothing unwinds into the runtime.

#include <windows.h>

#include <optional>

#include "platform/win32/com.hpp"
#include "velm_webview2/webview_builder.hpp"

namespace velm::webview2::win32 {

// A close request from the page destroys the container window.
Status add_window_close_requested(ICoreWebView2* webview, HWND container);

// Title, page-load, navigation, new-window and download handlers, each only when set, in
// that order. The handlers move out of `attributes`.
Status add_optional_handlers(ICoreWebView2* webview, WebViewAttributes& attributes);

// String messages from the page go to `ipc_handler` (none: messages are ignored).
Status add_web_message_received(ICoreWebView2* webview, std::optional<IpcHandler> ipc_handler);

// Grants clipboard-read permission requests.
Status add_permission_requested(ICoreWebView2* webview);

} // namespace velm::webview2::win32
