#pragma once
// What the adapter asks of the converter that turns a device's custom events into the JSON
// events the editor page receives. The adapter passes the events on without knowing their
// types; the product's converter knows them, and applies the crash-reporting consent it finds.
#include <nlohmann/json.hpp>

#include "core_device_interface/device_event_sink.hpp"

namespace vartel::clavo_device_adapter {

class CustomEventConverter {
public:
    virtual ~CustomEventConverter() = default;

    // [main-thread] The page's JSON event for a custom event; never fails. A consent event is
    // applied to the crash reporter first.
    [[nodiscard]] virtual nlohmann::json
    convert_custom_event(const core_device_interface::DeviceCustomEvent& event) const noexcept = 0;

    // [main-thread] Applies a consent event without converting it, for a forwarder that has no
    // page to send to. Answers whether the event was a consent event; other events are left
    // alone.
    virtual bool apply_crash_reporting_consent(
        const core_device_interface::DeviceCustomEvent& event) const noexcept = 0;
};

} // namespace vartel::clavo_device_adapter
