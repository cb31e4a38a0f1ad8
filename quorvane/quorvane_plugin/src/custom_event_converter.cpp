/*
 * Turns an event object into page JSON by testing its class with dynamic_cast; an event that is
 * neither consent nor telemetry falls through to a fixed mismatch error. Small free functions each
 * build one part of the telemetry object, and telemetry_event nests their results. Those builders
 * may throw, and the noexcept methods at the bottom catch that, so a telemetry snapshot that
 * cannot be built still yields an error event. The only state is the pair of consent callbacks,
 * which conversion reaches through apply_crash_reporting_consent.
 */
#include "quorvane_plugin/custom_event_converter.hpp"

#include <cmath>
#include <optional>

#include "quorvane_core_device/device_custom_events.hpp"
#include "vartel_log/log.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

constexpr std::string_view log_target = "quorvane_plugin::custom_event_converter";

// A level of minus infinity, which is what the logarithm of zero gives, comes out as null, so a
// reader must accept null in each field built through here.
json number(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}
// Widening is exact and does not round to the short decimal: 0.1f goes out as 0.10000000149011612.
json number(float value) {
    return number(static_cast<double>(value));
}

json channel_meter(const ChannelMeterSnapshot& meter) {
    return json::object({{"max_peak_db", number(meter.max_peak_db)},
                         {"max_rms_db", number(meter.max_rms_db)},
                         {"name", meter.name},
                         {"over_dbfs", meter.over_dbfs},
                         {"peak_db", number(meter.peak_db)},
                         {"rms_db", number(meter.rms_db)}});
}

json meter_group(const MeterGroupSnapshot& group) {
    // Starting from an explicit array makes a group without channels come out as [], where a
    // default-constructed json would come out as null.
    json channels = json::array();
    for (const auto& channel : group.channels) {
        channels.push_back(channel_meter(channel));
    }
    return json::object({{"channels", std::move(channels)},
                         {"max_peak_db", number(group.max_peak_db)},
                         {"max_rms_db", number(group.max_rms_db)},
                         {"over_dbfs", group.over_dbfs},
                         {"peak_db", number(group.peak_db)},
                         {"rms_db", number(group.rms_db)}});
}

// The outer array has one element per channel, in order, and a channel without entries still adds
// its empty array, so position identifies the channel: with entries only on the second channel the
// result is [[], [{...}]]. Inside a channel, the bucket is told by bucket_index and not by
// position.
json clip_trace(const ClipTraceSnapshot& trace) {
    json channels = json::array();
    for (const auto& buckets : trace.channels) {
        json entries = json::array();
        for (const auto& entry : buckets) {
            entries.push_back(json::object({{"bucket_index", entry.bucket_index},
                                            {"original_db", number(entry.original_db)}}));
        }
        channels.push_back(std::move(entries));
    }
    return json::object(
        {{"bucket_hz", number(trace.bucket_hz)}, {"channels", std::move(channels)}});
}

json telemetry_event(const TelemetrySnapshot& snapshot) {
    json event = json::object({
        {"clip_trace", clip_trace(snapshot.clip_trace)},
        {"curve_marker",
         json::object({{"input_peak_db", number(snapshot.curve_marker.input_peak_db)}})},
        {"curve_params",
         json::object({{"clip_type", snapshot.curve_params.clip_type},
                       {"saturation_db", number(snapshot.curve_params.saturation_db)},
                       {"threshold_db", number(snapshot.curve_params.threshold_db)}})},
        {"input", meter_group(snapshot.input)},
        {"output", meter_group(snapshot.output)},
        {"processing", json::object({{"session_id", snapshot.processing.session_id},
                                     {"state", snapshot.processing.state}})},
        {"sample_rate", number(snapshot.sample_rate)},
        {"seq", snapshot.seq},
    });
    // Adding this key last does not affect the output order, because the json object keeps its
    // keys sorted.
    event["type"] = "quorvane.telemetry.v1";
    return event;
}

// The two fixed error events are built from literals only; should even that fail, the page
// gets null and the failure is logged.
json error_event(const char* type, const char* message) noexcept {
    try {
        return json::object({{"message", message}, {"severity", "error"}, {"type", type}});
    } catch (...) {
        VARTEL_LOG_ERROR(log_target, "Failed to build custom event error {}", type);
        return json(nullptr);
    }
}

// Runs inside a catch handler of a noexcept method, so it must not throw itself; error_event
// guarantees that by falling back to null.
json serialize_failed_event() noexcept {
    return error_event("quorvane.telemetry_serialize_failed.v1",
                       "Failed to serialize Quorvane telemetry event.");
}

json type_mismatch_event() noexcept {
    return error_event("quorvane.custom_event_type_mismatch.v1",
                       "Quorvane custom event converter received an unsupported "
                       "DeviceCustomEvent type.");
}

} // namespace

CustomEventConverter::CustomEventConverter(CrashReportingConsentControl consent)
    : consent_(std::move(consent)) {}

// The answer tells the event's class, not success: it is true for a consent event even when a
// callback is empty or throws.
bool CustomEventConverter::apply_crash_reporting_consent(
    const core_device_interface::DeviceCustomEvent& event) const noexcept {
    const auto* consent_event = dynamic_cast<const CrashReportingConsentEvent*>(&event);
    if (consent_event == nullptr) {
        return false;
    }
    try {
        // Runs for every consent event, changed or not; only off-to-on sends the test event.
        const bool switched_on =
            consent_.set_crash_reporting_consent &&
            consent_.set_crash_reporting_consent(consent_event->consent.value_or(false));
        // The consent has to be stored first, since that is what starts the client; the test event
        // is skipped with an error line when no client is running.
        if (switched_on && consent_.send_consent_test_event) {
            consent_.send_consent_test_event();
        }
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(log_target, "Failed to apply crash reporting consent: {}", error.what());
    } catch (...) {
        VARTEL_LOG_ERROR(log_target, "Failed to apply crash reporting consent");
    }
    return true;
}

json CustomEventConverter::convert_custom_event(
    const core_device_interface::DeviceCustomEvent& event) const noexcept {
    if (const auto* consent_event = dynamic_cast<const CrashReportingConsentEvent*>(&event)) {
        // Applied before any JSON is built, so a withdrawal takes effect even if building the
        // reply throws. The result is ignored because the cast above has already settled the
        // class.
        apply_crash_reporting_consent(event);
        try {
            // An absent consent is shown to the page as null, although the crash-report state was
            // given false for it.
            const json consent =
                consent_event->consent ? json(*consent_event->consent) : json(nullptr);
            return json::object({{"crash_reporting_consent", consent},
                                 {"type", "quorvane.diagnostic_settings.v1"}});
        } catch (...) {
            VARTEL_LOG_ERROR(log_target, "Failed to build the diagnostic settings event");
            return json(nullptr);
        }
    }
    if (const auto* telemetry = dynamic_cast<const TelemetryEvent*>(&event)) {
        try {
            return telemetry_event(telemetry->snapshot);
        } catch (...) {
            return serialize_failed_event();
        }
    }
    return type_mismatch_event();
}

} // namespace quorvane
