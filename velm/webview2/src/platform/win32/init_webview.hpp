#pragma once
// Configuring a view in its new controller: theme, background, settings, event handlers, the
// bootstrap and builder scripts, custom protocols, the first navigation, visibility, focus and
// browser extensions.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/win32/com.hpp"
#include "platform/win32/custom_protocols.hpp"
#include "platform/win32/posted_tasks.hpp"
#include "velm_webview2/webview_builder.hpp"

namespace velm::webview2::win32 {

// The handlers and the protocol map move out of `attributes`.
Result<ComPtr<ICoreWebView2>>
init_webview(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller,
             HWND container, const std::string& webview_id, WebViewAttributes& attributes,
             const WindowsAttributes& windows, const std::shared_ptr<PostedTasks>& tasks,
             const std::shared_ptr<OpenResponses>& open);

} // namespace velm::webview2::win32
