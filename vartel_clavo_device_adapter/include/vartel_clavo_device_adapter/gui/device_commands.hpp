#pragma once
// The editor commands that lend the device: the page's start-up snapshot and its parameter
// subscription, parameter changes, and device commands passed through as JSON.
//
// Each one waits its turn in the instance's `DeviceCommandQueue`, takes the device out of its
// slot, puts it back and releases the turn on every path before it answers, so editor device
// work runs one piece at a time in arrival order. While a device operation waits, the device
// is lent back to its slot (lent_device.hpp). Answers are JSON objects with keys in ascending
// order and floating-point values written as such; errors are the texts the page sees.
//
// [main-thread] Every body runs as a run-loop task of the bridge's dispatch.
#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "clap_abi/host.hpp"
#include "clap_abi/params.hpp"
#include "run_loop/future.hpp"
#include "vartel_clavo_device_adapter/gui/gui_requests.hpp"
#include "vartel_clavo_device_adapter/plugin/channel.hpp"
#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"
#include "vexa_command/command_registry.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

inline constexpr char k_init_gui_state[] = "init_gui_state";
inline constexpr char k_subscribe_param_updates[] = "subscribe_param_updates";
inline constexpr char k_apply_param_change[] = "apply_param_change";
inline constexpr char k_execute_device_command[] = "execute_device_command";

inline constexpr char k_text_conversion_failed[] = "(text conversion failed)";
inline constexpr char k_value_or_gesture_required[] = "Either value or gesture is required";
inline constexpr char k_unknown_param_id[] = "unknown param_id";
inline constexpr char k_execute_command_panicked[] = "execute_command panicked";
inline constexpr char k_unsupported_command_response[] = "unsupported execute_command response";
inline constexpr char k_param_forward_lock_failed[] = "Failed to lock gui channel while forwarding";

using DeviceCommandOutcome = run_loop::Future<std::expected<nlohmann::json, std::string>>;

// What the four commands hold from registration on.
struct DeviceCommandStates {
    std::string plugin_name; // copied at registration
    std::shared_ptr<DeviceSlot> device_slot;
    std::shared_ptr<DeviceCommandQueue> command_queue;
    std::shared_ptr<GuiParamChannel> gui_param_channel;
    std::shared_ptr<ParamSyncState> param_sync;
    std::shared_ptr<ParameterEventHub> event_hub;
    const clap::clap_host* host = nullptr;
    const clap::clap_host_params* host_params = nullptr; // absent: no flush is asked for
};

DeviceCommandStates device_command_states(const PluginMainThread& main_thread);

// {"params": every parameter with its value, text, kind, options and step, "plugin_name"}.
DeviceCommandOutcome init_gui_state(DeviceCommandStates states);

// Stores `channel` as the page's parameter channel (ending one stored before), then sends it
// one "param-values" message with every parameter's value; answers {"ok": true}.
DeviceCommandOutcome subscribe_param_updates(DeviceCommandStates states, Channel channel);

// Gesture marks and the pending value for the host, the value on the device, the page told of
// the value the device took; {"ok": true, "text": the device's text, or null for a gesture}.
DeviceCommandOutcome apply_param_change(DeviceCommandStates states,
                                        ApplyParamChangeRequest request);

// The device's answer to a JSON command: {"ok": true, "result": the reply, or null}.
DeviceCommandOutcome execute_device_command(DeviceCommandStates states,
                                            ExecuteCommandRequest request);

// The listener that sends each parameter event to the page's parameter channel, if one is
// stored, as {"type": "param-values", "values": [{"param_id", "value"}]}.
ParameterEventListener forward_parameter_events_to_gui(std::shared_ptr<GuiParamChannel> channel);

// Inserts the four commands, replacing handlers registered before under the same names.
void register_device_commands(vexa::CommandRegistry& registry, const DeviceCommandStates& states);

} // namespace vartel::clavo_device_adapter
