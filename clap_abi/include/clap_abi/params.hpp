/*
 * Describes how parameters are listed, read, shown as text and changed. The host walks indexes
 * below count through get_info and learns each parameter's id, which the value and text calls then
 * use instead of the index. Changes travel as events, either in a process block or through flush
 * when no block is running. In the other direction the plug-in uses the host table to announce
 * changed values or descriptions, to have references to a parameter cleared, or to ask for a
 * flush.
 */
#pragma once
// Extension "clap.params": the plug-in's parameters, and the host's side of them.

#include <cstdint>

#include "clap_abi/events.hpp"
#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"

namespace clap {

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

using clap_param_info_flags = std::uint32_t;
// Independent bits joined with |: a stepped, automatable parameter has 1 | 32 = 33.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_STEPPED = 1 << 0;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_PERIODIC = 1 << 1;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_HIDDEN = 1 << 2;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_READONLY = 1 << 3;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_BYPASS = 1 << 4;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE = 1 << 5;
// These four bits are not implied by the general one: automation that also works per note id is 32
// | 64 = 96.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9;
// The modulation bits repeat the automation group five places higher, in the same order: per key
// is 1 << 7 there and 1 << 12 here.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE = 1 << 10;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14;
inline constexpr clap_param_info_flags CLAP_PARAM_REQUIRES_PROCESS = 1 << 15;
// Meant to be set together with CLAP_PARAM_IS_STEPPED, since enumerated values are whole steps;
// the pair is 65536 + 1 = 65537.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_ENUM = 1 << 16;

struct clap_param_info {
    // The lasting handle of the parameter: automation and events refer to it, so it must stay the
    // same even if the parameter's index moves.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie; // echoed back by the host in parameter events
    char name[CLAP_NAME_SIZE];
    // Both texts are inline, so their sizes fix the layout: 16 + 256 = 272 starts this one and 272
    // + 1024 = 1296 starts the doubles, already a multiple of 8 and so without padding.
    char module[CLAP_PATH_SIZE]; // "/"-separated group path, may be empty
    double min_value;
    double max_value;
    double default_value;
};
static_assert(sizeof(clap_param_info) == 1320 && alignof(clap_param_info) == 8);
static_assert(offsetof(clap_param_info, id) == 0);
static_assert(offsetof(clap_param_info, flags) == 4);
static_assert(offsetof(clap_param_info, cookie) == 8);
static_assert(offsetof(clap_param_info, name) == 16);
static_assert(offsetof(clap_param_info, module) == 272);
static_assert(offsetof(clap_param_info, min_value) == 1296);
static_assert(offsetof(clap_param_info, max_value) == 1304);
static_assert(offsetof(clap_param_info, default_value) == 1312);

struct clap_plugin_params {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin* plugin);
    // [main-thread]
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index,
                     clap_param_info* param_info);
    // [main-thread]
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // [main-thread] Writes a NUL-terminated text of at most out_buffer_capacity bytes.
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value,
                          char* out_buffer, std::uint32_t out_buffer_capacity);
    // [main-thread]
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // [active ? audio-thread : main-thread] Applies parameter events outside process.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in,
                  const clap_output_events* out);
};
// Six function pointers of 8 bytes each, so this holds only in a 64-bit build; adding or
// reordering entries would break callers that rely on these offsets.
static_assert(sizeof(clap_plugin_params) == 48 && alignof(clap_plugin_params) == 8);
static_assert(offsetof(clap_plugin_params, count) == 0);
static_assert(offsetof(clap_plugin_params, get_info) == 8);
static_assert(offsetof(clap_plugin_params, get_value) == 16);
static_assert(offsetof(clap_plugin_params, value_to_text) == 24);
static_assert(offsetof(clap_plugin_params, text_to_value) == 32);
static_assert(offsetof(clap_plugin_params, flush) == 40);

using clap_param_rescan_flags = std::uint32_t;
// Bits that can be joined: new values with new texts are 1 | 2 = 3. ALL is 8, a bit of its own, so
// testing it for VALUES finds nothing.
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_VALUES = 1 << 0;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_TEXT = 1 << 1;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_INFO = 1 << 2;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_ALL = 1 << 3;

using clap_param_clear_flags = std::uint32_t;
// ALL is again a separate bit: clearing automations and modulations is 2 | 4 = 6, while ALL is 1.
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_ALL = 1 << 0;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2;

struct clap_host_params {
    // [main-thread]
    void (*rescan)(const clap_host* host, clap_param_rescan_flags flags);
    // [main-thread]
    void (*clear)(const clap_host* host, clap_id param_id, clap_param_clear_flags flags);
    // [thread-safe, not audio-thread] Asks for a process or a flush soon.
    void (*request_flush)(const clap_host* host);
};
static_assert(sizeof(clap_host_params) == 24 && alignof(clap_host_params) == 8);
static_assert(offsetof(clap_host_params, rescan) == 0);
static_assert(offsetof(clap_host_params, clear) == 8);
static_assert(offsetof(clap_host_params, request_flush) == 16);

} // namespace clap
