/*
 * Marks session changes and resets held maxima in the shared telemetry state. A session change
 * stores its fields first and raises seq last with release order, so a reader that acquires the
 * new seq also sees the new state, session id and sample rate.
 */
#include "quorvane_core_device/telemetry_state.hpp"

namespace quorvane {
namespace {

void new_session(TelemetryState& state, ProcessingState processing) noexcept {
    state.processing_state.store(static_cast<std::uint32_t>(processing), std::memory_order_relaxed);
    state.session_id.fetch_add(1, std::memory_order_relaxed);
    // Entries still unread belong to the session before, so they must not turn up in the next
    // drain.
    for (ClipTraceRing& ring : state.clip_trace_rings) {
        ring.discard_unread();
    }
    state.seq.fetch_add(1, std::memory_order_release);
}

void reset_level_maxima(LevelTotals& levels) noexcept {
    levels.max_peak_db.store(telemetry_floor_db);
    levels.max_rms_db.store(telemetry_floor_db);
}

} // namespace

void TelemetryState::mark_activated(double rate) noexcept {
    sample_rate.store(rate, std::memory_order_relaxed);
    new_session(*this, ProcessingState::active);
}

void TelemetryState::mark_deactivated() noexcept {
    new_session(*this, ProcessingState::inactive);
}

// Current peaks and RMS values are left alone.
void TelemetryState::reset_maxima() noexcept {
    reset_level_maxima(input_levels);
    reset_level_maxima(output_levels);
    for (ChannelLevels& channel : input_channels) {
        reset_level_maxima(channel);
    }
    for (ChannelLevels& channel : output_channels) {
        reset_level_maxima(channel);
    }
}

} // namespace quorvane
