#pragma once
// The plug-in entry: the root object of the library, built when a host first calls the CLAP
// entry's `init` (or first asks for a factory) and dropped by the last `deinit`. It owns the
// plug-in factory with its descriptors, device registry, custom-event converter and
// diagnostics hooks, and the three info factories the format wrappers ask for.
//
// Building it is also where the process-wide services start: logging, the session header and
// the stored crash-reporting consent. A published configuration that fails validation keeps
// the entry from being built (one error line, target "quorvane_plugin::entry"), so the host
// sees no plug-in rather than a broken one.
//
// [main-thread] Built and dropped under the entry holder's lock (entry_holder.hpp); the
// factory tables inside it are read by hosts from any thread while it is stored.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clap_abi/wrapper_info.hpp"
#include "quorvane_core_device/device.hpp"
#include "quorvane_plugin/custom_event_converter.hpp"
#include "quorvane_plugin/diagnostics_hooks.hpp"
#include "quorvane_plugin/published_plugin.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_factory.hpp"

namespace quorvane {

// The plug-in factory comes first, so a pointer to the entry's start is the pointer to the
// "clap.plugin-factory" table. Movable: no table points into the entry itself.
struct PluginEntry {
    vartel::clavo_device_adapter::PluginFactory plugin_factory;
    clap::clap_plugin_factory_as_auv2 auv2_info{};
    clap::clap_plugin_factory_as_vst3 vst3_info{};
    clap::clap_plugin_factory_as_aax aax_info{};
    // Copied when the entry is built: the session-end line may be written from a static
    // destructor at unload (the VST3 wrapper deinitialises from one), when the process-wide
    // copy may already be gone.
    std::string diagnostic_session_id;
};

// What building an entry reaches outside for, one step each, in the order used. Tests replace
// steps; `production()` is the program's own.
struct EntryEnvironment {
    std::function<void()> init_logging;       // once per process; later calls do nothing
    std::function<void()> log_session_header; // the two header lines
    std::function<std::optional<bool>()> load_crash_reporting_consent; // the stored consent
    std::function<bool(bool consent)> set_crash_reporting_consent;
    std::function<std::shared_ptr<DeviceRegistry>(std::optional<std::string> plugin_path)>
        make_device_registry;
    std::function<std::vector<PublishedPluginSpec>()> published_plugins;
    std::function<std::shared_ptr<const CustomEventConverter>()> make_custom_event_converter;
    std::function<std::shared_ptr<DiagnosticsHooks>()> make_diagnostics_hooks;
    std::function<const std::string&()> diagnostic_session_id;

    // Never destroyed.
    static const EntryEnvironment& production() noexcept;
};

// [main-thread] Builds an entry, in this order: logging, session header, stored consent
// applied (none counting as false), the plug-in path decoded (invalid UTF-8 replaced), the
// device registry with that path, the published list and its validation, the converter and
// the hooks, the factory, the info factories. None when validation fails (its error line is
// logged). `plugin_path` null means no path. May throw (allocation); the caller catches.
std::optional<PluginEntry> create_plugin_entry(const char* plugin_path,
                                               const EntryEnvironment& environment);

// [main-thread] Writes the session-end line, then releases the entry's parts: the instance
// per-instance plug-in records, the descriptors, the registry, the converter and the hooks, in that
// order.
void drop_plugin_entry(PluginEntry&& entry) noexcept;

// A factory look-up: the requested ids, each as bytes including its terminating NUL.
struct FactoryRequest {
    std::span<const std::string_view> ids;
    const void* result = nullptr;
};

// [any-thread] Sets request.result to the first served factory: every id is compared with
// "clap.plugin-factory", then every id with the AUv2, then the VST3, then the AAX info
// factory id. Equal means the same length and bytes (so the NUL must be included, and a
// prefix or another case does not match). A result already set is kept.
void find_entry_factory(const PluginEntry& entry, FactoryRequest& request) noexcept;

} // namespace quorvane
