/*
 * Saves and restores the plug-in's state through the host's streams. Stream access and conversion
 * of the document happen on the calling thread, while the device work runs on the run-loop thread
 * with the caller blocked until the answer is there. Saving collects everything from the device
 * before it writes; loading reads, parses and checks the whole document before it touches the
 * device. Errors travel upwards as text until the C callbacks report them to the host and answer
 * false.
 */
#include "vartel_clavo_device_adapter/plugin/state_extension.hpp"

#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "plugin/device_wait.hpp"
#include "run_loop/call_on_loop.hpp"
#include "run_loop/run_loop.hpp"
#include "run_loop/thread_wait.hpp"
#include "vartel_clavo_device_adapter/plugin/device_busy_texts.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/host_stream.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

using detail::wait_for_device;

std::expected<SerializedPluginState, std::string> save_state_on_main_thread(DeviceSlot& slot) {
    // The borrow is held to the end of the function, so that all the device calls below work under
    // the same borrow. A null device is answered with the busy text.
    auto borrow = slot.borrow_in_place();
    quorvane::Device* device = borrow.device();
    if (device == nullptr) {
        return std::unexpected(std::string(busy_text::state_save));
    }
    SerializedPluginState state;
    auto infos = wait_for_device(device->list_parameter_info());
    if (!infos) {
        return std::unexpected(infos.error().message);
    }
    state.params.reserve(infos->size());
    for (const quorvane::ParameterInfo& info : *infos) {
        auto value = wait_for_device(device->get_parameter_base_value(info.id));
        if (!value) {
            // One unreadable value abandons the whole save, so no document is written with
            // parameters missing.
            return std::unexpected(value.error().message);
        }
        state.params.push_back(SerializedParamValue{info.id, *value});
    }
    auto keys = wait_for_device(device->custom_property_keys());
    if (!keys) {
        return std::unexpected(keys.error().message);
    }
    for (const std::string& key : *keys) {
        auto bytes = wait_for_device(device->save_custom_property(key));
        if (!bytes) {
            return std::unexpected(bytes.error().message);
        }
        state.custom_properties.insert_or_assign(
            key, std::vector<std::uint8_t>(bytes->begin(), bytes->end())); // the last save wins
    }
    return state;
}

std::expected<std::vector<SerializedParamValue>, std::string>
load_state_on_main_thread(DeviceSlot& slot, const SerializedPluginState& state) {
    auto borrow = slot.borrow_in_place();
    quorvane::Device* device = borrow.device();
    if (device == nullptr) {
        return std::unexpected(std::string(busy_text::state_load));
    }
    quorvane::CustomProperties properties;
    for (const auto& [key, bytes] : state.custom_properties) {
        // Built from the byte range rather than from a C string, so zero bytes inside a property
        // survive.
        properties.insert_or_assign(key, std::string(bytes.begin(), bytes.end()));
    }
    // Properties go first, with an empty map of values by name; the saved parameters are keyed by
    // id and are set one by one below. A failure here ends the load before any of them is set.
    auto restored =
        wait_for_device(device->restore_state(quorvane::ParameterValuesByName{}, properties));
    if (!restored) {
        return std::unexpected(restored.error().message);
    }
    for (const SerializedParamValue& param : state.params) {
        auto set = wait_for_device(device->set_parameter_base_value(param.param_id, param.value));
        // A parameter the device refuses is logged and the loop goes on, so one bad id does not
        // stop the rest of the state from loading.
        if (!set) {
            VARTEL_LOG_ERROR(k_state_log_target, "set_parameter_base_value failed [{}]: {}",
                             param.param_id, set.error().display());
        }
    }
    return state.params;
}

