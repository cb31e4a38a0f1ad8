#pragma once
// What the editor side does with the instance's editor states (plugin/editor_states.hpp)
// outside its commands: the texts logged or answered when one of their locks is broken, the
// two clearing operations an editor's start and close use, the page's log writer, and the
// parameter description the page starts from.
//
// [main-thread] except where noted. Log target of the clearing operations:
// "vartel_clavo_device_adapter::plugin::gui".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_contract/parameter_info.hpp"
#include "vartel_clavo_device_adapter/gui/gui_requests.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"

namespace vartel::clavo_device_adapter {

// Answered to the page by a command that finds the lock broken.
inline constexpr char k_session_state_lock_failed[] = "failed to lock gui session state";
inline constexpr char k_custom_event_state_lock_failed[] = "failed to lock custom event GUI state";
inline constexpr char k_param_channel_lock_failed[] = "failed to lock gui channel";
// Logged by the clearing operations.
inline constexpr char k_param_channel_lock_failed_clearing[] =
    "Failed to lock gui channel while clearing";
inline constexpr char k_custom_event_state_lock_failed_clearing[] =
    "Failed to lock custom event GUI state while clearing";

// Target of page log records that name none of their own.
inline constexpr char k_page_log_target[] = "vartel_clavo_device_adapter::gui";

// Releases the stored parameter channel (its end marker goes to the page). A broken lock is
// logged and leaves the record as it was.
void clear_gui_param_channel(GuiParamChannel& state) noexcept;

// Releases the stored custom-event channel and drops the latest event kept for a later page.
// A broken lock is logged and leaves the record as it was.
void clear_custom_event_gui_state(CustomEventGuiState& state) noexcept;

// [any-thread] Writes one record through the process logger, unless its filter holds the level
// back: the request's target when it is not blank (used untrimmed), else the page target; the
// message, followed by " data=" and the data's compact JSON when data is present; Debug when no
// level is named. Never fails.
void write_gui_log_entry(const WriteGuiLogRequest& request) noexcept;

// One parameter as the page starts from it.
struct GuiParamInfo {
    std::uint32_t param_id = 0;
    std::string display_name;
    double value = 0.0; // normalised, clamped to 0..1
    std::string text;   // the display text of `value`
    std::string kind;   // "choice" or "numeric"
    std::vector<std::string> options;
    std::optional<double> step; // none: continuous (and every choice)
    friend bool operator==(const GuiParamInfo&, const GuiParamInfo&) = default;
};

// The description of a parameter with its current value and text. A parameter with option
// names is a choice without a step; any other is numeric, stepped by 1 / max(step count, 1)
// when it has a step count, continuous otherwise.
GuiParamInfo gui_param_info(const quorvane::ParameterInfo& info, double value, std::string text);

// {"display_name", "kind", "options", "param_id", "step", "text", "value"}; value and step as
// floating-point numbers, step null when continuous.
nlohmann::json gui_param_info_to_json(const GuiParamInfo& info);

} // namespace vartel::clavo_device_adapter
