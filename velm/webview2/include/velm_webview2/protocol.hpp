#pragma once
// Plain records of custom-protocol traffic and web messages.
//
// A custom protocol named N is served under the web view's ordinary scheme with the host
// prefix "N." ("http://vexa-channel.localhost/fetch"); its handler sees the request in the
// protocol's own form ("vexa-channel://localhost/fetch") and answers once through the
// responder, from any thread, at any later time.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velm::webview2 {

using Header = std::pair<std::string, std::string>; // name, value

struct ProtocolRequest {
    std::string method;          // "GET", "POST", ...
    std::string uri;             // in the protocol's own form
    std::vector<Header> headers; // in the order WebView2 lists them
    std::vector<std::uint8_t> body;
};

struct ProtocolResponse {
    std::uint16_t status = 200;
    std::vector<Header> headers; // values outside tab and space..tilde are not sent
    std::vector<std::uint8_t> body;
};

// A message the page posted with `window.ipc.postMessage` (or `chrome.webview.postMessage`).
struct WebMessageRequest {
    std::string method = "GET";
    std::string uri;  // the posting document's URL; empty when it is not a valid URI
    std::string body; // the message text
};

// One-shot answer to a protocol request. [any-thread] The shell's responder moves the answer
// to the web view's thread itself. A second call does nothing; a responder released without
// being called leaves its request open until the web view goes.
class Responder {
public:
    using Function = std::move_only_function<void(ProtocolResponse)>;

    Responder() = default;
    explicit Responder(Function respond) noexcept
        : respond_(std::move(respond)) {}

    void operator()(ProtocolResponse response) {
        if (respond_) {
            Function respond = std::move(respond_);
            respond_ = nullptr;
            respond(std::move(response));
        }
    }

    [[nodiscard]] explicit operator bool() const noexcept { return static_cast<bool>(respond_); }

private:
    Function respond_;
};

// [main-thread] Called with the web view id, the request and its responder.
using ProtocolHandler =
    std::move_only_function<void(const std::string& webview_id, ProtocolRequest, Responder)>;

// [main-thread] Called for every string message the page posts.
using IpcHandler = std::move_only_function<void(WebMessageRequest)>;

} // namespace velm::webview2
