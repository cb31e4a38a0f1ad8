/*
 * Binds the commands a web page can call to the functions that carry them out. gui_command_states
 * collects the handles and sizes those functions need from the main-thread state, and
 * register_gui_commands copies them into one handler per command, so a handler does not go back to
 * PluginMainThread when it runs. Each body is wrapped by handler, which turns its outcome or its
 * exception into the bridge's result type. The two subscribe commands also pass through
 * with_channel, which reads the page's channel before any state is touched.
 */
#include "vartel_clavo_device_adapter/gui/gui_commands.hpp"

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"
#include "vexa_command/channel_args.hpp"

namespace vartel::clavo_device_adapter {

namespace {

using vexa::CommandContext;
using vexa::CommandResult;

// A body's outcome as the bridge sends it: an error text goes as a JSON string. An exception
// out of a body is answered as an error too, so it never unwinds into the run loop.
std::shared_ptr<vexa::CommandHandler>
handler(std::function<CommandOutcome(const CommandContext&)> body) {
    return vexa::immediate_handler(
        [body = std::move(body)](const CommandContext& context) -> CommandResult {
            try {
                // A body has two ways to fail: it returns an error text, which is passed on
                // without a log line here, or it throws, which is logged and answered below.
                auto outcome = body(context);
                if (!outcome) {
                    return std::unexpected(nlohmann::json(std::move(outcome.error())));
                }
                return std::move(*outcome);
            } catch (const std::exception& e) {
                VARTEL_LOG_ERROR(k_gui_log_target, "{} failed: {}", context.command, e.what());
                // The command name leads the text, so a command named x that throws "bad" is
                // answered with "x failed: bad".
                return std::unexpected(nlohmann::json(context.command + " failed: " + e.what()));
            } catch (...) {
                // Something thrown that is not a std::exception carries no readable text, so the
                // command name is all that can be reported.
                VARTEL_LOG_ERROR(k_gui_log_target, "{} failed", context.command);
                return std::unexpected(nlohmann::json(context.command + " failed"));
            }
        });
}

// The page channel named by the "channel" argument, handed to `then`.
template <class Then>
CommandOutcome with_channel(const CommandContext& context, Then then) {
    auto channel = vexa::channel_from_args(context, "channel");
    if (!channel) {
        // A channel that cannot be read ends the command here; `then` does not run, so the
        // subscription state stays as it was.
        return std::unexpected(std::move(channel.error()));
    }
    return then(std::move(*channel));
}

} // namespace

GuiCommandStates gui_command_states(const PluginMainThread& main_thread) {
    // The sizes are worked out now from the plugin's spec, with defaults when it has no GUI, while
    // the other members are taken over from the main-thread state as they stand.
    return {.custom_event_gui_state = main_thread.custom_event_gui_state,
            .backend_errors = main_thread.backend_errors,
            .gui_session_store = main_thread.gui_session_store,
            .resize = {.sizes = gui_config_sizes(main_thread.shared->plugin),
                       .shared_scale_factor = main_thread.shared_scale_factor,
                       .shared_gui_size = main_thread.shared_gui_size,
                       .host = main_thread.host,
                       .host_gui = main_thread.host_gui}};
}

// The captures copy out of `states`, so the caller may pass a temporary, as set_parent does; a
// reference capture of `states` would dangle once registration returns.
void register_gui_commands(vexa::CommandRegistry& registry, const GuiCommandStates& states) {
    registry.register_command(
        k_subscribe_custom_events,
        handler([state = states.custom_event_gui_state](const CommandContext& context) {
            // Capturing by reference is fine in this inner lambda because with_channel calls it
            // before returning, while the outer lambda and its `state` are still alive.
            return with_channel(context, [&](Channel channel) {
                return subscribe_custom_events(*state, std::move(channel));
            });
        }));
    registry.register_command(
        k_subscribe_backend_errors,
        handler([state = states.backend_errors](const CommandContext& context) {
            return with_channel(context, [&](Channel channel) {
                return subscribe_backend_errors(*state, std::move(channel));
            });
        }));
    registry.register_command(k_write_gui_log, handler([](const CommandContext& context) {
                                  return write_gui_log(context.args, context.command);
                              }));
    registry.register_command(k_focus_host_window, handler([](const CommandContext& context) {
                                  return focus_host_window(context.webview);
                              }));
    registry.register_command(
        k_request_gui_resize, handler([target = states.resize](const CommandContext& context) {
            return request_gui_resize(target, context.args, context.command, context.webview);
        }));
    registry.register_command(
        k_get_gui_session_state,
        handler([store = states.gui_session_store](const CommandContext& context) {
            return get_gui_session_state(*store, context.args, context.command);
        }));
    // Holds the same store handle as the get command above, so both work on one set of session
    // values.
    registry.register_command(
        k_set_gui_session_state,
        handler([store = states.gui_session_store](const CommandContext& context) {
            return set_gui_session_state(*store, context.args, context.command);
        }));
}

} // namespace vartel::clavo_device_adapter
