#pragma once
// The telemetry publisher: a closure on the main thread's run loop that wakes every 33 ms
// and, when the telemetry state's `seq` changed since its last wake-up, takes a snapshot and
// sends it. It re-schedules itself from inside its own closure and stops at the first tick
// after the device's alive flag went false.
//
// The run loop and the device's event sink are reached through the two small interfaces
// below, so that the publisher can be driven by hand in tests.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "quorvane_core_device/telemetry_snapshot.hpp"
#include "quorvane_core_device/telemetry_state.hpp"

namespace quorvane {

inline constexpr std::chrono::milliseconds telemetry_publish_period{33};

// One-shot timers on the main thread's run loop.
class TelemetryScheduler {
public:
    virtual ~TelemetryScheduler() = default;
    // [main-thread] runs `closure` once on the main thread after `delay`; nothing cancels it
    // (the closure checks the alive flag itself). Answers false when the timer could not be
    // set, which ends the publisher's chain.
    virtual bool schedule_once(std::chrono::nanoseconds delay, std::function<void()> closure) = 0;
};

// Where snapshots go: the device's event sink, as a custom event.
class TelemetrySink {
public:
    virtual ~TelemetrySink() = default;
    // [main-thread]
    virtual void send_telemetry(std::shared_ptr<const TelemetrySnapshot> snapshot) = 0;
};

// The references one publisher chain owns.
struct TelemetryPublisherLinks {
    std::shared_ptr<TelemetryState> state;
    std::shared_ptr<TelemetrySink> sink;
    std::shared_ptr<const std::atomic<bool>> device_alive;
    std::shared_ptr<TelemetryScheduler> scheduler;
};

// [main-thread] schedules `publish_telemetry` one period ahead. Called by the device's
// constructor and by `publish_telemetry` itself. Never throws.
void schedule_telemetry_publisher(TelemetryPublisherLinks links) noexcept;

// [main-thread] one tick: sends a snapshot when `seq` changed, then schedules the next tick;
// does nothing (and schedules nothing) once the device is gone. Never throws: a failure to
// build or send a snapshot is logged and the chain goes on.
void publish_telemetry(TelemetryPublisherLinks links) noexcept;

} // namespace quorvane
