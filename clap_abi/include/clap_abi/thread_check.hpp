#pragma once
// Host extension "clap.thread-check": the host says which of its threads the caller is on.

#include "clap_abi/host.hpp"

namespace clap {

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

struct clap_host_thread_check {
    // [thread-safe]
    bool (*is_main_thread)(const clap_host* host);
    // [thread-safe]
    bool (*is_audio_thread)(const clap_host* host);
};
static_assert(sizeof(clap_host_thread_check) == 16 && alignof(clap_host_thread_check) == 8);
static_assert(offsetof(clap_host_thread_check, is_main_thread) == 0);
static_assert(offsetof(clap_host_thread_check, is_audio_thread) == 8);

} // namespace clap
