/*
 * Publishes telemetry snapshots periodically through a chain of one-shot timers. Each tick checks
 * that the device is alive, sends a snapshot if the sequence number has moved since the last one,
 * and schedules the next tick. Clearing device_alive ends the chain at the next tick.
 */
#include "quorvane_core_device/telemetry_publisher.hpp"

#include <exception>
#include <utility>

#include "vartel_log/log.hpp"

namespace quorvane {
namespace {

constexpr const char* log_target = "quorvane_core_device::telemetry";

void send_if_changed(const TelemetryPublisherLinks& links) {
    TelemetryState& state = *links.state;
    const std::uint64_t seq = state.seq.load(std::memory_order_acquire);
    if (seq == state.published_seq.load(std::memory_order_relaxed)) {
        return;
    }
    state.published_seq.store(seq, std::memory_order_relaxed);
    auto snapshot = std::make_shared<const TelemetrySnapshot>(take_telemetry_snapshot(state, seq));
    if (links.sink) {
        links.sink->send_telemetry(std::move(snapshot));
    }
}

} // namespace

void schedule_telemetry_publisher(TelemetryPublisherLinks links) noexcept {
    try {
        // Taken before `links` is moved into the callback below; reading links.scheduler after
        // that move would find it empty.
        TelemetryScheduler* scheduler = links.scheduler.get();
        if (scheduler == nullptr) {
            VARTEL_LOG_ERROR(log_target, "telemetry publisher has no scheduler");
            return;
        }
        const bool scheduled = scheduler->schedule_once(
            telemetry_publish_period,
            [links = std::move(links)]() mutable { publish_telemetry(std::move(links)); });
        // No retry follows: without a scheduled tick the chain ends here.
        if (!scheduled) {
            VARTEL_LOG_ERROR(log_target, "Failed to schedule the telemetry publisher");
        }
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(log_target, "Failed to schedule the telemetry publisher: {}",
                         error.what());
    }
}

void publish_telemetry(TelemetryPublisherLinks links) noexcept {
    if (!links.device_alive || !links.device_alive->load(std::memory_order_acquire) ||
        !links.state) {
        return;
    }
    try {
        // An exception costs only this tick; it is logged and the next one is still scheduled.
        send_if_changed(links);
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(log_target, "Failed to publish telemetry: {}", error.what());
    }
    schedule_telemetry_publisher(std::move(links));
}

} // namespace quorvane
