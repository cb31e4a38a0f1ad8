#pragma once
// What one plug-in instance knows of the entry and of its host. Built once, when the host
// calls the instance's `init`, and never changed afterwards; read from every thread.
#include <memory>
#include <string>

#include "device_contract/device.hpp"
#include "vartel_clavo_device_adapter/plugin/custom_event_converter.hpp"
#include "vartel_clavo_device_adapter/plugin/diagnostics_hooks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_descriptor.hpp"

namespace vartel::clavo_device_adapter {

struct PluginShared {
    InstancePluginSpec plugin;
    std::string host_name;    // detected host display name, "Unknown" when no rule matched
    std::string host_vendor;  // the CLAP host's vendor, "unknown" when it gives none
    std::string host_version; // the CLAP host's version, "unknown" when it gives none
    std::shared_ptr<quorvane::DeviceRegistry> device_registry;
    std::shared_ptr<const CustomEventConverter> custom_event_converter;
    std::shared_ptr<DiagnosticsHooks> diagnostics_hooks;
};

} // namespace vartel::clavo_device_adapter
