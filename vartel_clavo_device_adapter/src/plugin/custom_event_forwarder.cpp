/*
 * Forwards device custom events to the GUI channel as JSON and caches the latest one in shared
 * state. With a channel set, an event is converted, cached and then sent; with none set, the
 * cached event is dropped and just the crash reporting consent is applied. The state lock is taken
 * anew for each short step and is not held while converting or sending.
 */
#include "vartel_clavo_device_adapter/plugin/custom_event_forwarder.hpp"

#include <optional>

#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

void forward_custom_event_to_gui(CustomEventGuiState& state, const CustomEventConverter& converter,
                                 const DeviceCustomEvent& event) noexcept {
    try {
        std::optional<Channel> channel;
        {
            auto data = state.data.lock();
            if (!data) {
                VARTEL_LOG_ERROR(k_plugin_log_target,
                                 "Failed to lock custom event GUI state while forwarding");
            } else if ((*data)->channel) {
                channel = (*data)->channel;
            } else {
                (*data)->latest_event.reset();
            }
        }
        // Also reached when the lock failed above, so the consent is applied in that case too.
        if (!channel) {
            (void)converter.apply_crash_reporting_consent(event);
            return;
        }
        nlohmann::json json = converter.convert_custom_event(event);
        // Cached before the send, so the event is kept even if the channel turns out to be dead.
        if (auto data = state.data.lock()) {
            (*data)->latest_event = json;
        } else {
            VARTEL_LOG_ERROR(k_plugin_log_target,
                             "Failed to lock custom event GUI state while caching");
        }
        if (auto sent = channel_send(*channel, json); !sent) {
            VARTEL_LOG_ERROR(k_plugin_log_target,
                             "Failed to forward custom event to GUI channel: {}",
                             sent.error().display());
            // Dropping the channel after a failed send puts later events on the path without one,
            // until a new channel is set.
            if (auto data = state.data.lock()) {
                (*data)->channel.reset();
            } else {
                VARTEL_LOG_ERROR(
                    k_plugin_log_target,
                    "Failed to lock custom event GUI state while clearing failed channel");
            }
        }
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "Failed to forward custom event to GUI channel: {}",
                         e.what());
    }
}

// The listener shares ownership of both objects, so they live as long as it does. `state` must not
// be null; a null event or converter makes the call do nothing.
CustomEventListener custom_event_forwarder(std::shared_ptr<CustomEventGuiState> state,
                                           std::shared_ptr<const CustomEventConverter> converter) {
    return [state = std::move(state),
            converter = std::move(converter)](std::shared_ptr<const DeviceCustomEvent> event) {
        if (event != nullptr && converter != nullptr) {
            forward_custom_event_to_gui(*state, *converter, *event);
        }
    };
}

} // namespace vartel::clavo_device_adapter
