#pragma once
// The host's "clap.params" calls. Every answer comes from the device at the moment of the call
// (value to text off the main thread: from the device's read model); the adapter keeps no
// parameter table of its own. Ids cross unchanged; values cross normalised to 0..1.
//
// Each call borrows the device in place for its duration and answers at once (with its busy
// text in the log) when the device is lent to editor work. Failures answer the call's failure
// value; nothing here throws. Log target: "vartel_clavo_device_adapter::plugin::params".
#include <cstdint>

#include "clap_abi/events.hpp"
#include "clap_abi/params.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

// [main-thread] strict "params.count"; 0 on failure.
std::uint32_t params_count(PluginMainThread& main_thread) noexcept;

// [main-thread] strict "params.get_info". Index i is position i of the device's list.
bool params_get_info(PluginMainThread& main_thread, std::uint32_t index,
                     clap::clap_param_info* info) noexcept;

// [main-thread] strict "params.get_value"; the value clamped to 0..1.
bool params_get_value(PluginMainThread& main_thread, clap::clap_id id, double* value) noexcept;

// [any-thread] tolerated "params.value_to_text": the device on the main thread, the read model
// elsewhere. Writes at most capacity - 1 bytes and a zero byte; a null buffer or a capacity of
// 0 answers false and writes nothing.
bool params_value_to_text(PluginMainThread& main_thread, clap::clap_id id, double value,
                          char* buffer, std::uint32_t capacity) noexcept;

// [main-thread] strict "params.text_to_value"; the text must be UTF-8.
bool params_text_to_value(PluginMainThread& main_thread, clap::clap_id id, const char* text,
                          double* value) noexcept;

// [main-thread] strict "params.flush" of an inactive plug-in: the editor's pending changes go
// to the host, the host's value events are recorded for the editor, and then all values
// reach the device. While the device is lent to editor work the values wait in the device
// slot until it is back.
void params_flush(PluginMainThread& main_thread, const clap::clap_input_events* in,
                  const clap::clap_output_events* out) noexcept;

} // namespace vartel::clavo_device_adapter
