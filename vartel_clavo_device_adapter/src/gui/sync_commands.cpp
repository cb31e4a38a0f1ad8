/*
 * Carries out the page's commands that finish without waiting. A command with arguments first
 * parses them into a typed request, and a parse failure becomes the command's error text. State
 * shared with other code is reached through locks, and a lock that cannot be taken ends the
 * command with an error. Success is answered with {"ok": true}, or with an object holding the
 * requested values.
 */
#include "vartel_clavo_device_adapter/gui/sync_commands.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vartel_clavo_device_adapter/gui/gui_requests.hpp"
#include "vartel_clavo_device_adapter/gui/gui_states.hpp"
#include "vartel_clavo_device_adapter/gui/white_space.hpp"

namespace vartel::clavo_device_adapter {

namespace {

nlohmann::json ok_answer() {
    return nlohmann::json{{"ok", true}};
}

} // namespace

// Stores the channel and replays the latest event, if there is one, so a page that subscribes late
// still learns the current state. Both happen under one lock, which keeps the stored event from
// changing in between. If the replay fails the command reports an error, but the channel stays
// stored.
CommandOutcome subscribe_custom_events(CustomEventGuiState& state, Channel channel) {
    {
        auto data = state.data.lock();
        if (!data) {
            return std::unexpected(std::string(k_custom_event_state_lock_failed));
        }
        (*data)->channel = channel; // a channel stored before is released here
        if ((*data)->latest_event) {
            if (auto sent = channel_send(channel, *(*data)->latest_event); !sent) {
                return std::unexpected(k_latest_custom_event_send_failed + sent.error().display());
            }
        }
    }
    return ok_answer(); // `channel` is released after the lock, behind the event
}

CommandOutcome subscribe_backend_errors(BackendErrorState& state, Channel channel) {
    if (auto attached = attach_backend_error_channel(state, std::move(channel)); !attached) {
        return std::unexpected(std::move(attached.error()));
    }
    return ok_answer();
}

// Answers ok once the arguments parse, even if the entry's level is disabled and nothing is
// written.
CommandOutcome write_gui_log(const nlohmann::json& args, std::string_view command) {
    auto request = request_from_args<WriteGuiLogRequest>(args, command);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    write_gui_log_entry(*request);
    return ok_answer();
}

CommandOutcome focus_host_window(const vexa::WebviewRef& webview) {
    if (auto focused = webview.focus_parent(); !focused) {
        return std::unexpected(k_focus_parent_failed + focused.error().display());
    }
    return ok_answer();
}

// Checks everything it can before the host is asked, then changes things in a fixed order: host
// window, shared size, web view. A failure in a later step does not undo the earlier ones, so an
// error answer can follow a resize the host has accepted.
CommandOutcome request_gui_resize(const GuiResizeTarget& target, const nlohmann::json& args,
                                  std::string_view command, const vexa::WebviewRef& webview) {
    auto request = request_from_args<RequestGuiResizeRequest>(args, command);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    // Rounding comes before clamping: 800.5 becomes 801, and the limits then apply to that.
    const double width = std::round(request->width); // halves away from zero
    const double height = std::round(request->height);

    // The scale is copied out and the lock ends with this if statement, so it is not held while
    // the host is called below.
    double scale = 1.0;
    if (auto shared = target.shared_scale_factor->lock()) {
        scale = **shared;
    } else {
        return std::unexpected(std::string(k_shared_scale_lock_failed));
    }
    if (target.host_gui == nullptr) {
        return std::unexpected(std::string(k_no_host_gui));
    }
    // The host's set_scale refuses unusable scales; one here would turn every size into 0 or
    // the largest u32 before the host is asked.
    if (!is_valid_gui_scale(scale)) {
        return std::unexpected("gui scale is not usable: " + nlohmann::json(scale).dump());
    }

    // Limits apply to the logical size, before scaling. With a maximum width of 1600 and scale
    // 1.5, a request for 2000 is cut to 1600 and the host is asked for 2400 pixels. std::clamp
    // needs each minimum to be no larger than its maximum.
    const GuiSize logical{std::clamp(width, target.sizes.min.width, target.sizes.max.width),
                          std::clamp(height, target.sizes.min.height, target.sizes.max.height)};
    const std::uint32_t host_width = to_host_pixels(logical.width * scale);
    const std::uint32_t host_height = to_host_pixels(logical.height * scale);
    // A host that leaves request_resize null is treated like one that refuses.
    const bool accepted = target.host_gui->request_resize != nullptr &&
                          target.host_gui->request_resize(target.host, host_width, host_height);
    if (!accepted) {
        return std::unexpected(std::string(k_resize_rejected));
    }

    if (auto shared = target.shared_gui_size->lock()) {
        **shared = logical;
    } else {
        return std::unexpected(std::string(k_shared_size_lock_failed));
    }
    if (auto applied = webview.set_bounds(
            to_view_bounds(webview_bounds(scale, logical.width, logical.height)));
        !applied) {
        return std::unexpected(k_set_bounds_failed + applied.error().display());
    }
    // The answer holds the size after rounding and clamping, which may differ from what the page
    // asked for.
    return nlohmann::json{{"height", logical.height}, {"ok", true}, {"width", logical.width}};
}

CommandOutcome get_gui_session_state(GuiSessionStore& store, const nlohmann::json& args,
                                     std::string_view command) {
    auto request = request_from_args<GuiSessionStateGetRequest>(args, command);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    if (is_blank_text(request->key)) {
        return std::unexpected(std::string(k_empty_session_key));
    }
    // An unknown key leaves this as null, so the page cannot tell it from a key stored with the
    // value null. The value is copied under the lock and the answer is built after it.
    nlohmann::json value;
    {
        auto values = store.values.lock();
        if (!values) {
            return std::unexpected(std::string(k_session_state_lock_failed));
        }
        if (const auto found = (*values)->find(request->key); found != (*values)->end()) {
            value = found->second;
        }
    }
    return nlohmann::json{{"value", std::move(value)}};
}

CommandOutcome set_gui_session_state(GuiSessionStore& store, const nlohmann::json& args,
                                     std::string_view command) {
    auto request = request_from_args<GuiSessionStateSetRequest>(args, command);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    if (is_blank_text(request->key)) {
        return std::unexpected(std::string(k_empty_session_key));
    }
    // The lock is held to the end of the function. A value already stored under the key is
    // replaced.
    auto values = store.values.lock();
    if (!values) {
        return std::unexpected(std::string(k_session_state_lock_failed));
    }
    (**values)[std::move(request->key)] = std::move(request->value);
    return ok_answer();
}

} // namespace vartel::clavo_device_adapter
