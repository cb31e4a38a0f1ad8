/*
 * Implements the CLAP params extension. The table at the end points to thin wrappers that find the
 * plugin instance and pass on to the params_ functions, which check the thread, borrow the device
 * from its slot and wait for its answer. Two calls have a second route: value_to_text answers from
 * a shared read model when called off the main thread, and flush goes to the audio processor while
 * there is one. Where a call has a result, failure comes back as false or 0, and exceptions are
 * caught before they reach the host.
 */
#include "vartel_clavo_device_adapter/plugin/params_extension.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "plugin/device_wait.hpp"
#include "run_loop/run_loop.hpp"
#include "vartel_clavo_device_adapter/plugin/audio_processor.hpp"
#include "vartel_clavo_device_adapter/plugin/device_busy_texts.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/utf8.hpp"

namespace vartel::clavo_device_adapter {

namespace cdi = core_device_interface;
using detail::wait_for_device;

namespace {

constexpr std::size_t k_flush_event_capacity = 256;
constexpr char k_format_failure[] = "an error occurred when formatting an argument";

// The device for one call, or null (with the busy text logged) while editor work has it out
// or another host call already borrows it.
quorvane::Device* device_or_busy(const DeviceSlot::Borrow& borrow, const char* busy) {
    if (borrow.device() == nullptr) {
        VARTEL_LOG_ERROR(k_params_log_target, "{}", busy);
        return nullptr;
    }
    return borrow.device();
}

// Device calls are driven on the run-loop thread only; elsewhere the call fails rather than
// stop the process inside `RunLoop::current`.
bool usable(PluginMainThread& main_thread) {
    if (main_thread.device_slot == nullptr) {
        return false;
    }
    if (!run_loop::RunLoop::is_run_loop_thread()) {
        VARTEL_LOG_ERROR(k_params_log_target, "parameter call outside the run-loop thread");
        return false;
    }
    return true;
}

// Must be called from inside a catch block: the bare throw raises the current exception again so
// that its type can be examined here, and with none in flight it would end the process.
void log_exception(std::string_view call) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_params_log_target, "{} failed: {}", call, e.what());
    } catch (...) {
        VARTEL_LOG_ERROR(k_params_log_target, "{} failed: unknown failure", call);
    }
}

// Copies at most capacity - 1 bytes and a zero byte.
void copy_text(std::string_view text, char* out, std::size_t capacity) {
    // capacity must be at least 1, since capacity - 1 would wrap around at 0. A text that is too
    // long is cut: "12.50" into 4 bytes gives "12." and the zero byte.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The decoding error of the first bad sequence, or nothing for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes) {
    const auto fault = utf8::first_fault(bytes);
    if (!fault) {
        return std::nullopt;
    }
    // Incomplete means that the text ends in the middle of a character, so only the index is
    // given. Otherwise a fault of length 1 at index 3 reads "invalid utf-8 sequence of 1 bytes
    // from index 3".
    if (fault->incomplete) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(fault->index);
    }
    return "invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
           std::to_string(fault->index);
}

// A choice gets the stepped flag as well as the enum one, because CLAP requires both together. A
// continuous parameter is stepped only if its steps are set. For a kind that is neither, std::get
// would throw, which params_get_info catches.
clap::clap_param_info_flags flags_of(const quorvane::ParameterInfo& info) {
    clap::clap_param_info_flags flags = clap::CLAP_PARAM_IS_AUTOMATABLE;
    if (info.is_bypass) {
        flags |= clap::CLAP_PARAM_IS_BYPASS;
    }
    if (std::holds_alternative<quorvane::ChoiceKind>(info.kind)) {
        flags |= clap::CLAP_PARAM_IS_STEPPED | clap::CLAP_PARAM_IS_ENUM;
    } else if (std::get<quorvane::ContinuousKind>(info.kind).steps.has_value()) {
        flags |= clap::CLAP_PARAM_IS_STEPPED;
    }
    return flags;
}

} // namespace

