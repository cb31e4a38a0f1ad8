/*
 * Turns backend errors into JSON and sends them to the one channel held in the shared state.
 * Attaching a channel replays the pending records through it; later errors go out singly. The
 * channel and the pending list have separate locks, taken one after the other and released before
 * a send starts. The `delivered` count, stored beside the channel, joins the two paths: it tells a
 * single send whether the replay covers its record.
 */
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"

#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

nlohmann::json backend_error_to_json(const BackendError& error) {
    // nlohmann's object keeps its keys sorted, which is the order the page contract wants.
    return nlohmann::json{
        {"code", error.code}, {"message", error.message}, {"type", k_backend_error_type}};
}

std::expected<void, std::string> attach_backend_error_channel(BackendErrorState& state,
                                                              Channel channel) {
    std::vector<BackendError> records;
    {
        auto stored = state.channel.lock();
        if (!stored) {
            return std::unexpected(std::string("failed to lock backend error channel"));
        }
        (*stored)->channel = channel; // the one stored before is released here, ending it
        (*stored)->delivered = 0;
    }
    {
        auto pending = state.pending.lock();
        if (!pending) {
            VARTEL_LOG_ERROR(k_plugin_log_target, "backend error pending events mutex poisoned");
            return {};
        }
        // A copy, so the replay runs without the pending lock and other threads can reach the list
        // while it sends.
        records = **pending;
    }
    // Sends posted from other threads for records this attachment covers are skipped.
    if (auto stored = state.channel.lock()) {
        (*stored)->delivered = records.size();
    }
    // The first failed send ends the replay with an error; the channel stays stored in the state.
    for (const auto& record : records) {
        if (auto sent = channel_send(channel, backend_error_to_json(record)); !sent) {
            return std::unexpected("failed to send pending backend error: " +
                                   sent.error().display());
        }
    }
    return {};
}

void clear_backend_error_channel(BackendErrorState& state) noexcept {
    auto stored = state.channel.lock();
    if (!stored) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "backend error channel mutex poisoned");
        return;
    }
    (*stored)->channel.reset();
    (*stored)->delivered = 0;
}

void send_backend_error_to_channel(BackendErrorState& state, const BackendError& error,
                                   std::optional<std::size_t> position) noexcept {
    try {
        std::optional<Channel> copy;
        {
            auto stored = state.channel.lock();
            if (!stored) {
                VARTEL_LOG_ERROR(k_plugin_log_target, "backend error channel mutex poisoned");
                return;
            }
            // With 3 records replayed, `delivered` is 3: positions 0 to 2 stop here and position 3
            // goes on. An error without a position is sent whatever the count.
            if (position && *position < (*stored)->delivered) {
                return; // the attachment sent it with the pending list
            }
            // Copied under the lock so that the send below can run without it.
            copy = (*stored)->channel;
        }
        if (copy) {
            if (auto sent = channel_send(*copy, backend_error_to_json(error)); !sent) {
                VARTEL_LOG_ERROR(k_plugin_log_target,
                                 "Failed to forward backend error to GUI channel: {}",
                                 sent.error().display());
            }
        } // the copy is released here, after the send, which ends it
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "Failed to forward backend error to GUI channel: {}",
                         e.what());
    }
}

} // namespace vartel::clavo_device_adapter
