#pragma once
// The CLAP extension tables an instance offers. Each callback finds its instance with
// `plugin_instance` and answers its failure value before `init` has succeeded.
#include "clap_abi/audio_ports.hpp"
#include "clap_abi/configurable_audio_ports.hpp"
#include "clap_abi/note_ports.hpp"
#include "clap_abi/params.hpp"
#include "clap_abi/state.hpp"

namespace vartel::clavo_device_adapter {

const clap::clap_plugin_params* params_extension() noexcept;
const clap::clap_plugin_state* state_extension() noexcept;
const clap::clap_plugin_audio_ports* audio_ports_extension() noexcept;
const clap::clap_plugin_note_ports* note_ports_extension() noexcept;
const clap::clap_plugin_configurable_audio_ports* configurable_audio_ports_extension() noexcept;

} // namespace vartel::clavo_device_adapter