std::uint32_t params_count(PluginMainThread& main_thread) noexcept {
    try {
        if (!check_strict_main_thread(main_thread, "params.count") || !usable(main_thread)) {
            return 0;
        }
        // The borrow must outlive the last use of the device pointer it lends, so it is kept in a
        // local until the function returns.
        auto borrow = main_thread.device_slot->borrow_in_place();
        quorvane::Device* device = device_or_busy(borrow, busy_text::params_count);
        if (device == nullptr) {
            return 0;
        }
        auto infos = wait_for_device(device->list_parameter_info());
        // The host sees 0 both for a failure and for a device without parameters; the log line
        // tells them apart.
        if (!infos) {
            VARTEL_LOG_ERROR(k_params_log_target, "list_parameter_info failed in count(): {}",
                             infos.error().display());
            return 0;
        }
        return static_cast<std::uint32_t>(infos->size());
    } catch (...) {
        log_exception("params.count");
        return 0;
    }
}

bool params_get_info(PluginMainThread& main_thread, std::uint32_t index,
                     clap::clap_param_info* info) noexcept {
    try {
        if (!check_strict_main_thread(main_thread, "params.get_info") || !usable(main_thread) ||
            info == nullptr) {
            return false;
        }
        auto borrow = main_thread.device_slot->borrow_in_place();
        quorvane::Device* device = device_or_busy(borrow, busy_text::params_get_info);
        if (device == nullptr) {
            return false;
        }
        // The list is fetched anew for each call, and index is a position in it, not a parameter
        // id.
        auto infos = wait_for_device(device->list_parameter_info());
        if (!infos) {
            VARTEL_LOG_ERROR(k_params_log_target, "list_parameter_info failed in get_info(): {}",
                             infos.error().display());
            return false;
        }
        if (index >= infos->size()) {
            return false;
        }
        const quorvane::ParameterInfo& entry = (*infos)[index];
        // The default is known as text, so the device itself is asked to turn it into a number. A
        // default that does not parse becomes 0.0 without a log line. This is done before info is
        // written, so the early returns above leave the host's struct untouched.
        auto parsed = wait_for_device(device->text_to_value(entry.id, entry.default_text));
        const double default_value = clamp01(parsed ? *parsed : 0.0);

        *info = clap::clap_param_info{};
        info->id = entry.id;
        info->flags = flags_of(entry);
        info->cookie = nullptr;
        copy_text(entry.name, info->name, sizeof(info->name));
        info->module[0] = '\0';
        // The host is shown a plain 0 to 1 range; what a value means to the user appears only
        // through value_to_text and text_to_value.
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = default_value;
        return true;
    } catch (...) {
        log_exception("params.get_info");
        return false;
    }
}

bool params_get_value(PluginMainThread& main_thread, clap::clap_id id, double* value) noexcept {
    try {
        if (!check_strict_main_thread(main_thread, "params.get_value") || !usable(main_thread) ||
            value == nullptr) {
            return false;
        }
        auto borrow = main_thread.device_slot->borrow_in_place();
        quorvane::Device* device = device_or_busy(borrow, busy_text::params_get_value);
        if (device == nullptr) {
            return false;
        }
        auto got = wait_for_device(device->get_parameter_base_value(id));
        if (!got) {
            return false; // an unknown id, among others: no log line
        }
        *value = clamp01(*got);
        return true;
    } catch (...) {
        log_exception("params.get_value");
        return false;
    }
}

