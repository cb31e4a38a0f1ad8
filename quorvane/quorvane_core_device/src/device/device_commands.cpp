// The device commands whose work runs on the blocking pool: the global settings, help, the
// product page and the support file. Each runs as a coroutine on the main thread and awaits
// the pool; the device stays borrowed until the command's future completes or is dropped.

#include <fmt/format.h>

#include "clipper_device.hpp"
#include "quorvane_core_device/blocking_pool.hpp"
#include "quorvane_core_device/device_custom_events.hpp"
#include "quorvane_core_device/global_settings.hpp"
#include "quorvane_core_device/help_document.hpp"
#include "quorvane_core_device/support_archive.hpp"
#include "vartel_log/log_collection.hpp"

namespace quorvane {
namespace {

using core_device_interface::CustomEventNotification;
using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;
using nlohmann::json;
using Reply = DeviceResult<std::any>;

DeviceError invalid(std::string message) {
    return new_device_error(std::move(message), DeviceErrorCode::INVALID_ARGUMENT);
}

DeviceError pool_failure() {
    return new_device_error("Failed to run Quorvane file work", DeviceErrorCode::INTERNAL);
}

// In the coroutines below every awaited future is a named local: g++ 12 destroys temporaries
// of a full-expression that holds a co_await twice.

// Runs `work` (answering DeviceResult<T>) on the pool; a job that broke answers INTERNAL.
// Not a coroutine itself: g++ 12 destroys a temporary argument of a coroutine twice, and the
// callers pass lambdas.
template <class F, class T = typename std::invoke_result_t<F&>::value_type>
vartel::run_loop::Future<DeviceResult<T>> on_pool(F work) {
    // Two layers of failure meet here: the outer expected says whether the job finished at all,
    // the inner DeviceResult is the job's own answer. Only the outer one is replaced by
    // pool_failure(); the job's own error passes through unchanged.
    return vartel::run_loop::map(
        BlockingPool::shared().run(std::move(work)),
        [](std::expected<DeviceResult<T>, vartel::run_loop::PromiseError> answer)
            -> DeviceResult<T> {
            if (!answer) {
                return std::unexpected(pool_failure());
            }
            return std::move(*answer);
        });
}

// Answers a pointer into `payload`, valid only while that object lives unchanged, or nullptr when
// the key is absent. A payload that is not an object has no members, so it gives nullptr too. A
// member holding JSON null gives a non-null pointer, so callers still have to check the type.
const json* member(const json& payload, const char* key) {
    const auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

SupportFileSources support_sources() {
    SupportFileSources sources;
    // The collector reports failures as plain text, so only the message of the log library's error
    // is kept.
    sources.collect_log_files =
        []() -> std::expected<std::vector<std::filesystem::path>, std::string> {
        auto files = vartel::log::collect_log_files(support_log_file_limit, support_log_byte_limit);
        if (!files) {
            return std::unexpected(files.error().message);
        }
        return std::move(*files);
    };
    return sources;
}

} // namespace

// Without a sink the event is dropped silently. An empty optional is passed on as it is, not
// turned into false.
void ClipperDevice::send_consent_event(std::optional<bool> consent) {
    if (event_sink_) {
        event_sink_->notify(
            CustomEventNotification{std::make_shared<const CrashReportingConsentEvent>(consent)});
    }
}

// Handles the three commands that use the shell opener and hands every other type to
// settings_command, which also rejects unknown names. Success is an empty std::any. Both
// parameters are taken by value so that they live in the coroutine frame across the awaits.
DeviceFuture<std::any> ClipperDevice::execute_blocking_command(std::string type, json payload) {
    if (type == "quorvane.open_product_page") {
        // The job holds its own shared_ptr to the opener, so a later set_shell_opener cannot
        // destroy it while the job runs.
        auto pending = on_pool([opener = shell_opener_] { return open_product_page(*opener); });
        auto opened = co_await std::move(pending);
        if (!opened) {
            co_return std::unexpected(std::move(opened.error()));
        }
        co_return std::any();
    }
    if (type == "quorvane.open_help_document") {
        const json* locale = member(payload, "locale");
        // A missing locale and one of the wrong type, such as {"locale": 5}, both fall back to
        // "en" instead of failing the command.
        const std::string chosen =
            locale != nullptr && locale->is_string() ? locale->get<std::string>() : "en";
        std::optional<std::filesystem::path> library;
        if (plugin_path_) {
            // Going through u8string makes the path constructor read the bytes as UTF-8; a plain
            // std::string would be read in the platform's narrow encoding, which can differ on
            // Windows.
            library =
                std::filesystem::path(std::u8string(plugin_path_->begin(), plugin_path_->end()));
        }
        // The document is resolved before the pool is involved; only the opening runs there. The
        // target is moved into the job, which then depends on no local of this coroutine.
        HelpTarget target = help_target_for(resolve_help_document(library, chosen));
        auto pending = on_pool([opener = shell_opener_, target = std::move(target)] {
            return open_help_target(*opener, target);
        });
        auto opened = co_await std::move(pending);
        if (!opened) {
            co_return std::unexpected(std::move(opened.error()));
        }
        co_return std::any();
    }
    if (type == "quorvane.generate_support_file") {
        auto pending = on_pool([opener = shell_opener_] {
            return generate_support_file_task(support_sources(), *opener);
        });
        auto made = co_await std::move(pending);
        if (!made) {
            co_return std::unexpected(std::move(made.error()));
        }
        co_return std::any();
    }
    auto settings = settings_command(std::move(type), std::move(payload));
    co_return co_await std::move(settings);
}

// Getters and setters share one path: check the request, load the settings, then either reply or
// change one field, write everything back and reply. The reply of a setter is built from the
// settings just written, in the same form as its getter's.
DeviceFuture<std::any> ClipperDevice::settings_command(std::string type, json payload) {
    // The snap adjust getter has no "_settings" at its end while its setter has; names are
    // compared exactly, so the two do not follow one pattern.
    const bool is_get = type == "quorvane.get_language_settings" ||
                        type == "quorvane.get_diagnostic_settings" ||
                        type == "quorvane.get_preset_change_snap_adjust";
    std::string_view required; // the member a setter needs; empty for a getter
    if (type == "quorvane.set_language_settings") {
        required = "language";
    } else if (type == "quorvane.set_diagnostic_settings") {
        required = "crash_reporting_consent";
    } else if (type == "quorvane.set_preset_change_snap_adjust_settings") {
        required = "preset_change_snap_adjust_enabled";
    } else if (!is_get) {
        co_return std::unexpected(
            invalid(fmt::format("Unsupported Quorvane custom command: {}", type)));
    }

    // A required member is checked before anything is loaded, changed or sent.
    const json* value = required.empty() ? nullptr : member(payload, std::string(required).c_str());
    // `value` points into the by-value `payload`, which lives in the coroutine frame, so it stays
    // usable after the awaits below. Past these three checks it is non-null and of the right type
    // for every setter.
    if (required == "language" && (value == nullptr || !value->is_string())) {
        co_return std::unexpected(invalid("Language must be a string"));
    }
    if (required == "crash_reporting_consent" && (value == nullptr || !value->is_boolean())) {
        co_return std::unexpected(invalid("Diagnostic crash reporting consent flag is required"));
    }
    if (required == "preset_change_snap_adjust_enabled" &&
        (value == nullptr || !value->is_boolean())) {
        co_return std::unexpected(invalid("Preset Change Snap Adjust enabled flag is required"));
    }

    // A setter loads as well: the whole record is written back, so the fields it does not change
    // must come from the stored settings.
    auto loading = on_pool([] { return load_global_settings(); });
    auto loaded = co_await std::move(loading);
    if (!loaded) {
        co_return std::unexpected(std::move(loaded.error()));
    }
    QuorvaneGlobalSettings settings = std::move(*loaded);

    if (is_get) {
        if (type == "quorvane.get_language_settings") {
            co_return std::any(language_settings_reply(settings));
        }
        if (type == "quorvane.get_diagnostic_settings") {
            // Reading the diagnostic settings also announces the stored consent to the sink,
            // before the reply is returned.
            send_consent_event(settings.diagnostics.crash_reporting_consent);
            co_return std::any(
                diagnostic_settings_reply(settings.diagnostics.crash_reporting_consent));
        }
        co_return std::any(snap_adjust_settings_reply(settings.preset_change_snap_adjust_enabled));
    }

    if (type == "quorvane.set_language_settings") {
        // The check above only proved that this is a string. A language the parser refuses ends
        // the command here, before the write, so the stored settings stay as they were.
        auto language = parse_settings_language(value->get<std::string>());
        if (!language) {
            co_return std::unexpected(std::move(language.error()));
        }
        settings.language = *language;
    } else if (type == "quorvane.set_diagnostic_settings") {
        settings.diagnostics.crash_reporting_consent = value->get<bool>();
    } else {
        // Getters and unsupported types have already returned, so the snap adjust setter is the
        // only one left for this branch.
        settings.preset_change_snap_adjust_enabled = value->get<bool>();
    }

    // The job gets a copy because `settings` is still needed for the event and the reply after the
    // write.
    auto saving = on_pool([settings] { return write_global_settings(settings); });
    auto saved = co_await std::move(saving);
    if (!saved) {
        co_return std::unexpected(std::move(saved.error()));
    }
    if (type == "quorvane.set_language_settings") {
        co_return std::any(language_settings_reply(settings));
    }
    if (type == "quorvane.set_diagnostic_settings") {
        // Sent only after the write succeeded; a failed save has returned above, so the sink never
        // hears of a consent that was not stored.
        send_consent_event(settings.diagnostics.crash_reporting_consent);
        co_return std::any(diagnostic_settings_reply(settings.diagnostics.crash_reporting_consent));
    }
    co_return std::any(snap_adjust_settings_reply(settings.preset_change_snap_adjust_enabled));
}

} // namespace quorvane