namespace {

// Runs `work(slot)` on the run-loop thread: here when this is that thread, else marshalled
// with the caller waiting for the reply. A closure dropped unrun answers `closed_text`.
template <class Work>
auto on_run_loop(PluginMainThread& main_thread, Work work, const char* closed_text)
    -> decltype(work(std::declval<DeviceSlot&>())) {
    using Answer = decltype(work(std::declval<DeviceSlot&>()));
    // A shared reference of its own keeps the slot alive for the closure, even if the main-thread
    // object lets go of it in the meantime.
    std::shared_ptr<DeviceSlot> slot = main_thread.device_slot;
    if (slot == nullptr) {
        return Answer(std::unexpect, closed_text);
    }
    // The direct call is required here: if the run-loop thread waited for its own queue, the
    // closure would never get to run.
    if (run_loop::RunLoop::is_run_loop_thread()) {
        return work(*slot);
    }
    // Slot and work are moved into the closure, which therefore does not refer to this stack
    // frame.
    auto reply = run_loop::call_marshalled(
        main_thread.sender, [slot = std::move(slot), work = std::move(work)]() mutable {
            // A failure other than a text answers its description.
            try {
                return work(*slot);
            } catch (const std::exception& e) {
                return Answer(std::unexpect, e.what());
            }
        });
    // The answer has two layers: the outer one says whether the closure ran at all, the inner one
    // is the result of the work itself, which may still be an error.
    auto answer = run_loop::wait_on_this_thread(std::move(reply));
    if (!answer) {
        return Answer(std::unexpect, closed_text);
    }
    return std::move(*answer);
}

std::string describe_current_exception() {
    try {
        // Rethrows the exception being handled in order to learn its type. Call this only from
        // inside a catch block: with no active exception, a bare throw terminates the process.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

std::expected<void, std::string> state_save(PluginMainThread& main_thread,
                                            const clap::clap_ostream* stream) noexcept {
    // The function is noexcept, so an exception that got past this block, such as a failed
    // allocation, would end the host process.
    try {
        check_tolerated_main_thread(main_thread, "state.save");
        auto state = on_run_loop(
            main_thread, [](DeviceSlot& slot) { return save_state_on_main_thread(slot); },
            k_state_save_channel_closed);
        if (!state) {
            return std::unexpected(std::move(state.error()));
        }
        // The document is complete in memory before the first byte is written, so a device or
        // serialization error leaves the host's stream untouched.
        auto document = write_serialized_plugin_state(*state);
        if (!document) {
            return std::unexpected(k_state_serialize_failed + document.error());
        }
        if (auto written = write_host_stream(stream, *document); !written) {
            return std::unexpected(k_state_serialize_failed + written.error());
        }
        return {};
    } catch (...) {
        return std::unexpected(std::string("state.save failed: ") + describe_current_exception());
    }
}

std::expected<void, std::string> state_load(PluginMainThread& main_thread,
                                            const clap::clap_istream* stream) noexcept {
    try {
        check_tolerated_main_thread(main_thread, "state.load");
        auto bytes = read_host_stream(stream);
        if (!bytes) {
            return std::unexpected(k_state_deserialize_failed + bytes.error());
        }
        auto state = parse_serialized_plugin_state(*bytes);
        if (!state) {
            return std::unexpected(k_state_deserialize_failed + state.error());
        }
        // Only an exact match is accepted: older versions are refused just like newer ones, and
        // the device has not been touched yet.
        if (state->format_version != k_plugin_state_format_version) {
            return std::unexpected(
                fmt::format("{}{}", k_state_unsupported_version, state->format_version));
        }
        // The parsed state moves into the closure and must not be used here afterwards; the
        // parameter values needed below come back as the answer.
        auto applied = on_run_loop(
            main_thread,
            [state = std::move(*state)](DeviceSlot& slot) {
                return load_state_on_main_thread(slot, state);
            },
            k_state_load_channel_closed);
        if (!applied) {
            return std::unexpected(std::move(applied.error()));
        }
        // The host-side values are updated only after the device work has succeeded, so a failed
        // load leaves them as they were. Without a param_sync there is nothing to update.
        if (main_thread.param_sync != nullptr) {
            for (const SerializedParamValue& param : *applied) {
                main_thread.param_sync->set_host_value(param.param_id, param.value);
            }
        }
        return {};
    } catch (...) {
        return std::unexpected(std::string("state.load failed: ") + describe_current_exception());
    }
}

namespace {

bool clap_state_save(const clap::clap_plugin* plugin, const clap::clap_ostream* stream) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    // Before a successful init there is no state to save; the answer is a plain false with no
    // report to the host.
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    auto saved = state_save(*instance->main_thread, stream);
    if (!saved) {
        report_host_failure(instance->host, saved.error());
        return false;
    }
    return true;
}

bool clap_state_load(const clap::clap_plugin* plugin, const clap::clap_istream* stream) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    auto loaded = state_load(*instance->main_thread, stream);
    if (!loaded) {
        // The C interface can only answer true or false, so the reason for the failure reaches the
        // host through its log.
        report_host_failure(instance->host, loaded.error());
        return false;
    }
    return true;
}

// The entries are positional: save first, then load.
constexpr clap::clap_plugin_state k_state_table{clap_state_save, clap_state_load};

} // namespace

const clap::clap_plugin_state* state_extension() noexcept {
    return &k_state_table;
}

} // namespace vartel::clavo_device_adapter
