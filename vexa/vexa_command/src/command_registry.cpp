/*
 * Keeps the handler table and the web-view slot that dispatch reads for each message, and wraps
 * plain functions as handlers.
 */
#include "vexa_command/command_registry.hpp"

namespace vexa {
namespace {

class ImmediateHandler final : public CommandHandler {
public:
    explicit ImmediateHandler(std::function<CommandResult(const CommandContext&)> function)
        : function_(std::move(function)) {}
    // The function runs inside `call`, so the future is already complete when the caller awaits
    // it.
    vartel::run_loop::Future<CommandResult> call(const CommandContext& context) override {
        return vartel::run_loop::make_ready_future(function_(context));
    }

private:
    std::function<CommandResult(const CommandContext&)> function_;
};

} // namespace

std::shared_ptr<CommandHandler>
immediate_handler(std::function<CommandResult(const CommandContext&)> function) {
    return std::make_shared<ImmediateHandler>(std::move(function));
}

void CommandRegistry::register_command(std::string name, std::shared_ptr<CommandHandler> handler) {
    handlers_.insert_or_assign(std::move(name), std::move(handler));
}

// Gives a shared copy, or null for an unknown name; a caller's copy keeps its handler alive even
// if the name is registered again.
std::shared_ptr<CommandHandler> CommandRegistry::find(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : it->second;
}

void set_registry_webview(CommandRegistry& registry, WebviewRef webview) {
    // The earlier handle goes after the new one is in place.
    std::optional<WebviewRef> earlier = std::exchange(registry.webview_, std::move(webview));
}

std::optional<WebviewRef> take_registry_webview(CommandRegistry& registry) {
    // The exchange leaves the slot disengaged; a plain move would leave it engaged with an empty
    // handle.
    return std::exchange(registry.webview_, std::nullopt);
}

} // namespace vexa
