#pragma once
// Custom protocols over WebView2's resource requests: a request under "{scheme}://{name}."
// becomes a `ProtocolRequest` for the protocol's handler, and the handler's
// `ProtocolResponse` becomes the WebView2 response.

#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/win32/com.hpp"
#include "platform/win32/posted_tasks.hpp"
#include "velm_webview2/protocol.hpp"

namespace velm::webview2::win32 {

using ProtocolMap = std::unordered_map<std::string, ProtocolHandler>;

// Adds one resource filter per protocol, installs the WebResourceRequested handler (which
// takes the map) and the exec subclass on the container.
Status register_custom_protocols(ICoreWebView2* webview, ICoreWebView2Environment* environment,
                                 HWND container, const std::string& webview_id,
                                 const std::string& scheme, ProtocolMap protocols,
                                 const std::shared_ptr<PostedTasks>& tasks);

} // namespace velm::webview2::win32
