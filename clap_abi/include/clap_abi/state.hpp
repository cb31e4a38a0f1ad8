#pragma once
// Extension "clap.state": the plug-in's saved state, and the host's dirty mark.

#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"
#include "clap_abi/stream.hpp"

namespace clap {

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
    // [main-thread] Writes the whole state to the stream.
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    // [main-thread] Reads a state written by save.
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};
static_assert(sizeof(clap_plugin_state) == 16 && alignof(clap_plugin_state) == 8);
static_assert(offsetof(clap_plugin_state, save) == 0);
static_assert(offsetof(clap_plugin_state, load) == 8);

struct clap_host_state {
    // [main-thread] The plug-in's state changed; the project should be saved again.
    void (*mark_dirty)(const clap_host* host);
};
static_assert(sizeof(clap_host_state) == 8 && alignof(clap_host_state) == 8);
static_assert(offsetof(clap_host_state, mark_dirty) == 0);

} // namespace clap
