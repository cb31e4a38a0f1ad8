#pragma once
// Where a device reports what the host or the editor must learn of: a project-state property
// that changed (the host marks its project dirty) and custom events (telemetry snapshots, the
// crash-reporting consent) for the editor page. The host adapter implements it, one per
// plug-in instance, and delivers each notification to its listeners before `notify` returns.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace core_device_interface {

// An opaque event a device emits; listeners recover the concrete type with dynamic_cast.
class DeviceCustomEvent {
public:
    virtual ~DeviceCustomEvent() = default;
};

struct CustomPropertyChanged {
    std::string key; // "quorvane.oversampling", "quorvane.active-preset"
};

struct CustomEventNotification {
    std::shared_ptr<const DeviceCustomEvent> event;
};

// A parameter's new value as listeners announce it to the editor.
struct ParameterEvent {
    std::uint32_t param_id = 0;
    double value = 0.0; // normalised 0..1
    std::string text;   // the device's display text for the value; empty when none
};

struct ParameterChanged {
    ParameterEvent event;
};

// New forms are appended, so that the index of each existing form stays as it is.
using DeviceNotification =
    std::variant<CustomPropertyChanged, CustomEventNotification, ParameterChanged>;

class DeviceEventSink {
public:
    virtual ~DeviceEventSink() = default;

    // [main-thread] Delivers the notification to the listeners of its kind. The caller must
    // hold no lock that a listener may take.
    virtual void notify(DeviceNotification notification) = 0;
};

} // namespace core_device_interface
