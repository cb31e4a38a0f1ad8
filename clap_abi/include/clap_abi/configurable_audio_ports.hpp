#pragma once
// Extension "clap.configurable-audio-ports": the host asks for channel counts per port.

#include <cstdint>

#include "clap_abi/plugin.hpp"

namespace clap {

inline constexpr char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS[] = "clap.configurable-audio-ports/1";
// The draft id, still used by hosts built against older headers.
inline constexpr char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT[] =
    "clap.configurable-audio-ports.draft1";

struct clap_audio_port_configuration_request {
    bool is_input;
    std::uint32_t port_index;
    std::uint32_t channel_count;
    const char* port_type;    // CLAP_PORT_* or null
    const void* port_details; // port-type specific, null for mono and stereo
};
static_assert(sizeof(clap_audio_port_configuration_request) == 32 &&
              alignof(clap_audio_port_configuration_request) == 8);
static_assert(offsetof(clap_audio_port_configuration_request, is_input) == 0);
static_assert(offsetof(clap_audio_port_configuration_request, port_index) == 4);
static_assert(offsetof(clap_audio_port_configuration_request, channel_count) == 8);
static_assert(offsetof(clap_audio_port_configuration_request, port_type) == 16);
static_assert(offsetof(clap_audio_port_configuration_request, port_details) == 24);

struct clap_plugin_configurable_audio_ports {
    // [main-thread && !active] Answers whether apply_configuration would succeed.
    bool (*can_apply_configuration)(const clap_plugin* plugin,
                                    const clap_audio_port_configuration_request* requests,
                                    std::uint32_t request_count);
    // [main-thread && !active]
    bool (*apply_configuration)(const clap_plugin* plugin,
                                const clap_audio_port_configuration_request* requests,
                                std::uint32_t request_count);
};
static_assert(sizeof(clap_plugin_configurable_audio_ports) == 16 &&
              alignof(clap_plugin_configurable_audio_ports) == 8);
static_assert(offsetof(clap_plugin_configurable_audio_ports, can_apply_configuration) == 0);
static_assert(offsetof(clap_plugin_configurable_audio_ports, apply_configuration) == 8);

} // namespace clap
