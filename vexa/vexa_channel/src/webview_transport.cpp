/*
 * Delivers channel messages to a web view by running scripts in it. A small envelope travels
 * inside the script; for a larger one the message's JSON is parked in the channel data store and
 * the script tells the page to fetch it. Both ways, and the end marker, pass through run(), which
 * executes the script directly on the view's thread and posts it from any other. When the view is
 * gone or the thread takes no work, run() also removes the parked data.
 */
#include "vexa_channel/webview_transport.hpp"

#include "vartel_log/log.hpp"
#include "vartel_utils/json_writer.hpp"
#include "vexa_channel/channel_data_store.hpp"
#include "vexa_channel/channel_scripts.hpp"

namespace vexa {
namespace {

constexpr const char* log_target = "vexa_channel::webview_transport";

ChannelError closed() {
    return ChannelError{ChannelError::Kind::Closed, {}};
}

} // namespace

std::expected<void, ChannelError> WebviewTransport::deliver(std::uint32_t channel_id,
                                                            const nlohmann::json& message,
                                                            std::uint32_t index) noexcept {
    try {
        auto envelope = message_envelope(message, index);
        if (!envelope) {
            return std::unexpected(ChannelError{ChannelError::Kind::Json, envelope.error()});
        }
        // The limit counts the bytes of the whole envelope, not of the message alone, and is
        // exclusive: an envelope of exactly the limit goes through the store.
        if (envelope->size() < inline_envelope_limit) {
            return run(inline_message_script(channel_id, *envelope), 0);
        }
        // Only the message is stored, without its envelope, because the fetch script wraps the
        // response and adds the index itself.
        auto body = quorvane::write_json(message); // cannot fail once the envelope was written
        if (!body) {
            return std::unexpected(ChannelError{ChannelError::Kind::Json, body.error()});
        }
        const std::uint32_t data_id = next_channel_data_id();
        // Must happen before the script runs or is posted, since the page may ask for the id as
        // soon as it does. The view id lets channel_data_drop_view find the entry if the page
        // never fetches it.
        channel_data_put(data_id, ChannelData{ChannelDataKind::Json,
                                              std::vector<std::uint8_t>(body->begin(), body->end()),
                                              view_id_});
        return run(fetch_message_script(channel_id, data_id, index), data_id);
    } catch (const std::exception& e) {
        return std::unexpected(ChannelError{ChannelError::Kind::Json, e.what()});
    }
}

std::expected<void, ChannelError> WebviewTransport::deliver_end(std::uint32_t channel_id,
                                                                std::uint32_t index) noexcept {
    try {
        return run(inline_message_script(channel_id, end_marker(index)), 0);
    } catch (const std::exception& e) {
        return std::unexpected(ChannelError{ChannelError::Kind::Json, e.what()});
    }
}

// A `data_id` of 0 means nothing was parked. On the view's thread the result is that of the script
// itself; from another thread success only means the work was queued, and a later script failure
// is just logged.
std::expected<void, ChannelError> WebviewTransport::run(std::string script,
                                                        std::uint32_t data_id) noexcept {
    if (thread_->is_current()) {
        auto target = target_.lock();
        if (target == nullptr) {
            if (data_id != 0) {
                (void)channel_data_take(data_id);
            }
            return std::unexpected(closed());
        }
        auto ran = target->run_script(script);
        if (!ran) {
            // The stored message stays: the page may still fetch it, and the view's end drops it.
            return std::unexpected(ChannelError{ChannelError::Kind::WebView, ran.error()});
        }
        return {};
    }
    // The work captures copies and not `this`, so it does not depend on the transport still
    // existing when it runs. The target stays weak so that queued work does not keep the view
    // alive.
    const bool posted = thread_->post([target = target_, script = std::move(script), data_id] {
        auto view = target.lock(); // on the view's thread, where its last release may happen
        if (view == nullptr) {
            if (data_id != 0) {
                (void)channel_data_take(data_id);
            }
            return;
        }
        if (auto ran = view->run_script(script); !ran) {
            VARTEL_LOG_WARN(log_target, "channel script failed: {}", ran.error());
        }
    });
    if (!posted) {
        // The work will not run, so no page will learn this id and the entry has to be taken back
        // here.
        if (data_id != 0) {
            (void)channel_data_take(data_id);
        }
        return std::unexpected(closed());
    }
    return {};
}

} // namespace vexa
