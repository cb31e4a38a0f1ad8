/*
 * Describes note ports in both directions between plug-in and host. The host asks for the count of
 * one direction, then calls get for the indexes below it, and each call fills one info record.
 * When ports change, the plug-in reports it through rescan in the host's own table.
 */
#pragma once
// Extension "clap.note-ports": the plug-in's note ports, and the host's side of them.

#include <cstdint>

#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"

namespace clap {

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// Separate bits, so a port that takes both CLAP and MIDI notes reports 1 | 2 = 3 as supported, but
// still names a single one as preferred.
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_CLAP = 1 << 0;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI = 1 << 1;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1 << 3;

struct clap_note_port_info {
    clap_id id;
    std::uint32_t supported_dialects; // CLAP_NOTE_DIALECT_* bits
    std::uint32_t preferred_dialect;  // one CLAP_NOTE_DIALECT_* value
    // Stored inline rather than as a pointer: three 4-byte fields and 256 bytes of text give the
    // 268 checked below.
    char name[CLAP_NAME_SIZE];
};
static_assert(sizeof(clap_note_port_info) == 268 && alignof(clap_note_port_info) == 4);
static_assert(offsetof(clap_note_port_info, id) == 0);
static_assert(offsetof(clap_note_port_info, supported_dialects) == 4);
static_assert(offsetof(clap_note_port_info, preferred_dialect) == 8);
static_assert(offsetof(clap_note_port_info, name) == 12);

struct clap_plugin_note_ports {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    // [main-thread]
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
                clap_note_port_info* info);
};
static_assert(sizeof(clap_plugin_note_ports) == 16 && alignof(clap_plugin_note_ports) == 8);
static_assert(offsetof(clap_plugin_note_ports, count) == 0);
static_assert(offsetof(clap_plugin_note_ports, get) == 8);

// ALL is a bit of its own, not a mask that contains NAMES.
inline constexpr std::uint32_t CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0;
inline constexpr std::uint32_t CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1;

struct clap_host_note_ports {
    // [main-thread]
    std::uint32_t (*supported_dialects)(const clap_host* host);
    // [main-thread]
    void (*rescan)(const clap_host* host, std::uint32_t flags);
};
static_assert(sizeof(clap_host_note_ports) == 16 && alignof(clap_host_note_ports) == 8);
static_assert(offsetof(clap_host_note_ports, supported_dialects) == 0);
static_assert(offsetof(clap_host_note_ports, rescan) == 8);

} // namespace clap
