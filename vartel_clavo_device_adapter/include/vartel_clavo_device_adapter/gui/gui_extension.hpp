#pragma once
// The "clap.gui" table an instance offers.
#include "clap_abi/gui.hpp"

namespace vartel::clavo_device_adapter {

const clap::clap_plugin_gui* gui_extension() noexcept;

} // namespace vartel::clavo_device_adapter
