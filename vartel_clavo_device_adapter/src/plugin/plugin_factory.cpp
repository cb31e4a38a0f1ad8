/*
 * Builds the CLAP plug-in factory from published records and serves the host's calls on it. The
 * host sees only a C function table, from which the callbacks recover the surrounding factory
 * object. Creation passes from create_plugin through create_plugin_with, which checks the
 * arguments and stops exceptions, to create_plugin_checked, which finds the record and makes the
 * object. Host detection and object construction come in through PluginCreationServices, so a
 * caller can supply others. The record and descriptor vectors are parallel and must keep the same
 * order.
 */
#include "vartel_clavo_device_adapter/plugin/plugin_factory.hpp"

#include <cstddef>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "vartel_clavo_device_adapter/plugin/host_text.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_format.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/utf8.hpp"

namespace vartel::clavo_device_adapter {
namespace {

// The host hands back the table pointer it got; the table is the factory's first member.
static_assert(std::is_standard_layout_v<PluginFactory>);
static_assert(offsetof(PluginFactory, clap) == 0);

// Valid only for a table embedded in a PluginFactory, because the cast relies on the layout
// asserted above.
const PluginFactory* factory_of(const clap::clap_plugin_factory* table) noexcept {
    return reinterpret_cast<const PluginFactory*>(table);
}

// The separator goes in only once there is text before it, so ids a and b give "a, b" and an empty
// list gives an empty string.
std::string joined_plugin_ids(const std::vector<InstancePluginSpec>& plugins) {
    std::string out;
    for (const auto& plugin : plugins) {
        if (!out.empty()) {
            out += ", ";
        }
        out += plugin.plugin_id;
    }
    return out;
}

// Needs a non-null plugin_id, which create_plugin_with ensures. It may throw; that caller turns an
// exception into a null result.
const clap::clap_plugin* create_plugin_checked(const PluginFactory& factory,
                                               const clap::clap_host& host, const char* plugin_id,
                                               const PluginCreationServices& services) {
    // Hosts and wrappers are not always careful with their texts: null is "unknown", and
    // broken UTF-8 is repaired so the log and the reports stay readable.
    const std::string clap_host_name = host_text_or_unknown(host.name);
    std::string host_vendor = host_text_or_unknown(host.vendor);
    std::string host_version = host_text_or_unknown(host.version);
    const std::string host_url = host_text_or_unknown(host.url);

    // The detected name goes to the instance and the hooks, while the format is derived from the
    // name the host itself reports, where wrapper markers appear.
    DetectedHost detected = services.detect_host();
    const std::string plugin_format{detect_plugin_format(clap_host_name)};
    // The lookup compares the bytes as given, so a malformed id cannot match by being repaired;
    // the repaired copy is only for logs and breadcrumbs.
    const std::string_view requested_bytes(plugin_id);
    const std::string requested_id =
        utf8::make_valid(requested_bytes, utf8::Replacement::per_maximal_subpart);

    VARTEL_LOG_INFO(k_factory_log_target,
                    "create_plugin: host_name={}, clap_host_name={}, plugin_format={}, "
                    "host_vendor={}, host_version={}, host_url={}, host_process_name={}, "
                    "plugin_id={}",
                    detected.host_name, clap_host_name, plugin_format, host_vendor, host_version,
                    host_url, detected.host_process_name, requested_id);

    // The position matters as well as the record, since it also selects the descriptor. With
    // duplicate ids the first record wins.
    std::size_t index = 0;
    while (index < factory.plugins.size() && factory.plugins[index].plugin_id != requested_bytes) {
        ++index;
    }
    if (index == factory.plugins.size()) {
        VARTEL_LOG_ERROR(k_factory_log_target,
                         "Unknown CLAP plugin_id '{}'. Available plugin IDs: [{}]", requested_id,
                         joined_plugin_ids(factory.plugins));
        return nullptr;
    }
    if (index >= factory.plugins.size()) {
        VARTEL_LOG_ERROR(k_factory_log_target,
                         "Published plug-in record index out of range while creating '{}'",
                         requested_id);
        return nullptr;
    }
    // The instance gets its own copy, leaving the factory's record intact for further instances of
    // the same plug-in.
    InstancePluginSpec record = clone_published_plugin_spec(factory.plugins[index]);
    if (index >= factory.descriptors.size()) {
        VARTEL_LOG_ERROR(k_factory_log_target,
                         "Plugin descriptor index out of range while creating '{}'", requested_id);
        return nullptr;
    }
    // Points into storage owned by the factory, so it is valid only as long as the factory keeps
    // that descriptor.
    const clap::clap_plugin_descriptor* descriptor = factory.descriptors[index].get();

    // Vendor and version are copied here because the breadcrumb below may move the local strings
    // away.
    PluginShared start_data{
        .plugin = std::move(record),
        .host_name = detected.host_name,
        .host_vendor = host_vendor,
        .host_version = host_version,
        .device_registry = factory.device_registry,
        .custom_event_converter = factory.custom_event_converter,
        .diagnostics_hooks = factory.diagnostics_hooks,
    };

    // Hooks are optional. They learn the host and the request before the object is made, so a
    // failure during construction already has this context.
    if (factory.diagnostics_hooks) {
        factory.diagnostics_hooks->set_host_info(
            HostInfo{.host_name = detected.host_name, .plugin_format = plugin_format});
        factory.diagnostics_hooks->add_breadcrumb(DiagnosticBreadcrumb{
            .message = "create_plugin",
            .data = {{"plugin_id", requested_id},
                     {"host_name", detected.host_name},
                     {"clap_host_name", clap_host_name},
                     {"plugin_format", plugin_format},
                     {"host_process_name", detected.host_process_name},
                     {"host_vendor", std::move(host_vendor)},
                     {"host_version", std::move(host_version)}},
            .category = "clap.lifecycle",
        });
    }

    // Null from the service is logged and passed on to the host as a failed creation.
    const clap::clap_plugin* plugin =
        services.make_plugin_object(&host, descriptor, std::move(start_data));
    if (plugin == nullptr) {
        VARTEL_LOG_ERROR(k_factory_log_target, "Failed to create the CLAP plugin object for '{}'",
                         requested_id);
    }
    return plugin;
}

} // namespace

PluginFactory build_plugin_descriptors(std::shared_ptr<quorvane::DeviceRegistry> device_registry,
                                       std::vector<PublishedPluginSpec> plugins,
                                       std::shared_ptr<const CustomEventConverter> converter,
                                       std::shared_ptr<DiagnosticsHooks> hooks) {
    PluginFactory factory;
    // The entries are free functions that find their factory through the table argument, so moving
    // the factory does not invalidate them.
    factory.clap = clap::clap_plugin_factory{
        .get_plugin_count = &get_plugin_count,
        .get_plugin_descriptor = &get_plugin_descriptor,
        .create_plugin = &create_plugin,
    };
    std::vector<FactoryPluginSpec> records = split_device_type(std::move(plugins));
    factory.plugins.reserve(records.size());
    factory.descriptors.reserve(records.size());
    // Both loops walk the records in the same order, so plugins[i] and descriptors[i] describe the
    // same plug-in; create_plugin_checked depends on that.
    for (const auto& record : records) {
        factory.plugins.push_back(clone_published_plugin_spec(record));
    }
    for (const auto& record : records) {
        factory.descriptors.emplace_back(record);
    }
    // The clones and descriptors hold copies of what they need, so the intermediate records can
    // go.
    records.clear();
    factory.device_registry = std::move(device_registry);
    factory.custom_event_converter = std::move(converter);
    factory.diagnostics_hooks = std::move(hooks);
    return factory;
}

// Counts descriptors, the same vector that bounds get_plugin_descriptor, so the indexes below this
// count are those that yield a descriptor.
std::uint32_t get_plugin_count(const clap::clap_plugin_factory* factory) noexcept {
    if (factory == nullptr) {
        return 0;
    }
    return static_cast<std::uint32_t>(factory_of(factory)->descriptors.size());
}

// The factory keeps ownership of the result. With two descriptors, index 1 returns the second and
// index 2 returns null.
const clap::clap_plugin_descriptor* get_plugin_descriptor(const clap::clap_plugin_factory* factory,
                                                          std::uint32_t index) noexcept {
    if (factory == nullptr) {
        return nullptr;
    }
    const auto& descriptors = factory_of(factory)->descriptors;
    return index < descriptors.size() ? descriptors[index].get() : nullptr;
}

// Checks only the table here, as it must be dereferenced to reach the factory; host and plugin_id
// are checked in create_plugin_with.
const clap::clap_plugin* create_plugin(const clap::clap_plugin_factory* factory,
                                       const clap::clap_host* host,
                                       const char* plugin_id) noexcept {
    if (factory == nullptr) {
        return nullptr;
    }
    return create_plugin_with(*factory_of(factory), host, plugin_id,
                              PluginCreationServices::production());
}

const PluginCreationServices& PluginCreationServices::production() noexcept {
    // Never destroyed: a host may create plug-ins from a static destructor of its own.
    static const PluginCreationServices* const services = new PluginCreationServices{
        .detect_host = [] { return detect_host_type(); },
        .make_plugin_object =
            [](const clap::clap_host* host, const clap::clap_plugin_descriptor* descriptor,
               PluginShared start_data) {
                return create_plugin_instance(host, descriptor, std::move(start_data));
            },
    };
    return *services;
}

const clap::clap_plugin* create_plugin_with(const PluginFactory& factory,
                                            const clap::clap_host* host, const char* plugin_id,
                                            const PluginCreationServices& services) noexcept {
    if (host == nullptr) {
        return nullptr;
    }
    if (plugin_id == nullptr) {
        // CLAP promises an id; a host that breaks the promise gets no plug-in, not a crash.
        VARTEL_LOG_ERROR(k_factory_log_target, "create_plugin called without a plugin_id");
        return nullptr;
    }
    // An exception must not cross the C interface, and leaving this noexcept function would end
    // the process, so failures are logged and become null.
    try {
        return create_plugin_checked(factory, *host, plugin_id, services);
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(k_factory_log_target, "create_plugin failed: {}", error.what());
    } catch (...) {
        VARTEL_LOG_ERROR(k_factory_log_target, "create_plugin failed with an unknown error");
    }
    return nullptr;
}

} // namespace vartel::clavo_device_adapter
