#pragma once
// Turns the device's custom events into the JSON events the editor page receives:
// telemetry snapshots become "quorvane.telemetry.v1", the crash-reporting consent becomes
// "quorvane.diagnostic_settings.v1", anything else an error event. Converting a consent event
// also applies it to the crash-report state, which switches reporting on or off.
//
// Object keys come out in ascending byte order; 32-bit floats are widened before they become
// numbers, and a non-finite number is written as null.

#include <functional>

#include <nlohmann/json.hpp>

#include "core_device_interface/device_event_sink.hpp"
#include "vartel_clavo_device_adapter/plugin/custom_event_converter.hpp"

namespace quorvane {

// Where the consent goes: the process-wide crash-report state.
struct CrashReportingConsentControl {
    // Stores the consent; answers true only when it has just gone from off to on.
    std::function<bool(bool consent)> set_crash_reporting_consent;
    // Sends the one test report that confirms a new consent (flushed on its own thread).
    std::function<void()> send_consent_test_event;
};

// The product's converter, handed to the adapter by the entry.
class CustomEventConverter final : public vartel::clavo_device_adapter::CustomEventConverter {
public:
    explicit CustomEventConverter(CrashReportingConsentControl consent);

    // [main-thread] One of the four page events; never fails. A consent event is applied
    // first (absent counting as false; the test event only when the consent just went on).
    [[nodiscard]] nlohmann::json convert_custom_event(
        const core_device_interface::DeviceCustomEvent& event) const noexcept override;

    // [main-thread] Applies a consent event without converting it, for a forwarder that has no
    // page to send to: a withdrawal must stop reports whether or not the editor is open.
    // Answers whether the event was a consent event; other events are left alone.
    bool apply_crash_reporting_consent(
        const core_device_interface::DeviceCustomEvent& event) const noexcept override;

private:
    CrashReportingConsentControl consent_;
};

} // namespace quorvane