bool params_value_to_text(PluginMainThread& main_thread, clap::clap_id id, double value,
                          char* buffer, std::uint32_t capacity) noexcept {
    try {
        // A text must end in a zero byte: nothing fits without at least that one byte.
        if (buffer == nullptr || capacity == 0) {
            return false;
        }
        // Clamped before the two routes split, so both format the same number: 1.3 gives the text
        // of 1.0.
        value = clamp01(value);
        std::string text;
        // The device may be used only on the run-loop thread. Calls from other threads are
        // tolerated for this function and answered from the read model, with a warning the first
        // time.
        if (on_main_thread(main_thread)) {
            if (!usable(main_thread)) {
                return false;
            }
            auto borrow = main_thread.device_slot->borrow_in_place();
            quorvane::Device* device = device_or_busy(borrow, busy_text::params_value_to_text);
            if (device == nullptr) {
                return false;
            }
            auto formatted = wait_for_device(device->value_to_text(id, value));
            if (!formatted) {
                VARTEL_LOG_ERROR(k_params_log_target, "value_to_text failed [{}]: {}", id,
                                 formatted.error().display());
                return false;
            }
            text = std::move(*formatted);
        } else {
            report_tolerated_thread_violation(main_thread, "params.value_to_text");
            // This route does not borrow from the device slot, so it also works while editor work
            // has the device out.
            quorvane::SharedParameterReadModel model = main_thread.read_model;
            if (model == nullptr) {
                VARTEL_LOG_ERROR(k_params_log_target,
                                 "value_to_text read-model fallback failed [{}]: no read model",
                                 id);
                return false;
            }
            auto formatted = model->value_to_text(id, value);
            if (!formatted) {
                VARTEL_LOG_ERROR(k_params_log_target,
                                 "value_to_text read-model fallback failed [{}]: {}", id,
                                 formatted.error().display());
                return false;
            }
            text = std::move(*formatted);
        }
        // capacity counts the zero byte, and a text that had to be cut still gives true.
        copy_text(text, buffer, capacity);
        return true;
    } catch (...) {
        log_exception("params.value_to_text");
        return false;
    }
}

bool params_text_to_value(PluginMainThread& main_thread, clap::clap_id id, const char* text,
                          double* value) noexcept {
    try {
        // text is tested for null before the string_view below, which reads up to the zero byte.
        if (!check_strict_main_thread(main_thread, "params.text_to_value") ||
            !usable(main_thread) || text == nullptr || value == nullptr) {
            return false;
        }
        const std::string_view bytes(text);
        // Checked before the device is borrowed, so malformed bytes are not passed on to it.
        if (auto bad = utf8_error(bytes)) {
            VARTEL_LOG_ERROR(k_params_log_target, "text_to_value failed (invalid utf8): {}", *bad);
            return false;
        }
        auto borrow = main_thread.device_slot->borrow_in_place();
        quorvane::Device* device = device_or_busy(borrow, busy_text::params_text_to_value);
        if (device == nullptr) {
            return false;
        }
        auto parsed = wait_for_device(device->text_to_value(id, std::string(bytes)));
        // A text that the device cannot parse gives false without a log line and leaves value
        // unwritten.
        if (!parsed) {
            return false;
        }
        *value = clamp01(*parsed);
        return true;
    } catch (...) {
        log_exception("params.text_to_value");
        return false;
    }
}

