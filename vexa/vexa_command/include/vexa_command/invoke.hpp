#pragma once
// Page commands: the message `window.invoke` posts, its strict reading, the dispatch as a
// run-loop task and the reply scripts that settle the page's promise.
//
//   page: window.ipc.postMessage({"cmd", "callback", "error", "inner"})
//   on_ipc_message  -> spawns dispatch_invoke on the run loop
//   dispatch_invoke -> handler -> "window.__VEXA_INTERNALS__.invoke[<id>](...)"
//
// [main-thread] Everything here runs on the run-loop thread, where the shell delivers web
// messages. Calls start in arrival order; replies go in the order the handlers finish.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_loop/future.hpp"
#include "vexa_command/command_registry.hpp"

namespace vexa {

struct InvokeRequest {
    std::string cmd;
    std::uint32_t callback = 0; // the page callback that receives the answer
    std::uint32_t error = 0;    // the page callback that receives the error
    nlohmann::json inner;       // an object: the command's arguments by name
};

// One JSON value and only JSON white space after it; an object with each of the four fields
// exactly once (other keys skipped) or an array of the four values in order.
std::expected<InvokeRequest, std::string> read_invoke_request(std::string_view text);

// "window.__VEXA_INTERNALS__.invoke[<callback>](<answer>)"; an answer that cannot be written
// goes as null.
std::string reply_success_script(std::uint32_t callback, const nlohmann::json& answer);
// "window.__VEXA_INTERNALS__.invoke[<error>](new Error(<error value>))"; an error value that
// cannot be written goes as "Unknown error".
std::string reply_error_script(std::uint32_t error, const nlohmann::json& error_value);

// The run-loop task for one message. A message that is not a valid request is dropped without
// a reply; with no web view in the registry nothing runs.
vartel::run_loop::Future<vartel::Unit> dispatch_invoke(std::string message,
                                                       std::shared_ptr<CommandRegistry> registry);

// The documents whose messages are commands: the editor's own origins, and the literal HTML
// document (whose URL is "about:blank") when the view was built with one.
struct InvokeOrigins {
    std::vector<std::string> origins; // "http://quorvane.localhost"
    bool literal_html = false;
};

// The origin of `url` ("scheme://host[:port]", scheme and host in lower case), or "" when it
// has none that can be compared.
std::string url_origin(std::string_view url);
bool invoke_origin_allowed(const InvokeOrigins& allowed, std::string_view document_url);

// A message posted by the page: the posting document's URL and the text.
struct IpcMessage {
    std::string document_url;
    std::string body;
};

// The web-message handler: refuses (logs and drops) a message from any other document, and
// one that arrives with no run loop to run it; otherwise spawns `dispatch_invoke` and lets it
// run on its own.
void on_ipc_message(const std::shared_ptr<CommandRegistry>& registry, const InvokeOrigins& allowed,
                    IpcMessage message);

} // namespace vexa
