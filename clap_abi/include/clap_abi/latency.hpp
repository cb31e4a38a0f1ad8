#pragma once
// Host extension "clap.latency": tells the host that the plug-in's latency changed.

#include "clap_abi/host.hpp"

namespace clap {

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_host_latency {
    // [main-thread] Only allowed while the plug-in is being activated.
    void (*changed)(const clap_host* host);
};
static_assert(sizeof(clap_host_latency) == 8 && alignof(clap_host_latency) == 8);
static_assert(offsetof(clap_host_latency, changed) == 0);

} // namespace clap
