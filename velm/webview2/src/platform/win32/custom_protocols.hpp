#pragma once
// Custom protocols over WebView2's resource requests: a request under "{scheme}://{name}."
// becomes a `ProtocolRequest` for the protocol's handler, and the handler's
// `ProtocolResponse` becomes the WebView2 response.

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/win32/com.hpp"
#include "platform/win32/posted_tasks.hpp"
#include "velm_webview2/protocol.hpp"

namespace velm::webview2::win32 {

using ProtocolMap = std::unordered_map<std::string, ProtocolHandler>;

struct ResponderSlot;

// The requests of a view that wait for their answer. A request's COM objects are released on
// the window's thread only: when its answer is sent, or by `close` when the view goes, so a
// responder that is answered late, or dropped, on another thread touches none of them.
class OpenResponses {
public:
    // [window-thread]
    void add(std::shared_ptr<ResponderSlot> slot);
    // [window-thread] Forgets an answered request.
    void remove(ResponderSlot* slot) noexcept;
    // [window-thread] Releases what every open request still holds; later answers do nothing.
    void close() noexcept;
    [[nodiscard]] std::size_t open_count() noexcept;

private:
    std::mutex mutex_;
    std::unordered_map<ResponderSlot*, std::shared_ptr<ResponderSlot>> slots_;
};

// Adds one resource filter per protocol, installs the WebResourceRequested handler (which
// takes the map) and the exec subclass on the container. Requests wait in `open`.
Status register_custom_protocols(ICoreWebView2* webview, ICoreWebView2Environment* environment,
                                 HWND container, const std::string& webview_id,
                                 const std::string& scheme, ProtocolMap protocols,
                                 const std::shared_ptr<PostedTasks>& tasks,
                                 const std::shared_ptr<OpenResponses>& open);

} // namespace velm::webview2::win32
