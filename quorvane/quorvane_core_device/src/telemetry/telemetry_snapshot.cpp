/*
 * Copies the atomics of a telemetry state into one plain snapshot struct. Each value is read on
 * its own, so the fields of one snapshot can come from slightly different moments. Taking a
 * snapshot also uses data up: peaks, over flags and unread clip entries are handed out once, so
 * two callers sharing one state would each get only part of them.
 */
#include "quorvane_core_device/telemetry_snapshot.hpp"

namespace quorvane {
namespace {

template <class Meter>
void read_levels(LevelTotals& levels, Meter& meter) {
    // The exchange puts the peak back to the floor, so it covers the time since the last snapshot;
    // the RMS and the maxima stay in place.
    meter.peak_db = levels.peak_db.exchange(telemetry_floor_db);
    meter.rms_db = levels.rms_db.load();
    meter.max_peak_db = levels.max_peak_db.load();
    meter.max_rms_db = levels.max_rms_db.load();
}

void read_group(LevelTotals& totals, std::atomic<bool>& over,
                std::array<ChannelLevels, 2>& channels, MeterGroupSnapshot& group) {
    read_levels(totals, group);
    group.over_dbfs = over.exchange(false, std::memory_order_relaxed);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        read_levels(channels[c], group.channels[c]);
        group.channels[c].over_dbfs = channels[c].over.exchange(false, std::memory_order_relaxed);
    }
}

} // namespace

const char* processing_state_name(std::uint32_t state) noexcept {
    switch (static_cast<ProcessingState>(state)) {
    case ProcessingState::active:
        return "active";
    case ProcessingState::bypassed:
        return "bypassed";
    case ProcessingState::inactive:
        break;
    }
    // Reached for inactive and also for a number outside the enum, so the caller gets a valid name
    // either way.
    return "inactive";
}

TelemetrySnapshot take_telemetry_snapshot(TelemetryState& state, std::uint64_t seq) {
    TelemetrySnapshot snapshot;
    // The number comes from the caller; state.seq is not read here.
    snapshot.seq = seq;
    snapshot.sample_rate = state.sample_rate.load(std::memory_order_relaxed);
    snapshot.processing.state =
        processing_state_name(state.processing_state.load(std::memory_order_relaxed));
    snapshot.processing.session_id = state.session_id.load(std::memory_order_relaxed);
    read_group(state.input_levels, state.input_over, state.input_channels, snapshot.input);
    read_group(state.output_levels, state.output_over, state.output_channels, snapshot.output);
    snapshot.clip_trace.bucket_hz = 120.0;
    for (std::size_t c = 0; c < state.clip_trace_rings.size(); ++c) {
        state.clip_trace_rings[c].drain_into(snapshot.clip_trace.channels[c]);
    }
    snapshot.curve_params.clip_type =
        static_cast<std::uint8_t>(state.clip_type.load(std::memory_order_relaxed));
    snapshot.curve_params.saturation_db = state.saturation_db.load();
    snapshot.curve_params.threshold_db = state.threshold_db.load();
    snapshot.curve_marker.input_peak_db = state.input_peak_db.load();
    return snapshot;
}

} // namespace quorvane
