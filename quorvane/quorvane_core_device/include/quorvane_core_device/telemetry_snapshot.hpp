#pragma once
// The meter values the telemetry publisher sends to the editor: a plain value holding every
// field of the page event "quorvane.telemetry.v1" except its "type".

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvane_core_device/telemetry_ring.hpp"
#include "quorvane_core_device/telemetry_state.hpp"

namespace quorvane {

struct ChannelMeterSnapshot {
    std::string name; // "L" or "R"
    float peak_db = telemetry_floor_db;
    float rms_db = telemetry_floor_db;
    float max_peak_db = telemetry_floor_db;
    float max_rms_db = telemetry_floor_db;
    bool over_dbfs = false;
};

struct MeterGroupSnapshot {
    float peak_db = telemetry_floor_db;
    float rms_db = telemetry_floor_db;
    float max_peak_db = telemetry_floor_db;
    float max_rms_db = telemetry_floor_db;
    bool over_dbfs = false;
    std::array<ChannelMeterSnapshot, 2> channels{ChannelMeterSnapshot{"L"},
                                                 ChannelMeterSnapshot{"R"}};
};

struct ProcessingSnapshot {
    std::string state = "inactive"; // "active", "bypassed" or "inactive"
    std::uint64_t session_id = 0;
};

struct ClipTraceSnapshot {
    double bucket_hz = 120.0;
    // Per channel (left, right): the buckets completed since the previous snapshot.
    std::array<std::vector<ClipTraceEntry>, 2> channels;
};

struct CurveParamsSnapshot {
    std::uint8_t clip_type = 1; // Type choice index
    float saturation_db = 0.0f;
    float threshold_db = -3.0f;
};

struct CurveMarkerSnapshot {
    float input_peak_db = telemetry_floor_db;
};

struct TelemetrySnapshot {
    std::uint64_t seq = 0;
    double sample_rate = 0.0;
    ProcessingSnapshot processing;
    MeterGroupSnapshot input;
    MeterGroupSnapshot output;
    ClipTraceSnapshot clip_trace;
    CurveParamsSnapshot curve_params;
    CurveMarkerSnapshot curve_marker;
};

// The text of a processing state: "active", "bypassed", anything else "inactive".
const char* processing_state_name(std::uint32_t state) noexcept;

// [main-thread] Reads `state` into a snapshot stamped `seq`. Takes (resets to −120) the peak
// levels and (clears) the over flags it reports and drains both clip-trace rings; the RMS
// levels and the held maxima are read as they stand. Only one thread may take snapshots.
TelemetrySnapshot take_telemetry_snapshot(TelemetryState& state, std::uint64_t seq);

} // namespace quorvane
