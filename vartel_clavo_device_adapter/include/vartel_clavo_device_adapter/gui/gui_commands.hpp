#pragma once
// The editor's commands in its command registry: each handler holds shared handles to the
// instance's editor states from registration until the registry lets it go, so what one editor
// stores (session values, the accepted size) the next one finds.
//
// [main-thread] Registration and every call run on the main thread; a call's failure (an
// exception included) becomes its error text for the page, never an exception in the loop.
#include <memory>
#include <string_view>

#include "vartel_clavo_device_adapter/gui/sync_commands.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"
#include "vexa_command/command_registry.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

inline constexpr char k_subscribe_custom_events[] = "subscribe_custom_events";
inline constexpr char k_subscribe_backend_errors[] = "subscribe_backend_errors";
inline constexpr char k_write_gui_log[] = "write_gui_log";
inline constexpr char k_focus_host_window[] = "focus_host_window";
inline constexpr char k_request_gui_resize[] = "request_gui_resize";
inline constexpr char k_get_gui_session_state[] = "get_gui_session_state";
inline constexpr char k_set_gui_session_state[] = "set_gui_session_state";

// What the commands hold.
struct GuiCommandStates {
    std::shared_ptr<CustomEventGuiState> custom_event_gui_state;
    std::shared_ptr<BackendErrorState> backend_errors;
    std::shared_ptr<GuiSessionStore> gui_session_store;
    GuiResizeTarget resize; // the configured sizes are copied at registration
};

// The instance's handles, and its published sizes.
GuiCommandStates gui_command_states(const PluginMainThread& main_thread);

// Inserts the commands that finish at once, replacing (and releasing) handlers registered
// before under the same names: subscribe_custom_events, subscribe_backend_errors,
// write_gui_log, focus_host_window, request_gui_resize, get_gui_session_state,
// set_gui_session_state.
void register_gui_commands(vexa::CommandRegistry& registry, const GuiCommandStates& states);

} // namespace vartel::clavo_device_adapter
