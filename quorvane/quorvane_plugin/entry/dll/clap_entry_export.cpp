// The plug-in library's exported CLAP entry record. This file is compiled into the library
// itself (not into a static library), so the record is always there to export; with
// -Wl,--exclude-all-symbols it is the only symbol of ours the library exports.
#include "quorvane_plugin_entry/clap_entry.hpp"

extern "C" QUORVANE_CLAP_EXPORT const clap::clap_plugin_entry clap_entry{
    .clap_version = clap::CLAP_VERSION,
    .init = &quorvane::entry_init,
    .deinit = &quorvane::entry_deinit,
    .get_factory = &quorvane::entry_get_factory,
};

namespace {

// The library's only static initialiser of ours: no plug-in logic runs at load.
[[maybe_unused]] const bool g_clap_entry_kept = (quorvane::keep_clap_entry_linked(), true);

} // namespace
