#include "vartel_clavo_device_adapter/plugin/plugin_extensions.hpp"

#include "clap_abi/audio_ports.hpp"
#include "clap_abi/configurable_audio_ports.hpp"
#include "clap_abi/note_ports.hpp"
#include "clap_abi/params.hpp"
#include "clap_abi/state.hpp"

#define QUORVANE_EXTENSION_TABLES_LINKED 0
#if QUORVANE_EXTENSION_TABLES_LINKED
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#else
namespace vartel::clavo_device_adapter {
namespace {
const void* audio_ports_extension() noexcept {
    return nullptr;
}
const void* configurable_audio_ports_extension() noexcept {
    return nullptr;
}
const void* note_ports_extension() noexcept {
    return nullptr;
}
const void* params_extension() noexcept {
    return nullptr;
}
const void* state_extension() noexcept {
    return nullptr;
}
} // namespace
} // namespace vartel::clavo_device_adapter
#endif

namespace vartel::clavo_device_adapter {

const void* declare_extensions(std::string_view id, const PluginShared* shared) noexcept {
    if (id == clap::CLAP_EXT_AUDIO_PORTS) {
        return audio_ports_extension();
    }
    if (id == clap::CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT ||
        id == clap::CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) {
        if (shared != nullptr && shared->spec.supported_channel_counts.has_value() &&
            !shared->spec.supported_channel_counts->empty()) {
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
    return nullptr;
}

} // namespace vartel::clavo_device_adapter
