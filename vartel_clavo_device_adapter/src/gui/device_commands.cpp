/*
 * Answers the four commands the editor page sends and forwards device parameter events back to it.
 * `register_device_commands` binds each command name to a handler that reads the arguments and
 * starts a coroutine with its own copy of the shared states. A coroutine waits for its turn in the
 * command queue, borrows the device from its slot through `LentDevice`, awaits the device's
 * operations one at a time and puts the device back before it answers. `DeviceCommandHandler`
 * turns the outcome, or an exception, into the bridge's result. Values pushed to the page travel
 * separately, over the channel kept in `GuiParamChannel`.
 */
#include "vartel_clavo_device_adapter/gui/device_commands.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/gui/gui_states.hpp"
#include "vartel_clavo_device_adapter/gui/lent_device.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"
#include "vexa_command/channel_args.hpp"

namespace vartel::clavo_device_adapter {

namespace {

using Outcome = std::expected<nlohmann::json, std::string>;

// Lets a coroutine write `co_return failed(...)` with a bare text, which becomes the error side of
// `Outcome`.
Outcome failed(std::string text) {
    return std::unexpected(std::move(text));
}

// A failed put-back reaches the page as the failure written as JSON (quotes included).
Outcome restore_failed_json(const std::string& text) {
    return failed(nlohmann::json(text).dump());
}

// The parameter list with each one's value (0.0 when unreadable), clamped. The device is held
// by `lent` across the calls.
struct ParamSnapshot {
    // The two lists run in parallel: `values[i]` belongs to `infos[i]`, and both have the same
    // length once the snapshot is returned.
    std::vector<quorvane::ParameterInfo> infos;
    std::vector<double> values;
};

// `lent` is used by reference across suspensions, so the caller must keep it alive, with the
// device already taken, until this future completes. The device is not put back here, on success
// or on failure; that remains the caller's task.
run_loop::Future<std::expected<ParamSnapshot, std::string>> read_param_snapshot(LentDevice& lent) {
    auto listed = co_await lent.run([](quorvane::Device& d) { return d.list_parameter_info(); });
    if (!listed) {
        co_return std::unexpected("list_parameter_info failed: " + listed.error().display());
    }
    ParamSnapshot snapshot{.infos = std::move(*listed), .values = {}};
    snapshot.values.reserve(snapshot.infos.size());
    for (const auto& info : snapshot.infos) {
        const std::uint32_t id = info.id;
        // One unreadable parameter does not fail the snapshot, unlike a failed listing. A reading
        // of 1.2 is stored as 1.0, and a failed one as 0.0.
        auto value =
            co_await lent.run([id](quorvane::Device& d) { return d.get_parameter_base_value(id); });
        snapshot.values.push_back(std::clamp(value ? *value : 0.0, 0.0, 1.0));
    }
    co_return snapshot;
}

// Asks the host to schedule a parameter flush, so that a gesture or value from the editor gets
// through even while the host is not processing audio. The params extension is optional, hence a
// missing table or callback is passed over silently.
void request_host_flush(const DeviceCommandStates& states) {
    if (states.host_params != nullptr && states.host_params->request_flush != nullptr) {
        states.host_params->request_flush(states.host);
    }
}

// A body's outcome as the bridge sends it; a failure inside a poll is answered as an error
// too, so it never ends the dispatch task unanswered.
class DeviceCommandHandler final : public vexa::CommandHandler {
public:
    using Body = std::function<DeviceCommandOutcome(const vexa::CommandContext&)>;
    explicit DeviceCommandHandler(Body body)
        : body_(std::move(body)) {}

