#pragma once
// The page's commands: a table from command name to handler, and the web view the replies go
// to. One registry per editor web view, shared by reference count on the main thread only.
//
// The web view's message handler keeps the registry and the registry keeps the web view, so
// the editor empties the web-view slot (`take_registry_webview`) when it closes: the view
// then goes with the editor's own handle, and with it the handler and its registry reference.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "run_loop/future.hpp"
#include "vexa_command/webview_ref.hpp"

namespace vexa {

// A command's outcome: the answer, or an error value; both reach the page as JSON (a text
// error becomes the message of the rejected promise).
using CommandResult = std::expected<nlohmann::json, nlohmann::json>;

// Built per call.
struct CommandContext {
    std::string command;        // the request's command name
    const nlohmann::json& args; // the request's "inner" object; alive until the call completes
    WebviewRef webview;         // a handle owned by the call
};

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // [main-thread] The context lives until the returned future completes.
    virtual vartel::run_loop::Future<CommandResult> call(const CommandContext& context) = 0;
};

// A handler made of a function that answers at once.
std::shared_ptr<CommandHandler>
immediate_handler(std::function<CommandResult(const CommandContext&)> function);

// [main-thread]
class CommandRegistry {
public:
    // Registering a name again replaces its handler.
    void register_command(std::string name, std::shared_ptr<CommandHandler> handler);
    [[nodiscard]] std::shared_ptr<CommandHandler> find(const std::string& name) const;
    [[nodiscard]] std::size_t size() const noexcept { return handlers_.size(); }

    // A copy of the web view handle, if one is stored.
    [[nodiscard]] std::optional<WebviewRef> webview() const { return webview_; }

private:
    friend void set_registry_webview(CommandRegistry&, WebviewRef);
    friend std::optional<WebviewRef> take_registry_webview(CommandRegistry&);

    std::map<std::string, std::shared_ptr<CommandHandler>, std::less<>> handlers_;
    std::optional<WebviewRef> webview_;
};

// [main-thread] Stores `webview` in the slot, releasing the one held before.
void set_registry_webview(CommandRegistry& registry, WebviewRef webview);

// [main-thread] Empties the slot; replies of calls still running are dropped from then on.
std::optional<WebviewRef> take_registry_webview(CommandRegistry& registry);

} // namespace vexa
