#pragma once
// The record a plug-in library exports under the symbol name "clap_entry".

#include "clap_abi/version.hpp"

namespace clap {

struct clap_plugin_entry {
    clap::clap_version clap_version;
    // [main-thread] Called once per host before anything else, with the plug-in file's path
    // (never null). May be called again after deinit; answers false when the library is unusable.
    bool (*init)(const char* plugin_path);
    // [main-thread] Matches a successful init.
    void (*deinit)();
    // [thread-safe] A factory table for the id, or null for an id the library does not serve.
    const void* (*get_factory)(const char* factory_id);
};
static_assert(sizeof(clap_plugin_entry) == 40 && alignof(clap_plugin_entry) == 8);
static_assert(offsetof(clap_plugin_entry, clap_version) == 0);
static_assert(offsetof(clap_plugin_entry, init) == 16);
static_assert(offsetof(clap_plugin_entry, deinit) == 24);
static_assert(offsetof(clap_plugin_entry, get_factory) == 32);

} // namespace clap
