#pragma once
// The custom events the clipper device sends through its event sink.

#include <optional>

#include "core_device_interface/device_event_sink.hpp"
#include "quorvane_core_device/telemetry_snapshot.hpp"

namespace quorvane {

// One telemetry publication.
struct TelemetryEvent final : core_device_interface::DeviceCustomEvent {
    explicit TelemetryEvent(TelemetrySnapshot s)
        : snapshot(std::move(s)) {}
    TelemetrySnapshot snapshot;
};

// The crash-reporting consent as stored or just set (absent, false or true).
struct CrashReportingConsentEvent final : core_device_interface::DeviceCustomEvent {
    explicit CrashReportingConsentEvent(std::optional<bool> c)
        : consent(c) {}
    std::optional<bool> consent;
};

} // namespace quorvane
