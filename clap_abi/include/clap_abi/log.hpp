/*
 * Describes the host table that receives log messages: the id finds it, and each call hands over
 * one severity and one text.
 */
#pragma once
// Host extension "clap.log": lets the plug-in write into the host's log.

#include <cstdint>

#include "clap_abi/host.hpp"

namespace clap {

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

using clap_log_severity = std::int32_t;
// Plain ordinals, not bits, so one call carries one value; 5 and 6 say which side misbehaved
// rather than continuing the scale past fatal.
inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

struct clap_host_log {
    // [thread-safe]
    void (*log)(const clap_host* host, clap_log_severity severity, const char* message);
};
static_assert(sizeof(clap_host_log) == 8 && alignof(clap_host_log) == 8);
static_assert(offsetof(clap_host_log, log) == 0);

} // namespace clap
