#pragma once
// The library's one exported symbol, the CLAP entry record `clap_entry` (version 1.2.2), and
// the three functions behind it, which drive the process's entry holder with the program's
// own environment. A CLAP host calls `init` with the plug-in file's path; the VST3 wrapper
// linked into the same library finds the record in its own module and calls `init` with the
// module's path, and calls `deinit` from a static destructor when the library is unloaded.
//
// Loading the library runs none of this: the only static initialiser of ours is
// `keep_clap_entry_linked`, which keeps the record in the library.
#include "clap_abi/entry.hpp"

#if defined(_WIN32)
#define QUORVANE_CLAP_EXPORT __declspec(dllexport)
#else
#define QUORVANE_CLAP_EXPORT __attribute__((visibility("default")))
#endif

namespace quorvane {

// [main-thread] The record's `init`: true when an entry exists afterwards.
bool entry_init(const char* plugin_path) noexcept;
// [main-thread] The record's `deinit`.
void entry_deinit() noexcept;
// [any-thread] The record's `get_factory`: one of the four served tables, or null.
const void* entry_get_factory(const char* factory_id) noexcept;

// The entry record by value: version 1.2.2 and the three functions above.
clap::clap_plugin_entry make_clap_entry_record() noexcept;

// Copies make_clap_entry_record() into a global that nothing reads, so that the linker keeps
// the exported record. Run once at load; no other effect.
void keep_clap_entry_linked() noexcept;

} // namespace quorvane

// Defined in the plug-in library itself (dll/clap_entry_export.cpp), not in the static library.
extern "C" QUORVANE_CLAP_EXPORT const clap::clap_plugin_entry clap_entry;