    // Exceptions can come from two places: the body itself, before a future exists, and a later
    // poll of that future. Each has its own catch, and both give the page an error of the form
    // "<command> failed: <what>".
    run_loop::Future<vexa::CommandResult> call(const vexa::CommandContext& context) override {
        // Copied because the returned future may be polled after `context` is gone.
        std::string command = context.command;
        std::optional<DeviceCommandOutcome> outcome;
        try {
            outcome.emplace(body_(context));
        } catch (const std::exception& e) {
            return run_loop::make_ready_future(vexa::CommandResult(
                std::unexpected(nlohmann::json(command + " failed: " + e.what()))));
        }
        // The outcome moves into the closure, so the returned future owns the running command and
        // its coroutine state.
        return run_loop::Future<vexa::CommandResult>::from_poll(
            [command = std::move(command), outcome = std::move(*outcome)](
                const run_loop::Waker& waker) mutable -> std::optional<vexa::CommandResult> {
                try {
                    auto ready = outcome.poll(waker);
                    // Still pending: `outcome.poll` was given the waker, and an empty optional
                    // tells the caller to poll again later.
                    if (!ready) {
                        return std::nullopt;
                    }
                    // The error text becomes a JSON string value, the form in which the page's
                    // promise is rejected.
                    if (!*ready) {
                        return vexa::CommandResult(
                            std::unexpected(nlohmann::json(std::move(ready->error()))));
                    }
                    return vexa::CommandResult(std::move(**ready));
                } catch (const std::exception& e) {
                    VARTEL_LOG_ERROR(k_gui_log_target, "{} failed: {}", command, e.what());
                    return vexa::CommandResult(
                        std::unexpected(nlohmann::json(command + " failed: " + e.what())));
                }
            });
    }

private:
    Body body_;
};

std::shared_ptr<vexa::CommandHandler> handler(DeviceCommandHandler::Body body) {
    return std::make_shared<DeviceCommandHandler>(std::move(body));
}

// Answers a request whose arguments could not be read. No coroutine is started, so neither a turn
// nor the device is taken.
DeviceCommandOutcome ready_error(std::string text) {
    return run_loop::make_ready_future(Outcome(std::unexpected(std::move(text))));
}

} // namespace

// Gathers what the commands need from the instance, so that the coroutines do not hold a reference
// to `PluginMainThread` itself.
DeviceCommandStates device_command_states(const PluginMainThread& main_thread) {
    return {.plugin_name = main_thread.shared->plugin.name,
            .device_slot = main_thread.device_slot,
            .command_queue = main_thread.command_queue,
            .gui_param_channel = main_thread.gui_param_channel,
            .param_sync = main_thread.param_sync,
            .event_hub = main_thread.event_hub,
            .host = main_thread.host,
            .host_params = main_thread.host_params};
}

// `states` is taken by value because the body suspends: the coroutine frame keeps its own copy,
// where a reference could dangle after the first wait.
DeviceCommandOutcome init_gui_state(DeviceCommandStates states) {
    DeviceCommandTurn turn = states.command_queue->take_turn();
    co_await turn.wait();
    LentDevice lent(states.device_slot); // declared after the turn: back before it is released

    // When the device cannot be taken there is nothing to put back, so the command may leave at
    // once.
    if (auto taken = lent.take(); !taken) {
        co_return failed(std::move(taken.error()));
    }
    auto snapshot = co_await read_param_snapshot(lent);
    // Starts as an array so that a device without parameters answers `[]` rather than null.
    nlohmann::json params = nlohmann::json::array();
    if (snapshot) {
        for (std::size_t i = 0; i < snapshot->infos.size(); ++i) {
            const auto& info = snapshot->infos[i];
            const std::uint32_t id = info.id;
            const double value = snapshot->values[i];
            // A parameter whose text cannot be produced stays in the list with a fixed replacement
            // text; the command goes on.
            auto text = co_await lent.run(
                [id, value](quorvane::Device& d) { return d.value_to_text(id, value); });
            params.push_back(gui_param_info_to_json(
                gui_param_info(info, value, text ? std::move(*text) : k_text_conversion_failed)));
        }
    }
    // The device goes back before the snapshot's own failure is looked at, so a failed listing
    // does not keep it out of the slot. If both fail, the put-back failure is the one reported.
    if (auto restored = lent.restore(); !restored) {
        co_return restore_failed_json(restored.error());
    }
    if (!snapshot) {
        co_return failed(std::move(snapshot.error()));
    }
    co_return nlohmann::json{{"params", std::move(params)}, {"plugin_name", states.plugin_name}};
}

DeviceCommandOutcome subscribe_param_updates(DeviceCommandStates states, Channel channel) {
    {
        // The inner scope drops the lock before the first `co_await`. Held across the wait for a
        // turn, it would block a forwarder that needs the same lock.
        auto guard = states.gui_param_channel->channel.lock();
        if (!guard) {
            co_return failed(k_param_channel_lock_failed);
        }
        // The channel stored before is released here, so its page channel gets its end marker.
        **guard = channel;
    }

    // Since the channel is already stored, events forwarded during this wait go to the new page.
    // They may therefore arrive before the initial values sent below.
    DeviceCommandTurn turn = states.command_queue->take_turn();
    co_await turn.wait();
    LentDevice lent(states.device_slot);

    if (auto taken = lent.take(); !taken) {
        co_return failed(std::move(taken.error()));
    }
    auto snapshot = co_await read_param_snapshot(lent);
    if (auto restored = lent.restore(); !restored) {
        co_return restore_failed_json(restored.error());
    }
    if (!snapshot) {
        co_return failed(std::move(snapshot.error()));
    }
    // Without parameters no message is sent and the subscription still succeeds.
    if (!snapshot->infos.empty()) {
        nlohmann::json values = nlohmann::json::array();
        for (std::size_t i = 0; i < snapshot->infos.size(); ++i) {
            values.push_back({{"param_id", snapshot->infos[i].id}, {"value", snapshot->values[i]}});
        }
        // Sent after the device is back and before the command's own reply. The stored channel
        // stays in place even if this send fails.
        auto sent = channel.send({{"type", "param-values"}, {"values", std::move(values)}});
        if (!sent) {
            co_return failed("failed to send initial param values: " + sent.error().display());
        }
    }
    co_return nlohmann::json{{"ok", true}};
}

// Handles a gesture mark, a value, or both in one request. The gesture is marked first, and only a
// value needs the device; a pure gesture answers with a null `text`.
DeviceCommandOutcome apply_param_change(DeviceCommandStates states,
                                        ApplyParamChangeRequest request) {
    DeviceCommandTurn turn = states.command_queue->take_turn();
    co_await turn.wait();
    LentDevice lent(states.device_slot);

    if (!request.value && !request.gesture) {
        co_return failed(k_value_or_gesture_required);
    }
    const std::uint32_t id = request.param_id;
    // The sync state also serves as the check of the id: an unknown parameter is refused here or
    // at the pending value below, before the device is borrowed.
    if (request.gesture) {
        const bool known = *request.gesture == SetParamGesture::begin
                               ? states.param_sync->mark_gesture_begin(id)
                               : states.param_sync->mark_gesture_end(id);
        if (!known) {
            co_return failed(k_unknown_param_id);
        }
    }
    nlohmann::json text = nullptr;
    if (request.value) {
        // A request of 1.3 is set as 1.0, and -0.2 as 0.0.
        const double requested = std::clamp(*request.value, 0.0, 1.0);
        if (!states.param_sync->set_gui_pending_value(id, requested)) {
            co_return failed(k_unknown_param_id);
        }
        if (auto taken = lent.take(); !taken) {
            co_return failed(std::move(taken.error()));
        }
        auto set = co_await lent.run([id, requested](quorvane::Device& d) {
            return d.set_parameter_base_value(id, requested);
        });
        // The device has to go back on this path too. A failed put-back replaces the set's error
        // and is sent as plain text, without the JSON quoting that `init_gui_state` and
        // `subscribe_param_updates` apply.
        if (!set) {
            if (auto restored = lent.restore(); !restored) {
                co_return failed(std::move(restored.error()));
            }
            co_return failed("set_parameter_base_value failed: " + set.error().display());
        }
        // The device may round or limit what it was given, so the value is read again and the
        // result is what listeners and sync state receive. If 0.26 was set and the device reports
        // 0.25, then 0.25 is published; if the reading fails, the requested value stands in.
        auto read_back =
            co_await lent.run([id](quorvane::Device& d) { return d.get_parameter_base_value(id); });
        const double actual = std::clamp(read_back ? *read_back : requested, 0.0, 1.0);
        auto shown = co_await lent.run(
            [id, actual](quorvane::Device& d) { return d.value_to_text(id, actual); });
        // A failed conversion gives an empty text, since the value has already been applied.
        std::string shown_text = shown ? std::move(*shown) : std::string();
        if (auto restored = lent.restore(); !restored) {
            co_return failed(std::move(restored.error()));
        }
        // Listeners run after the device has been put back, so one that looks into the slot does
        // not find it lent to this command.
        states.event_hub->notify_parameter_listeners(
            ParameterEvent{.param_id = id, .value = actual, .text = shown_text});
        states.param_sync->set_value_from_gui(id, actual);
        text = std::move(shown_text);
    }
    // Reached by gestures as well as values; refused requests return earlier and do not disturb
    // the host.
    request_host_flush(states);
    co_return nlohmann::json{{"ok", true}, {"text", std::move(text)}};
}

DeviceCommandOutcome execute_device_command(DeviceCommandStates states,
                                            ExecuteCommandRequest request) {
    DeviceCommandTurn turn = states.command_queue->take_turn();
    co_await turn.wait();
    LentDevice lent(states.device_slot);

    if (auto taken = lent.take(); !taken) {
        co_return failed(std::move(taken.error()));
    }
    // The guard covers every poll of the device's operation: an exception out of any of them
    // drops the operation and leaves the device here, to be put back below.
    std::optional<quorvane::DeviceResult<std::any>> reply;
    try {
        // `request` lives in the coroutine frame, so capturing it by reference holds across
        // suspensions. The device receives its own copy of the command inside the `std::any`.
        reply = co_await lent.run([&request](quorvane::Device& d) {
            return d.execute_command(std::any(request.command));
        });
    } catch (...) {
        // An empty `reply` is the sign that an exception was thrown, as opposed to a reply that
        // holds a device error. The two are told apart after the put-back.
        reply.reset();
    }
    if (auto restored = lent.restore(); !restored) {
        co_return failed(std::move(restored.error()));
    }
    if (!reply) {
        co_return failed(k_execute_command_panicked);
    }
    if (!*reply) {
        co_return failed(reply->error().display());
    }
    const std::any& value = **reply;
    // An empty `std::any` means the command succeeded with nothing to return, which the page sees
    // as a null `result`.
    if (!value.has_value()) {
        co_return nlohmann::json{{"ok", true}, {"result", nullptr}};
    }
    // The stored type must be exactly `nlohmann::json`; a string or number placed directly in the
    // `std::any` is refused. This check also keeps the `any_cast` below from throwing.
    if (value.type() != typeid(nlohmann::json)) {
        co_return failed(k_unsupported_command_response);
    }
    co_return nlohmann::json{{"ok", true}, {"result", std::any_cast<const nlohmann::json&>(value)}};
}

// The listener shares ownership of the channel holder, so it stays usable for as long as it is
// registered. It looks up the current channel at each event and so follows a page that subscribes
// again.
ParameterEventListener forward_parameter_events_to_gui(std::shared_ptr<GuiParamChannel> channel) {
    return [channel = std::move(channel)](ParameterEvent event) {
        // The channel is copied under the lock and used after its release, so a slow send does not
        // hold up a new subscription.
        std::optional<Channel> copy;
        {
            auto guard = channel->channel.lock();
            if (!guard) {
                VARTEL_LOG_ERROR(k_gui_log_target, "{}", k_param_forward_lock_failed);
                return;
            }
            copy = **guard;
        }
        // No page has subscribed yet, so the event is dropped.
        if (!copy) {
            return;
        }
        // JSON has no NaN or infinity; such a value is sent as null.
        nlohmann::json value = std::isfinite(event.value) ? nlohmann::json(event.value) : nullptr;
        // Same message shape as the initial values, with a single entry:
        // `{"type":"param-values","values":[{"param_id":3,"value":0.5}]}`.
        auto sent = copy->send({{"type", "param-values"},
                                {"values", {{{"param_id", event.param_id}, {"value", value}}}}});
        if (!sent) {
            VARTEL_LOG_ERROR(k_gui_log_target,
                             "Failed to forward parameter event to GUI channel: {}",
                             sent.error().display());
        }
    };
}

// The lambdas capture `states` by value and are not coroutines themselves. They pass copies to the
// functions above, so a running command does not depend on the lambda's captures.
void register_device_commands(vexa::CommandRegistry& registry, const DeviceCommandStates& states) {
    registry.register_command(k_init_gui_state, handler([states](const vexa::CommandContext&) {
                                  return init_gui_state(states);
                              }));
    registry.register_command(k_subscribe_param_updates,
                              handler([states](const vexa::CommandContext& context) {
                                  // The key has to match the `channel` argument the page passes
                                  // when it subscribes.
                                  auto channel = vexa::channel_from_args(context, "channel");
                                  if (!channel) {
                                      return ready_error(std::move(channel.error()));
                                  }
                                  return subscribe_param_updates(states, std::move(*channel));
                              }));
    registry.register_command(
        k_apply_param_change, handler([states](const vexa::CommandContext& context) {
            auto request =
                request_from_args<ApplyParamChangeRequest>(context.args, context.command);
            if (!request) {
                return ready_error(std::move(request.error()));
            }
            return apply_param_change(states, std::move(*request));
        }));
    registry.register_command(
        k_execute_device_command, handler([states](const vexa::CommandContext& context) {
            auto request = request_from_args<ExecuteCommandRequest>(context.args, context.command);
            if (!request) {
                return ready_error(std::move(request.error()));
            }
            return execute_device_command(states, std::move(*request));
        }));
}

} // namespace vartel::clavo_device_adapter
