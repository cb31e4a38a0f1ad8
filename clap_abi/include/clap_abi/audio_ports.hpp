/*
 * Describes a plug-in's audio ports through two tables of function pointers, one called by the
 * host and one by the plug-in. The host asks for a port count per direction and then has the
 * plug-in fill one info record for each index; the plug-in uses the host's table to announce that
 * those answers have changed. The assertions pin the binary layout that both sides share.
 */
#pragma once
// Extension "clap.audio-ports": the plug-in's audio ports, and the host's rescan.

#include <cstdint>

#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"

namespace clap {

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";

inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr char CLAP_PORT_SURROUND[] = "surround";
inline constexpr char CLAP_PORT_AMBISONIC[] = "ambisonic";

// Bits to be combined with |: a main port that also takes 64-bit samples has flags 1 | 2 = 3.
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1 << 0;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3;

struct clap_audio_port_info {
    clap_id id;
    // Stored inline rather than as a pointer, so a name must fit with its terminating zero. The
    // offsets 4 and 260 below fix the array at 256 bytes.
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags; // CLAP_AUDIO_PORT_*
    std::uint32_t channel_count;
    const char* port_type; // CLAP_PORT_* or null
    clap_id in_place_pair; // CLAP_INVALID_ID when none
};
// The pointer needs 8-byte alignment, so 4 bytes of padding follow channel_count (264 + 4 = 268,
// then 272), and 4 more close the record at 288.
static_assert(sizeof(clap_audio_port_info) == 288 && alignof(clap_audio_port_info) == 8);
static_assert(offsetof(clap_audio_port_info, id) == 0);
static_assert(offsetof(clap_audio_port_info, name) == 4);
static_assert(offsetof(clap_audio_port_info, flags) == 260);
static_assert(offsetof(clap_audio_port_info, channel_count) == 264);
static_assert(offsetof(clap_audio_port_info, port_type) == 272);
static_assert(offsetof(clap_audio_port_info, in_place_pair) == 280);

// Inputs and outputs are numbered separately, so an index has meaning only together with is_input.
struct clap_plugin_audio_ports {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    // [main-thread]
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
                clap_audio_port_info* info);
};
// Two pointers of 8 bytes each: a build with 32-bit pointers stops here.
static_assert(sizeof(clap_plugin_audio_ports) == 16 && alignof(clap_plugin_audio_ports) == 8);
static_assert(offsetof(clap_plugin_audio_ports, count) == 0);
static_assert(offsetof(clap_plugin_audio_ports, get) == 8);

// One bit for each kind of change, so a single rescan call can report several: names and channel
// count together are 1 | 4 = 5.
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5;

struct clap_host_audio_ports {
    // [main-thread]
    bool (*is_rescan_flag_supported)(const clap_host* host, std::uint32_t flag);
    // [main-thread]
    void (*rescan)(const clap_host* host, std::uint32_t flags);
};
static_assert(sizeof(clap_host_audio_ports) == 16 && alignof(clap_host_audio_ports) == 8);
static_assert(offsetof(clap_host_audio_ports, is_rescan_flag_supported) == 0);
static_assert(offsetof(clap_host_audio_ports, rescan) == 8);

} // namespace clap
