/*
 * Lets a CLAP host ask for new channel counts on the plugin's audio ports, through a table of two
 * C callbacks. Both callbacks find the instance, check the thread and resolve the requests against
 * the current layout by the same path, so a query and an apply judge them by the same rules. The
 * apply then borrows the device, configures it and stores the new layout. Failures reach the host
 * as false, with the reason for some of them in the log.
 */
#include "vartel_clavo_device_adapter/plugin/configurable_ports.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

#include "clap_abi/audio_ports.hpp"
#include "vartel_clavo_device_adapter/plugin/device_busy_texts.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

namespace {

// A given port type must name the channel count's own type.
bool port_type_matches(const char* port_type, std::uint32_t channel_count) {
    // A null type makes no demand, so it goes with whatever channel count was asked for.
    if (port_type == nullptr) {
        return true;
    }
    if (channel_count == 1) {
        return std::strcmp(port_type, clap::CLAP_PORT_MONO) == 0;
    }
    if (channel_count == 2) {
        return std::strcmp(port_type, clap::CLAP_PORT_STEREO) == 0;
    }
    // Other counts have no type name here: a request for 6 channels passes this test with a null
    // type and fails with a named one.
    return false;
}

// Supplies the resolver with the stored layout and the plugin's supported counts. Without shared
// state the counts are an empty optional, which the resolver refuses.
std::optional<AudioPortLayout>
resolve_for(const PluginMainThread& main_thread,
            const clap::clap_audio_port_configuration_request* requests, std::uint32_t count) {
    // Static, so that the reference below can bind to it without copying the plugin's list.
    static const std::optional<std::vector<std::uint64_t>> none;
    const auto& supported =
        main_thread.shared != nullptr ? main_thread.shared->plugin.supported_channel_counts : none;
    return resolve_port_configuration_request(*main_thread.audio_ports.load(), supported, requests,
                                              count);
}

} // namespace

// Works on a copy of `current` and gives up at the first request that breaks a rule, so a refused
// set changes nothing, even when earlier requests in it were good.
std::optional<AudioPortLayout> resolve_port_configuration_request(
    const AudioPortLayout& current,
    const std::optional<std::vector<std::uint64_t>>& supported_channel_counts,
    const clap::clap_audio_port_configuration_request* requests, std::uint32_t count) {
    if (!supported_channel_counts || count == 0 || requests == nullptr) {
        return std::nullopt;
    }
    AudioPortLayout layout = current;
    // The host must send as many requests as there are ports in both directions together: with 1
    // input and 2 outputs, 3 are needed.
    if (count != layout.inputs.size() + layout.outputs.size()) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap::clap_audio_port_configuration_request& request = requests[i];
        // Indexes count within one direction, so input 0 and output 0 are different ports.
        auto& ports = request.is_input ? layout.inputs : layout.outputs;
        // Must come before the write at the end of the loop, which indexes the vector unchecked.
        if (request.port_index >= ports.size()) {
            return std::nullopt;
        }
        if (std::find(supported_channel_counts->begin(), supported_channel_counts->end(),
                      request.channel_count) == supported_channel_counts->end()) {
            return std::nullopt;
        }
        if (!port_type_matches(request.port_type, request.channel_count)) {
            return std::nullopt;
        }
        ports[request.port_index].channel_count = request.channel_count;
    }
    return layout;
}

// Answers from the layout and the supported counts without touching the device. True is therefore
// no promise that an apply will succeed: the device may be out of its slot by then, or refuse the
// layout.
bool can_apply_configuration(PluginMainThread& main_thread,
                             const clap::clap_audio_port_configuration_request* requests,
                             std::uint32_t count) noexcept {
    try {
        if (!check_strict_main_thread(main_thread,
                                      "configurable_audio_ports.can_apply_configuration")) {
            return false;
        }
        return resolve_for(main_thread, requests, count).has_value();
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_configurable_ports_log_target, "{}{}", k_port_configuration_failed,
                         e.what());
        return false;
    }
}

bool apply_configuration(PluginMainThread& main_thread,
                         const clap::clap_audio_port_configuration_request* requests,
                         std::uint32_t count) noexcept {
    try {
        if (!check_strict_main_thread(main_thread,
                                      "configurable_audio_ports.apply_configuration")) {
            return false;
        }
        // Resolved anew rather than relying on an earlier query, since the host may pass other
        // requests or the layout may have changed.
        auto layout = resolve_for(main_thread, requests, count);
        if (!layout) {
            return false;
        }
        if (main_thread.device_slot == nullptr) {
            return false;
        }
        // Held until the function returns, so `take_device` refuses to hand the device out while
        // it is being configured. The pointer is null both when the slot is empty and when another
        // borrow is active.
        auto borrow = main_thread.device_slot->borrow_in_place();
        quorvane::Device* device = borrow.device();
        if (device == nullptr) {
            VARTEL_LOG_ERROR(k_configurable_ports_log_target, "{}",
                             busy_text::audio_port_configuration);
            return false;
        }
        // The device goes first: if it refuses, the stored layout still describes the ports as
        // they were.
        auto configured = device->configure_audio_ports(layout->inputs, layout->outputs);
        if (!configured) {
            VARTEL_LOG_ERROR(k_configurable_ports_log_target, "{}{}", k_port_configuration_failed,
                             configured.error().display());
            return false;
        }
        main_thread.audio_ports.store(std::move(*layout));
        return true;
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_configurable_ports_log_target, "{}{}", k_port_configuration_failed,
                         e.what());
        return false;
    }
}

namespace {

bool clap_can_apply(const clap::clap_plugin* plugin,
                    const clap::clap_audio_port_configuration_request* requests,
                    std::uint32_t count) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    return can_apply_configuration(*instance->main_thread, requests, count);
}

bool clap_apply(const clap::clap_plugin* plugin,
                const clap::clap_audio_port_configuration_request* requests,
                std::uint32_t count) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    return apply_configuration(*instance->main_thread, requests, count);
}

// Both functions have the same signature, so swapping them would compile; the order must stay as
// in the CLAP struct, the query before the apply.
constexpr clap::clap_plugin_configurable_audio_ports k_configurable_table{clap_can_apply,
                                                                          clap_apply};

} // namespace

const clap::clap_plugin_configurable_audio_ports* configurable_audio_ports_extension() noexcept {
    // The table has static storage, so the host can keep the pointer for as long as the plugin
    // library is loaded.
    return &k_configurable_table;
}

} // namespace vartel::clavo_device_adapter
