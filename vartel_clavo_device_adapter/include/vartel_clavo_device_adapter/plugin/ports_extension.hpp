#pragma once
// The host's "clap.audio-ports" and "clap.note-ports" calls, answered from the port lists the
// instance stored at init (audio ports: as left by the host port-layout policy and by any
// later apply_configuration); the device is not asked.
#include <cstdint>

#include "clap_abi/audio_ports.hpp"
#include "clap_abi/note_ports.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

// [any-thread] tolerated "audio_ports.count". Reads the published layout, which the main
// thread may replace meanwhile.
std::uint32_t audio_ports_count(PluginMainThread& main_thread, bool is_input) noexcept;

// [any-thread] tolerated "audio_ports.get": id index + 1, the main-port flag on port 0, port
// type "mono"/"stereo" for 1/2 channels (none otherwise), no in-place pair.
bool audio_ports_get(PluginMainThread& main_thread, std::uint32_t index, bool is_input,
                     clap::clap_audio_port_info* info) noexcept;

// [main-thread] strict "note_ports.count"; 0 on a violation.
std::uint32_t note_ports_count(PluginMainThread& main_thread, bool is_input) noexcept;

// [main-thread] strict "note_ports.get": id index + 1, CLAP and MIDI dialects, CLAP preferred.
bool note_ports_get(PluginMainThread& main_thread, std::uint32_t index, bool is_input,
                    clap::clap_note_port_info* info) noexcept;

} // namespace vartel::clavo_device_adapter
