#include "quorvane_plugin_entry/clap_entry.hpp"

#include "quorvane_plugin_entry/entry_holder.hpp"

namespace quorvane {
namespace {

// Nothing reads it; its only job is to keep the record and the functions behind it linked.
clap::clap_plugin_entry g_kept_clap_entry{};

} // namespace

bool entry_init(const char* plugin_path) noexcept {
    return process_entry_holder().init(plugin_path, EntryEnvironment::production());
}

void entry_deinit() noexcept {
    process_entry_holder().deinit();
}

const void* entry_get_factory(const char* factory_id) noexcept {
    return process_entry_holder().get_factory(factory_id, EntryEnvironment::production());
}

clap::clap_plugin_entry make_clap_entry_record() noexcept {
    return clap::clap_plugin_entry{
        .clap_version = clap::CLAP_VERSION,
        .init = &entry_init,
        .deinit = &entry_deinit,
        .get_factory = &entry_get_factory,
    };
}

void keep_clap_entry_linked() noexcept {
    g_kept_clap_entry = make_clap_entry_record();
}

} // namespace quorvane
