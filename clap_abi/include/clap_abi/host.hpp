#pragma once
// The host's own table, handed to create_plugin; extensions are asked for by id.

#include "clap_abi/version.hpp"

namespace clap {

struct clap_host {
    clap::clap_version clap_version;
    void* host_data; // reserved for the host
    // Texts may be null on careless hosts; we treat null as unknown.
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // [thread-safe] The extension table for the id, or null.
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    // [thread-safe] Asks for deactivate + activate.
    void (*request_restart)(const clap_host* host);
    // [thread-safe] Asks to activate and start processing.
    void (*request_process)(const clap_host* host);
    // [thread-safe] Asks for a call to the plug-in's on_main_thread.
    void (*request_callback)(const clap_host* host);
};
static_assert(sizeof(clap_host) == 88 && alignof(clap_host) == 8);
static_assert(offsetof(clap_host, clap_version) == 0);
static_assert(offsetof(clap_host, host_data) == 16);
static_assert(offsetof(clap_host, name) == 24);
static_assert(offsetof(clap_host, vendor) == 32);
static_assert(offsetof(clap_host, url) == 40);
static_assert(offsetof(clap_host, version) == 48);
static_assert(offsetof(clap_host, get_extension) == 56);
static_assert(offsetof(clap_host, request_restart) == 64);
static_assert(offsetof(clap_host, request_process) == 72);
static_assert(offsetof(clap_host, request_callback) == 80);

} // namespace clap
