/*
 * Builds the plug-in entry from the steps of an environment, empties it again, and answers factory
 * look-ups from it. Construction runs from process-wide services to the device registry, then to
 * the validated plug-in list, and only then to the factory that takes ownership of them all. The
 * look-up hands out addresses of members inside the entry, so an entry must stay where it is
 * stored once a host has asked for a table. The production environment binds each step to the
 * program's own function, while callers may pass other steps.
 */
#include "quorvane_plugin_entry/plugin_entry.hpp"

#include <string_view>
#include <utility>

#include "clap_abi/plugin_factory.hpp"
#include "quorvane_core_device/global_settings.hpp"
#include "quorvane_plugin/diagnostics_state.hpp"
#include "quorvane_plugin/published_plugin_validation.hpp"
#include "quorvane_plugin/wrapper_info_records.hpp"
#include "quorvane_plugin_entry/embedded_editor_archive.hpp"
#include "vartel_log/log.hpp"
#include "vartel_log/log_setup.hpp"
#include "vartel_utils/utf8.hpp"

namespace quorvane {
namespace {

// An id with its terminating NUL, as the look-up compares them.
template <std::size_t N>
constexpr std::string_view with_nul(const char (&id)[N]) noexcept {
    // N is the size of the array and so already includes the NUL, unlike a view made from the
    // pointer alone, which would stop before it.
    return std::string_view(id, N);
}

// Compares whole views, so length and bytes must both match; an empty list of ids requests
// nothing.
bool requested(const FactoryRequest& request, std::string_view served) noexcept {
    for (const std::string_view id : request.ids) {
        if (id == served) {
            return true;
        }
    }
    return false;
}

// A null registry yields an empty list rather than a crash, leaving validation to judge it. The
// ids are moved out of what device_types() returns, so that must not be a list the registry goes
// on using.
std::vector<std::string> device_type_ids(const DeviceRegistry* registry) {
    std::vector<std::string> ids;
    if (registry != nullptr) {
        for (auto& [id, display_name] : registry->device_types()) {
            ids.push_back(std::move(id));
        }
    }
    return ids;
}

} // namespace

// The first call allocates the environment and later calls return the same one; initialisation of
// a local static is thread-safe. As the function is noexcept, running out of memory here ends the
// process.
const EntryEnvironment& EntryEnvironment::production() noexcept {
    // Never destroyed: a wrapper may deinitialise the entry from a static destructor.
    static const EntryEnvironment* const environment = new EntryEnvironment{
        .init_logging = [] { vartel::log::init_logging("Quorvane"); },
        .log_session_header = [] { quorvane::log_session_header(); },
        .load_crash_reporting_consent = [] { return quorvane::load_crash_reporting_consent(); },
        .set_crash_reporting_consent =
            [](bool consent) { return quorvane::set_crash_reporting_consent(consent); },
        .make_device_registry =
            [](std::optional<std::string> plugin_path) {
                return make_quorvane_device_registry(std::move(plugin_path));
            },
        .published_plugins = [] { return quorvane::published_plugins(embedded_editor_archive()); },
        .make_custom_event_converter =
            [] {
                return std::make_shared<const CustomEventConverter>(CrashReportingConsentControl{
                    .set_crash_reporting_consent =
                        [](bool consent) { return quorvane::set_crash_reporting_consent(consent); },
                    .send_consent_test_event = [] { quorvane::send_consent_test_event(); },
                });
            },
        .make_diagnostics_hooks = [] { return quorvane::make_diagnostics_hooks(); },
        .diagnostic_session_id = []() -> const std::string& {
            // The lambda's reference return type matters: with a deduced type it would return a
            // copy, and the caller would be left with a reference to a destroyed temporary.
            return quorvane::diagnostic_session_id();
        },
    };
    return *environment;
}

std::optional<PluginEntry> create_plugin_entry(const char* plugin_path,
                                               const EntryEnvironment& environment) {
    // Logging comes first so that the session header, and a later validation error, have somewhere
    // to go.
    environment.init_logging();
    environment.log_session_header();
    // No consent test event at start-up: only a switch made by the user sends one.
    (void)environment.set_crash_reporting_consent(
        environment.load_crash_reporting_consent().value_or(false));

    std::optional<std::string> path_text;
    if (plugin_path != nullptr) {
        // Each longest broken piece of a sequence becomes one replacement character: the bytes E2
        // 82 followed by "A" give one replacement and then "A".
        path_text =
            vartel::utf8::make_valid(plugin_path, vartel::utf8::Replacement::per_maximal_subpart);
    }
    std::shared_ptr<DeviceRegistry> registry =
        environment.make_device_registry(std::move(path_text));

    std::vector<PublishedPluginSpec> plugins = environment.published_plugins();
    // Validation asks for the device types through a callback that borrows the local registry, so
    // it must run before the registry is moved into the factory.
    const auto valid = validate_published_plugins(
        [&registry] { return device_type_ids(registry.get()); }, plugins);
    if (!valid) {
        log_published_plugin_config_error(valid.error());
        // Returning here releases the registry and the list, but logging and the applied consent
        // stay in effect for the process.
        return std::nullopt;
    }

    auto converter = environment.make_custom_event_converter();
    auto hooks = environment.make_diagnostics_hooks();
    const WrapperInfoFactories info = make_wrapper_info_factories();

    // Registry, list, converter and hooks are moved into the factory and are empty afterwards. The
    // session id is copied, since the field is a string of its own.
    return PluginEntry{
        .plugin_factory = vartel::clavo_device_adapter::build_plugin_descriptors(
            std::move(registry), std::move(plugins), std::move(converter), std::move(hooks)),
        .auv2_info = info.auv2,
        .vst3_info = info.vst3,
        .aax_info = info.aax,
        .diagnostic_session_id = environment.diagnostic_session_id(),
    };
}

void drop_plugin_entry(PluginEntry&& entry) noexcept {
    // Written here rather than through the diagnostics state: at unload this may run from a
    // static destructor, and the entry's own copy of the id is the one still certain to live.
    try {
        VARTEL_LOG_INFO(k_diagnostics_log_target, "{}",
                        quorvane::session_end_text(entry.diagnostic_session_id));
    } catch (...) {
        // Out of memory for the line: the entry is dropped all the same.
    }
    // Nothing is moved out of the parameter despite its type: the parts are emptied in place. Each
    // reset gives up only this entry's share, so an object still held elsewhere lives on.
    auto& factory = entry.plugin_factory;
    factory.plugins.clear();
    factory.descriptors.clear();
    factory.device_registry.reset();
    factory.custom_event_converter.reset();
    factory.diagnostics_hooks.reset();
}

void find_entry_factory(const PluginEntry& entry, FactoryRequest& request) noexcept {
    // A result that is already set wins, whatever ids are requested.
    if (request.result != nullptr) {
        return;
    }
    // The order of these tests decides, not the order of the ids: a request listing the VST3 id
    // before the plug-in factory id still gets the plug-in factory. With no match the result stays
    // null.
    if (requested(request, with_nul(clap::CLAP_PLUGIN_FACTORY_ID))) {
        request.result = &entry.plugin_factory.clap;
    } else if (requested(request, with_nul(clap::CLAP_PLUGIN_FACTORY_INFO_AUV2))) {
        request.result = &entry.auv2_info;
    } else if (requested(request, with_nul(clap::CLAP_PLUGIN_FACTORY_INFO_VST3))) {
        request.result = &entry.vst3_info;
    } else if (requested(request, with_nul(clap::CLAP_PLUGIN_FACTORY_INFO_AAX))) {
        request.result = &entry.aax_info;
    }
}

} // namespace quorvane
