#pragma once
// The "clap.plugin-factory" the entry hands to hosts: one CLAP descriptor and one per-instance
// plug-in record per published plug-in, and `create_plugin`, where a host's request for an instance
// arrives. It reads who the host is (its CLAP texts, repaired when they are not UTF-8, and the
// executable it runs in), works out the plug-in format a wrapper carries us in, logs one line,
// reports the host to diagnostics and makes the CLAP plug-in object with its start data.
//
// Threads: every function here may run on any thread, several at once. The factory's lists
// are constant while the entry that owns it lives; `create_plugin` only reads them and takes
// new references, and the diagnostics calls take the diagnostics lock.
//
// Log target of every line: "vartel_clavo_device_adapter::plugin::factory".
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"
#include "clap_abi/plugin_factory.hpp"
#include "device_contract/device.hpp"
#include "vartel_clavo_device_adapter/plugin/custom_event_converter.hpp"
#include "vartel_clavo_device_adapter/plugin/diagnostics_hooks.hpp"
#include "vartel_clavo_device_adapter/plugin/host_detection.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_descriptor.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_shared.hpp"
#include "vartel_clavo_device_adapter/plugin/published_plugin_record.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr std::string_view k_factory_log_target =
    "vartel_clavo_device_adapter::plugin::factory";

// The CLAP factory table comes first, so the pointer a host holds to the table is the pointer
// to the whole factory. `plugins` and `descriptors` have the same length and order.
struct PluginFactory {
    clap::clap_plugin_factory clap{};
    std::vector<InstancePluginSpec> plugins;
    std::vector<PluginDescriptor> descriptors;
    std::shared_ptr<quorvane::DeviceRegistry> device_registry;
    std::shared_ptr<const CustomEventConverter> custom_event_converter;
    std::shared_ptr<DiagnosticsHooks> diagnostics_hooks;
};

// [main-thread] Builds the factory from the validated published list (consumed, in order).
// The table's three functions are the ones below.
PluginFactory build_plugin_descriptors(std::shared_ptr<quorvane::DeviceRegistry> device_registry,
                                       std::vector<PublishedPluginSpec> plugins,
                                       std::shared_ptr<const CustomEventConverter> converter,
                                       std::shared_ptr<DiagnosticsHooks> hooks);

// [any-thread] The number of descriptors; 0 for a null factory.
std::uint32_t get_plugin_count(const clap::clap_plugin_factory* factory) noexcept;

// [any-thread] The descriptor at index, or null when the index is not below the count.
const clap::clap_plugin_descriptor* get_plugin_descriptor(const clap::clap_plugin_factory* factory,
                                                          std::uint32_t index) noexcept;

// [any-thread] A new CLAP plug-in object for plugin_id, not yet initialised, or null: for a
// null factory, host or id, an unknown id (error line listing the published ids) or a failure
// to make the object (error line). The host owns the object until it calls its `destroy`.
const clap::clap_plugin* create_plugin(const clap::clap_plugin_factory* factory,
                                       const clap::clap_host* host, const char* plugin_id) noexcept;

// What `create_plugin` reaches outside the factory for; tests replace both.
struct PluginCreationServices {
    // The host application from the current process's executable.
    std::function<DetectedHost()> detect_host;
    // Makes the CLAP plug-in object; null when it cannot.
    std::function<const clap::clap_plugin*(const clap::clap_host* host,
                                           const clap::clap_plugin_descriptor* descriptor,
                                           PluginShared start_data)>
        make_plugin_object;

    // `detect_host_type` and `create_plugin_instance`.
    static const PluginCreationServices& production() noexcept;
};

// [any-thread] `create_plugin` with the given services. Never throws.
const clap::clap_plugin* create_plugin_with(const PluginFactory& factory,
                                            const clap::clap_host* host, const char* plugin_id,
                                            const PluginCreationServices& services) noexcept;

} // namespace vartel::clavo_device_adapter
