/*
 * Answers a host's extension query by comparing the id with the supported ones and returning the
 * matching function table, or null for an id it does not know.
 */
#include "vartel_clavo_device_adapter/plugin/plugin_extensions.hpp"

#include "vartel_clavo_device_adapter/gui/gui_extension.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"

namespace vartel::clavo_device_adapter {

const void* declare_extensions(std::string_view id, const PluginShared* shared) noexcept {
    if (id == clap::CLAP_EXT_AUDIO_PORTS) {
        return audio_ports_extension();
    }
    // The compat id and the final id share one table. It is offered only when the record lists at
    // least one channel count; without shared data, or with an absent or empty list, the host gets
    // null.
    if (id == clap::CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT ||
        id == clap::CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) {
        if (shared != nullptr && shared->plugin.supported_channel_counts.has_value() &&
            !shared->plugin.supported_channel_counts->empty()) {
            return configurable_audio_ports_extension();
        }
        return nullptr;
    }
    if (id == clap::CLAP_EXT_NOTE_PORTS) {
        return note_ports_extension();
    }
    if (id == clap::CLAP_EXT_PARAMS) {
        return params_extension();
    }
    if (id == clap::CLAP_EXT_STATE) {
        return state_extension();
    }
    if (id == clap::CLAP_EXT_GUI) {
        return gui_extension();
    }
    return nullptr;
}

} // namespace vartel::clavo_device_adapter
