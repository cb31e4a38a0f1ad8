#pragma once
// The editor commands that finish at once and never touch the device: the page's custom-event
// and backend-error subscriptions, its log records, the focus back to the host window, its
// resize requests and its session values.
//
// Each body computes the command's outcome in one step: an answer (a JSON object, keys in
// ascending order, sizes as floating-point numbers) or the error text the page sees. Arguments
// are read first; a bad argument never reaches the state. No body holds two locks at once.
//
// [main-thread] Every body runs as a run-loop task of the bridge's dispatch.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clap_abi/gui.hpp"
#include "clap_abi/host.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/channel.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_utils/mutex.hpp"
#include "vexa_command/webview_ref.hpp"

namespace vartel::clavo_device_adapter {

using CommandOutcome = std::expected<nlohmann::json, std::string>;

// Texts of their own.
inline constexpr char k_latest_custom_event_send_failed[] = "failed to send latest custom event: ";
inline constexpr char k_focus_parent_failed[] = "focus_parent failed: ";
inline constexpr char k_shared_scale_lock_failed[] = "failed to lock shared scale";
inline constexpr char k_no_host_gui[] = "Host does not expose CLAP GUI extension";
inline constexpr char k_resize_rejected[] = "Host rejected GUI resize request";
inline constexpr char k_shared_size_lock_failed[] = "failed to lock shared gui size";
inline constexpr char k_set_bounds_failed[] = "set_bounds failed: ";
inline constexpr char k_empty_session_key[] = "gui session state key must not be empty";

// Stores `channel` as the page's custom-event channel (ending one stored before) and sends it
// the latest converted event, if one is held. A failed send keeps both the channel and the
// event. The given handle is released last, so its end marker follows the event.
CommandOutcome subscribe_custom_events(CustomEventGuiState& state, Channel channel);

// Stores `channel` as the page's backend-error channel and sends it every pending error again.
CommandOutcome subscribe_backend_errors(BackendErrorState& state, Channel channel);

// One page log record from the "request" argument; {"ok": true} also when the level is held back.
CommandOutcome write_gui_log(const nlohmann::json& args, std::string_view command);

// Gives the keyboard focus back to the host window; the arguments are ignored.
CommandOutcome focus_host_window(const vexa::WebviewRef& webview);

// What the resize command holds from registration on.
struct GuiResizeTarget {
    GuiConfigSizes sizes;
    std::shared_ptr<vartel::Mutex<double>> shared_scale_factor;
    std::shared_ptr<vartel::Mutex<GuiSize>> shared_gui_size;
    const clap::clap_host* host = nullptr;         // the instance's own host handle
    const clap::clap_host_gui* host_gui = nullptr; // absent: the host has no "clap.gui"
};

// The page asks for a logical size: rounded, clamped to the configured limits, asked of the
// host in host pixels; once the host accepts, stored and applied to the web view. Answers
// {"height", "ok", "width"} with the clamped logical size. A refusal stores nothing.
CommandOutcome request_gui_resize(const GuiResizeTarget& target, const nlohmann::json& args,
                                  std::string_view command, const vexa::WebviewRef& webview);

// {"value": the value stored under the exact key, or null}. A blank key is refused.
CommandOutcome get_gui_session_state(GuiSessionStore& store, const nlohmann::json& args,
                                     std::string_view command);

// Stores the value under the exact key, replacing an earlier one. A blank key is refused.
CommandOutcome set_gui_session_state(GuiSessionStore& store, const nlohmann::json& args,
                                     std::string_view command);

} // namespace vartel::clavo_device_adapter
