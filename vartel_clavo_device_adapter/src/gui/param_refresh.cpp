/*
 * Pushes changed parameter values to the editor's listeners while the editor is visible. A
 * one-shot timer rearms itself from its own tick, and a tick starts a dispatch coroutine unless
 * one is still running. The dispatch waits for its turn in the command queue, borrows the device,
 * reads value and text for each collected update and gives the device back. The atomics in the
 * shared states tie this together: visibility and generation end the timer chain, and the
 * in-flight flag keeps dispatches from piling up.
 */
#include "vartel_clavo_device_adapter/gui/param_refresh.hpp"

#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "run_loop/run_loop.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/gui/lent_device.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

namespace {

constexpr std::chrono::nanoseconds k_refresh_period = std::chrono::milliseconds(16);

void arm(GuiRefreshStates states, std::uint64_t generation);

void gui_refresh_tick(GuiRefreshStates states, std::uint64_t generation) {
    // Starting the timer again raises the generation, say from 4 to 5, so a tick still carrying 4
    // stops here and two chains do not run side by side.
    if (!states.editor_visible->load() || states.generation->load() != generation) {
        return; // the chain ends here
    }
    // exchange returns the former value: true means a dispatch is still busy, so this tick starts
    // none but still rearms the timer.
    if (!states.dispatch_in_flight->exchange(true)) {
        (void)run_loop::RunLoop::current()->spawn(gui_param_dispatch(states));
    }
    arm(std::move(states), generation);
}

void arm(GuiRefreshStates states, std::uint64_t generation) {
    auto loop = run_loop::RunLoop::current();
    // No handle is kept to cancel the timer; the chain is ended by the test at the top of the
    // tick.
    std::move(loop->schedule(k_refresh_period, [states = std::move(states), generation]() mutable {
        gui_refresh_tick(std::move(states), generation);
    })).detach();
}

} // namespace

GuiRefreshStates gui_refresh_states(const PluginMainThread& main_thread) {
    return {.param_sync = main_thread.param_sync,
            .event_hub = main_thread.event_hub,
            .device_slot = main_thread.device_slot,
            .command_queue = main_thread.command_queue,
            .editor_visible = main_thread.editor_visible,
            .dispatch_in_flight = main_thread.refresh_dispatch_in_flight,
            .generation = main_thread.refresh_generation};
}

void start_gui_refresh_timer(const GuiRefreshStates& states) {
    // fetch_add returns the value before the addition, so adding 1 gives the chain the number now
    // stored.
    arm(states, states.generation->fetch_add(1) + 1);
}

run_loop::Future<Unit> gui_param_dispatch(GuiRefreshStates states) {
    // Cleared on every way out (a failure inside a device call included), after the turn.
    struct InFlight {
        std::shared_ptr<std::atomic<bool>> flag;
        ~InFlight() { flag->store(false); }
    } in_flight{states.dispatch_in_flight};
    if (states.editor_visible->load()) {
        DeviceCommandTurn turn = states.command_queue->take_turn();
        co_await turn.wait();
        LentDevice lent(states.device_slot);
        // Updates are collected only once the device is in hand, so a failed take does not consume
        // them.
        if (lent.take()) {
            for (const GuiParamUpdate& update : states.param_sync->collect_gui_param_updates()) {
                const std::uint32_t id = update.param_id;
                auto read = co_await lent.run(
                    [id](quorvane::Device& d) { return d.get_parameter_base_value(id); });
                // The device's own value is preferred and the collected one is the fallback. The
                // text is made from the clamped value so that both agree; if that fails, listeners
                // get an empty text.
                const double value = clamp01(read ? *read : update.value);
                auto text = co_await lent.run(
                    [id, value](quorvane::Device& d) { return d.value_to_text(id, value); });
                states.event_hub->notify_parameter_listeners(ParameterEvent{
                    .param_id = id, .value = value, .text = text ? std::move(*text) : ""});
            }
            if (auto restored = lent.restore(); !restored) {
                VARTEL_LOG_ERROR(k_gui_log_target,
                                 "GUI parameter dispatch failed to restore device: {}",
                                 nlohmann::json(restored.error()).dump());
            }
        }
    }
}

} // namespace vartel::clavo_device_adapter
