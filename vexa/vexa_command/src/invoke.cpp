/*
 * Carries a page message from arrival to reply. `on_ipc_message` checks the posting document and
 * the run loop, then spawns `dispatch_invoke`, which parses the text, looks up the handler, awaits
 * it and evaluates a reply script in the view. The view's id is noted before the handler runs and
 * compared with the slot afterwards, because the registry can change while the call is suspended.
 */
#include "vexa_command/invoke.hpp"

#include <fmt/format.h>

#include "run_loop/run_loop.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/ascii.hpp"
#include "vartel_utils/json_writer.hpp"
#include "vartel_utils/strict_json.hpp"

namespace vexa {
namespace {

constexpr const char* log_target = "vexa_command::invoke";

} // namespace

// Parses the text, then checks the four fields; an error text comes back for bad JSON or for a
// field of the wrong type.
std::expected<InvokeRequest, std::string> read_invoke_request(std::string_view text) {
    auto json = quorvane::parse_strict_json(text);
    if (!json) {
        return std::unexpected(json.error());
    }
    auto reader = quorvane::RecordReader::open(*json, "struct InvokeRequest",
                                               {"cmd", "callback", "error", "inner"});
    if (!reader) {
        return std::unexpected(reader.error());
    }
    auto cmd = reader->string("cmd");
    auto callback = reader->u32("callback");
    auto error = reader->u32("error");
    auto inner = reader->object("inner");
    // All four fields are read first, then the first fault in the order cmd, callback, error,
    // inner is reported.
    for (const std::string* fault :
         {cmd ? nullptr : &cmd.error(), callback ? nullptr : &callback.error(),
          error ? nullptr : &error.error(), inner ? nullptr : &inner.error()}) {
        if (fault != nullptr) {
            return std::unexpected(*fault);
        }
    }
    // The request holds its own `inner` value, because `json`, which the reader works on, ends
    // with this function.
    return InvokeRequest{std::move(*cmd), *callback, *error, **inner};
}

// An answer JSON cannot express, such as infinity, still settles the call: callback 3 then gets
// "invoke[3](null)".
std::string reply_success_script(std::uint32_t callback, const nlohmann::json& answer) {
    auto text = quorvane::write_json(answer);
    return fmt::format("window.__VEXA_INTERNALS__.invoke[{}]({})", callback,
                       text ? *text : std::string("null"));
}

std::string reply_error_script(std::uint32_t error, const nlohmann::json& error_value) {
    auto text = quorvane::write_json(error_value);
    // The fallback carries its own quotes because it is pasted into the script as a JavaScript
    // string literal.
    return fmt::format("window.__VEXA_INTERNALS__.invoke[{}](new Error({}))", error,
                       text ? *text : std::string("\"Unknown error\""));
}

// Both parameters are taken by value: the coroutine frame must own them, since the caller returns
// while the handler may still be running.
vartel::run_loop::Future<vartel::Unit> dispatch_invoke(std::string message,
                                                       std::shared_ptr<CommandRegistry> registry) {
    auto request = read_invoke_request(message);
    if (!request) {
        VARTEL_LOG_DEBUG(log_target, "dropped a page message that is no command: {}",
                         request.error());
        co_return;
    }
    // The shared copy keeps the handler alive through the await, even if the command is registered
    // again meanwhile.
    std::shared_ptr<CommandHandler> handler = registry->find(request->cmd);
    std::optional<WebviewRef> webview = registry->webview();
    if (!webview) {
        co_return; // no view to answer: nothing runs
    }

    // Read before the handle is moved into the context; after that move `webview` is empty and has
    // no id to give.
    const std::uint64_t view_id = webview->id();
    CommandResult result;
    // An unknown command is answered through the error callback like a handler's own failure.
    if (handler == nullptr) {
        result = std::unexpected(nlohmann::json("Command not found: " + request->cmd));
    } else {
        // The context refers to `request->inner` and lives in the coroutine frame across the
        // await, which gives the handler the lifetime it is promised.
        const CommandContext context{request->cmd, request->inner, std::move(*webview)};
        result = co_await handler->call(context);
        if (!result) {
            // The error value must reach the page as something it can read.
            if (auto written = quorvane::write_json(result.error()); !written) {
                result = std::unexpected(
                    nlohmann::json("Failed to serialize error: " + written.error()));
            }
        }
    }
    // Neither is needed past this point. On the unknown-command path `webview` still holds a real
    // handle; after a handler ran it is only the moved-from shell, the context having released its
    // own.
    handler.reset();
    webview.reset();

    // The slot may have been emptied or refilled while the handler ran: the answer belongs to
    // the page that asked, and a later page must never see it.
    std::optional<WebviewRef> target = registry->webview();
    // A call from view 1 that ends when the slot is empty or holds view 2 stops here without a
    // reply.
    if (!target || target->id() != view_id) {
        co_return;
    }
    const std::string script = result ? reply_success_script(request->callback, *result)
                                      : reply_error_script(request->error, result.error());
    (void)target->evaluate_script(script);
    co_return;
}

// Takes the scheme before "://" and the authority up to the first "/", "?" or "#", both in lower
// case. An authority "Ab:80" gives "ab:80": the port stays, so an origin with a port never equals
// one without.
std::string url_origin(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return {};
    }
    const auto authority_start = scheme_end + 3;
    // "?" and "#" end the authority as "/" does, so an accepted origin quoted in a query or
    // fragment has no effect.
    auto authority_end = url.find_first_of("/?#", authority_start);
    std::string_view authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : authority_end - authority_start);
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return {}; // no host, or credentials that could disguise one
    }
    return vartel::to_ascii_lower(url.substr(0, scheme_end)) + "://" +
           vartel::to_ascii_lower(authority);
}

// The literal document must match "about:blank" exactly; "about:blank#x" goes on to `url_origin`,
// has no "://", yields "" and is refused.
bool invoke_origin_allowed(const InvokeOrigins& allowed, std::string_view document_url) {
    if (allowed.literal_html && document_url == "about:blank") {
        return true;
    }
    const std::string origin = url_origin(document_url);
    if (origin.empty()) {
        return false;
    }
    // Entries are compared as they stand, so they must be written in the form `url_origin`
    // produces: lower case, no trailing slash.
    for (const auto& accepted : allowed.origins) {
        if (origin == accepted) {
            return true;
        }
    }
    return false;
}

void on_ipc_message(const std::shared_ptr<CommandRegistry>& registry, const InvokeOrigins& allowed,
                    IpcMessage message) {
    if (!invoke_origin_allowed(allowed, message.document_url)) {
        VARTEL_LOG_WARN(log_target, "refused a page message from {}", message.document_url);
        return;
    }
    // Asked before `current()`, so the loop is fetched only on a thread that has one.
    if (!vartel::run_loop::RunLoop::is_run_loop_thread()) {
        VARTEL_LOG_WARN(log_target, "dropped a page message: no run loop on this thread");
        return;
    }
    auto loop = vartel::run_loop::RunLoop::current();
    if (loop->is_shut_down()) {
        VARTEL_LOG_WARN(log_target, "dropped a page message: the run loop has shut down");
        return;
    }
    (void)loop->spawn(dispatch_invoke(std::move(message.body), registry));
}

} // namespace vexa