void params_flush(PluginMainThread& main_thread, const clap::clap_input_events* in,
                  const clap::clap_output_events* out) noexcept {
    try {
        if (!check_strict_main_thread(main_thread, "params.flush") || !usable(main_thread)) {
            return;
        }
        auto events = cdi::EventList<cdi::DeviceEvent>::with_capacity(k_flush_event_capacity);
        // Editor edits are collected first and the host's values after them, and both are applied
        // in that order. If the editor set a parameter to 0.2 and the host sends 0.7 for it, the
        // device ends at 0.7. The drain also offers the edits to the host through out, before it
        // is known whether the device can be borrowed.
        if (main_thread.param_sync != nullptr) {
            main_thread.param_sync->drain_gui_param_changes(out, events);
        }
        for_each_core_event(in, [&](const clap::clap_event_header& header) {
            // Notes and MIDI in the list are skipped; this route carries parameter values only.
            if (header.type != clap::CLAP_EVENT_PARAM_VALUE) {
                return;
            }
            if (const auto* e = as_record<clap::clap_event_param_value>(&header)) {
                push_host_param_value(main_thread.param_sync.get(), *e, events);
            }
        });

        DeviceSlot& slot = *main_thread.device_slot;
        auto borrow = slot.borrow_in_place();
        quorvane::Device* device = borrow.device();
        if (device == nullptr) {
            VARTEL_LOG_ERROR(k_params_log_target, "{}", busy_text::params_flush);
            // Editor work has the device out: the values wait in the slot for its return
            // rather than being lost to the device.
            if (!slot.holds_device()) {
                // Values are deferred in the order they were collected, so the newest one for an
                // id comes last. Gestures are left out, as they are in the direct route below.
                for (const cdi::DeviceEvent& e : events.as_slice()) {
                    if (e.is_param() && e.param.kind == cdi::param_event_value) {
                        slot.defer_parameter_value(e.param.param_id, e.param.value);
                    }
                }
            }
            return;
        }
        for (const cdi::DeviceEvent& e : events.as_slice()) {
            if (!e.is_param() || e.param.kind != cdi::param_event_value) {
                continue; // gestures do not reach the device
            }
            auto set =
                wait_for_device(device->set_parameter_base_value(e.param.param_id, e.param.value));
            // One refused parameter is logged and does not stop the ones after it.
            if (!set) {
                VARTEL_LOG_ERROR(k_params_log_target,
                                 "set_parameter_base_value failed in flush [{}]: {}",
                                 e.param.param_id, set.error().display());
            }
        }
    } catch (...) {
        log_exception("params.flush");
    }
}

namespace {

// The wrappers from here on are what the host calls through the table. A plugin without an
// instance or a main-thread record gets the failure value, or for flush no action.
std::uint32_t clap_count(const clap::clap_plugin* plugin) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return 0;
    }
    return params_count(*instance->main_thread);
}

bool clap_get_info(const clap::clap_plugin* plugin, std::uint32_t index,
                   clap::clap_param_info* info) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    return params_get_info(*instance->main_thread, index, info);
}

bool clap_get_value(const clap::clap_plugin* plugin, clap::clap_id id, double* value) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    return params_get_value(*instance->main_thread, id, value);
}

bool clap_value_to_text(const clap::clap_plugin* plugin, clap::clap_id id, double value,
                        char* buffer, std::uint32_t capacity) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    // Besides the specific log line, the failure is reported for the host with one fixed text,
    // whatever the cause.
    if (!params_value_to_text(*instance->main_thread, id, value, buffer, capacity)) {
        report_host_failure(instance->host, k_format_failure);
        return false;
    }
    return true;
}

bool clap_text_to_value(const clap::clap_plugin* plugin, clap::clap_id id, const char* text,
                        double* value) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return false;
    }
    return params_text_to_value(*instance->main_thread, id, text, value);
}

void clap_flush(const clap::clap_plugin* plugin, const clap::clap_input_events* in,
                const clap::clap_output_events* out) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || instance->main_thread == nullptr) {
        return;
    }
    // [audio-thread] while active: the processor takes the events, no thread check.
    if (instance->audio_processor != nullptr) {
        // The return matters: going on to params_flush would apply the same input events a second
        // time.
        audio_processor_flush(*instance->audio_processor, in, out);
        return;
    }
    // Without a processor the device is set directly, which needs the thread checks that
    // params_flush makes.
    params_flush(*instance->main_thread, in, out);
}

// The entries are matched by position, so they must keep the order of the fields in
// clap_plugin_params.
constexpr clap::clap_plugin_params k_params_table{
    clap_count, clap_get_info, clap_get_value, clap_value_to_text, clap_text_to_value, clap_flush};

} // namespace

const clap::clap_plugin_params* params_extension() noexcept {
    // The table has static storage, so the pointer stays valid as long as the plugin library is
    // loaded.
    return &k_params_table;
}

} // namespace vartel::clavo_device_adapter
