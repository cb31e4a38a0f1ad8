#pragma once
// The host's "clap.configurable-audio-ports" calls: a request list becomes a complete new
// audio port layout, which the device may accept.
//
// [main-thread] Both calls are strict main-thread calls. Log target of apply's lines:
// "vartel_clavo_device_adapter::plugin::configurable_audio_ports".
#include <cstdint>
#include <optional>
#include <vector>

#include "clap_abi/configurable_audio_ports.hpp"
#include "vartel_clavo_device_adapter/plugin/audio_port_layout.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

inline constexpr char k_configurable_ports_log_target[] =
    "vartel_clavo_device_adapter::plugin::configurable_audio_ports";
inline constexpr char k_port_configuration_failed[] =
    "audio port configuration の適用に失敗しました: ";

// The current layout with each requested port's channel count replaced (ids and names kept; a
// later request for the same port wins), or nothing when: no supported counts are published,
// the request count is 0 or differs from the number of ports (inputs plus outputs), a port
// index is beyond its direction's list, a count is not supported, or a port type is given
// that is not "mono" for 1 channel or "stereo" for 2. Changes nothing.
std::optional<AudioPortLayout> resolve_port_configuration_request(
    const AudioPortLayout& current,
    const std::optional<std::vector<std::uint64_t>>& supported_channel_counts,
    const clap::clap_audio_port_configuration_request* requests, std::uint32_t count);

// [main-thread] Whether the requests resolve; the device is not asked.
bool can_apply_configuration(PluginMainThread& main_thread,
                             const clap::clap_audio_port_configuration_request* requests,
                             std::uint32_t count) noexcept;

// [main-thread] Resolves, then hands the layout to the device's `configure_audio_ports`; on
// success publishes it as the instance's audio ports (the processor takes it at its next
// activation). A busy or refusing device is logged; the published ports stay as they were.
bool apply_configuration(PluginMainThread& main_thread,
                         const clap::clap_audio_port_configuration_request* requests,
                         std::uint32_t count) noexcept;

} // namespace vartel::clavo_device_adapter
