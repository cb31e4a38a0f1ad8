#pragma once
// The host's "clap.state" calls: save writes the instance's state document to the host's
// stream, load reads one back into the device.
//
// Both are tolerated on any thread. The device work always happens on the run-loop thread:
// directly when the call arrives there, otherwise in a closure posted with `send_marshalled`
// (held back while another synchronous wait is active, so it never nests one) while the
// calling thread waits for its one reply. The wait has no deadline.
#include <expected>
#include <string>
#include <vector>

#include "clap_abi/stream.hpp"
#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"
#include "vartel_clavo_device_adapter/plugin/state_record.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

inline constexpr char k_state_log_target[] = "vartel_clavo_device_adapter::plugin";
inline constexpr char k_state_save_channel_closed[] =
    "state.save failed: run loop marshal response channel closed";
inline constexpr char k_state_load_channel_closed[] =
    "state.load failed: run loop marshal response channel closed";
inline constexpr char k_state_serialize_failed[] = "failed to serialize plugin state: ";
inline constexpr char k_state_deserialize_failed[] = "failed to deserialize plugin state: ";
inline constexpr char k_state_unsupported_version[] = "unsupported plugin state format_version: ";

// [main-thread] run-loop thread only. Every parameter's base value in the device's list order
// and every custom property's bytes; the first device failure fails the whole save with its
// message (no partial state); a lent device: the state.save busy text.
std::expected<SerializedPluginState, std::string> save_state_on_main_thread(DeviceSlot& slot);

// [main-thread] run-loop thread only. The properties through the device's `restore_state`
// (its failure fails the load before any parameter is set), then each parameter's base value;
// a refused parameter is logged and skipped. Answers the document's (id, value) list; a lent
// device: the state.load busy text.
std::expected<std::vector<SerializedParamValue>, std::string>
load_state_on_main_thread(DeviceSlot& slot, const SerializedPluginState& state);

// [any-thread] The whole save; nothing reaches the stream unless the state was collected and
// written as a document. Failures answer their text.
std::expected<void, std::string> state_save(PluginMainThread& main_thread,
                                            const clap::clap_ostream* stream) noexcept;

// [any-thread] The whole load; a document that cannot be read, or of another version, changes
// nothing. After the device work every (id, value) of the document is marked in the
// instance's `ParamSyncState` for the editor.
std::expected<void, std::string> state_load(PluginMainThread& main_thread,
                                            const clap::clap_istream* stream) noexcept;

} // namespace vartel::clavo_device_adapter
