#pragma once
// The plug-in descriptor and the plug-in object's own table.

#include <cstdint>

#include "clap_abi/version.hpp"

namespace clap {

struct clap_process;

struct clap_plugin_descriptor {
    clap::clap_version clap_version;
    // Every text is NUL-terminated. id is mandatory; the others may be empty but are never
    // left null by us, because some hosts read them without checking.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // Null-terminated array of feature texts.
    const char* const* features;
};
static_assert(sizeof(clap_plugin_descriptor) == 88 && alignof(clap_plugin_descriptor) == 8);
static_assert(offsetof(clap_plugin_descriptor, clap_version) == 0);
static_assert(offsetof(clap_plugin_descriptor, id) == 16);
static_assert(offsetof(clap_plugin_descriptor, name) == 24);
static_assert(offsetof(clap_plugin_descriptor, vendor) == 32);
static_assert(offsetof(clap_plugin_descriptor, url) == 40);
static_assert(offsetof(clap_plugin_descriptor, manual_url) == 48);
static_assert(offsetof(clap_plugin_descriptor, support_url) == 56);
static_assert(offsetof(clap_plugin_descriptor, version) == 64);
static_assert(offsetof(clap_plugin_descriptor, description) == 72);
static_assert(offsetof(clap_plugin_descriptor, features) == 80);

using clap_process_status = std::int32_t;
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data; // reserved for the plug-in
    // [main-thread]
    bool (*init)(const clap_plugin* plugin);
    // [main-thread] Also frees the object; the host deactivates first.
    void (*destroy)(const clap_plugin* plugin);
    // [main-thread] Prepares processing with fixed limits.
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    // [main-thread]
    void (*deactivate)(const clap_plugin* plugin);
    // [audio-thread]
    bool (*start_processing)(const clap_plugin* plugin);
    // [audio-thread]
    void (*stop_processing)(const clap_plugin* plugin);
    // [audio-thread] Clears buffers and voices without reallocating.
    void (*reset)(const clap_plugin* plugin);
    // [audio-thread]
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    // [thread-safe] The extension table for the id, or null.
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    // [main-thread] Answers the host's request_callback.
    void (*on_main_thread)(const clap_plugin* plugin);
};
static_assert(sizeof(clap_plugin) == 96 && alignof(clap_plugin) == 8);
static_assert(offsetof(clap_plugin, desc) == 0);
static_assert(offsetof(clap_plugin, plugin_data) == 8);
static_assert(offsetof(clap_plugin, init) == 16);
static_assert(offsetof(clap_plugin, destroy) == 24);
static_assert(offsetof(clap_plugin, activate) == 32);
static_assert(offsetof(clap_plugin, deactivate) == 40);
static_assert(offsetof(clap_plugin, start_processing) == 48);
static_assert(offsetof(clap_plugin, stop_processing) == 56);
static_assert(offsetof(clap_plugin, reset) == 64);
static_assert(offsetof(clap_plugin, process) == 72);
static_assert(offsetof(clap_plugin, get_extension) == 80);
static_assert(offsetof(clap_plugin, on_main_thread) == 88);

} // namespace clap
