#pragma once
// The host port-layout policy applied once to the device's ports at init: an instrument-like
// layout (no audio input, some audio output, no note input) gets one dummy audio input, because
// hosts that load effects refuse a plug-in without an input bus.
#include <string_view>

#include "vartel_clavo_device_adapter/plugin/audio_port_layout.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr char k_port_layout_policy_log_target[] =
    "vartel_clavo_device_adapter::plugin::port_layout_policy";

// [main-thread] Answers the audio lists, with the input {name "Input", id "In", the first
// output's channel count} appended when the inputs and note inputs are empty and an output
// exists (logged at info level with `label`); otherwise unchanged. Never fails.
AudioPortLayout normalize_port_layout_for_host(std::string_view label, AudioPortLayout audio,
                                               const std::vector<quorvane::PortInfo>& note_inputs,
                                               const std::vector<quorvane::PortInfo>& note_outputs);

} // namespace vartel::clavo_device_adapter
