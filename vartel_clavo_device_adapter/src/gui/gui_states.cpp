/*
 * Supports the state the editor page shares with the plugin: it drops stored channels, writes the
 * page's log entries and describes parameters as JSON. Clearing a channel moves it out under the
 * lock and destroys it after the lock is gone. Log entries and parameter descriptions keep no
 * state; they turn one input into one output.
 */
#include "vartel_clavo_device_adapter/gui/gui_states.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/gui/white_space.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/json_writer.hpp"

namespace vartel::clavo_device_adapter {

void clear_gui_param_channel(GuiParamChannel& state) noexcept {
    std::optional<Channel> released;
    {
        auto channel = state.channel.lock();
        if (!channel) {
            VARTEL_LOG_ERROR(k_gui_log_target, "{}", k_param_channel_lock_failed_clearing);
            return;
        }
        released = std::exchange(**channel, std::nullopt);
    }
    // Released outside the lock: its end marker goes out here.
}

// Works like clear_gui_param_channel, and also forgets the latest event under the same lock.
// Otherwise the next subscriber would be sent an event from before the clearing.
void clear_custom_event_gui_state(CustomEventGuiState& state) noexcept {
    std::optional<Channel> released;
    {
        auto data = state.data.lock();
        if (!data) {
            VARTEL_LOG_ERROR(k_gui_log_target, "{}", k_custom_event_state_lock_failed_clearing);
            return;
        }
        released = std::exchange((*data)->channel, std::nullopt);
        (*data)->latest_event.reset();
    }
}

namespace {

log::Level log_level(std::optional<GuiLogLevel> level) noexcept {
    // An entry without a level counts as debug.
    switch (level.value_or(GuiLogLevel::debug)) {
    case GuiLogLevel::trace:
        return log::Level::trace;
    case GuiLogLevel::debug:
        return log::Level::debug;
    case GuiLogLevel::info:
        return log::Level::info;
    case GuiLogLevel::warn:
        return log::Level::warn;
    case GuiLogLevel::error:
        return log::Level::error;
    }
    // Reached only for a value outside the enumerators. The switch has no default.
    return log::Level::debug;
}

} // namespace

void write_gui_log_entry(const WriteGuiLogRequest& request) noexcept {
    // A missing or blank target falls back to the page's own. The view may point into the request,
    // so it must not outlive it.
    const std::string_view target = request.target && !is_blank_text(*request.target)
                                        ? std::string_view(*request.target)
                                        : std::string_view(k_page_log_target);
    const log::Level level = log_level(request.level);
    // Tested before the data is turned into text, so a disabled level costs no serialization.
    if (!log::enabled(level, target)) {
        return;
    }
    try {
        if (!request.data || request.data->is_null()) {
            log::write(level, target, request.message);
            return;
        }
        // Values read from the page always have a JSON text; dump() only stands in should the
        // writer ever refuse one.
        const auto data = quorvane::write_json(*request.data);
        log::write(level, target,
                   request.message + " data=" + (data ? *data : request.data->dump()));
    } catch (...) {
        // If building the longer text throws, the message is still logged, without its data.
        log::write(level, target, request.message);
    }
}

GuiParamInfo gui_param_info(const quorvane::ParameterInfo& info, double value, std::string text) {
    GuiParamInfo out{.param_id = info.id,
                     .display_name = info.name,
                     .value = value,
                     .text = std::move(text),
                     .kind = "numeric",
                     .options = {},
                     .step = std::nullopt};
    // A choice parameter without labels matches neither branch and stays "numeric" with no step.
    if (const auto* choice = std::get_if<quorvane::ChoiceKind>(&info.kind);
        choice != nullptr && !choice->labels.empty()) {
        out.kind = "choice";
        out.options = choice->labels;
    } else if (const auto* continuous = std::get_if<quorvane::ContinuousKind>(&info.kind);
               continuous != nullptr && continuous->steps) {
        // The step is a fraction of the 0 to 1 range: 4 steps give 0.25. Raising 0 to 1 avoids a
        // division by zero and gives 1.0.
        out.step = 1.0 / static_cast<double>(std::max<std::uint32_t>(*continuous->steps, 1));
    }
    return out;
}

nlohmann::json gui_param_info_to_json(const GuiParamInfo& info) {
    // All the keys are present in each answer; a parameter without a step carries null there.
    return nlohmann::json{
        {"display_name", info.display_name},
        {"kind", info.kind},
        {"options", info.options},
        {"param_id", info.param_id},
        {"step", info.step ? nlohmann::json(*info.step) : nlohmann::json(nullptr)},
        {"text", info.text},
        {"value", info.value},
    };
}

} // namespace vartel::clavo_device_adapter
