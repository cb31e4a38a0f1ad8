#pragma once
// The meters one device shares between the audio thread (which publishes each block into
// them) and the main thread (activation, the reset command and the telemetry publisher).
//
// [any thread] Every scalar is an atomic of its own and there is no lock. Peak and maximum
// fields are raised only by compare-and-swap and lowered only by exchanges (the publisher) or
// stores (the reset command), so a block's peak that races a reset or a snapshot lands in that
// snapshot or in the next one. Over flags are set by stores and cleared by exchanges in the
// same way. A snapshot can mix fields of two consecutive blocks.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "quorvane_core_device/telemetry_level.hpp"
#include "quorvane_core_device/telemetry_ring.hpp"

namespace quorvane {

// What the processor is doing, as the meters report it.
enum class ProcessingState : std::uint32_t { inactive = 0, active = 1, bypassed = 2 };

// The four levels of a meter group, in dB.
struct LevelTotals {
    AtomicF32 peak_db{telemetry_floor_db};     // highest block peak since the last snapshot
    AtomicF32 rms_db{telemetry_floor_db};      // RMS smoothed over 100 ms, never reset
    AtomicF32 max_peak_db{telemetry_floor_db}; // held until the maxima are reset
    AtomicF32 max_rms_db{telemetry_floor_db};  // held until the maxima are reset
};

// One channel's levels and its over flag (a sample above 1.0 since the last snapshot).
struct ChannelLevels : LevelTotals {
    std::atomic<bool> over{false};
};

struct TelemetryState {
    std::array<ClipTraceRing, 2> clip_trace_rings; // channel 0, channel 1
    std::atomic<std::uint64_t> seq{1};             // changes with every block, activate, deactivate
    std::atomic<std::uint64_t> published_seq{0};   // the publisher's bookkeeping
    std::atomic<double> sample_rate{0.0};
    std::array<ChannelLevels, 2> input_channels;
    std::array<ChannelLevels, 2> output_channels;
    std::atomic<std::uint64_t> session_id{0};
    LevelTotals input_levels;                // over all input channels, before the input gain
    LevelTotals output_levels;               // over all output channels, the final output
    std::atomic<std::uint32_t> clip_type{1}; // Type choice index of the last block
    AtomicF32 saturation_db{0.0f};
    AtomicF32 threshold_db{-3.0f};
    AtomicF32 input_peak_db{telemetry_floor_db}; // the curve marker
    std::atomic<std::uint32_t> processing_state{
        static_cast<std::uint32_t>(ProcessingState::inactive)};
    std::atomic<bool> input_over{false};
    std::atomic<bool> output_over{false};

    // [main-thread] the device's activation: sample rate stored, state active, a new session,
    // unread clip-trace entries of the previous session dropped, and `seq` advanced last.
    void mark_activated(double rate) noexcept;
    // [main-thread] the device's deactivation: state inactive, a new session, unread clip-trace
    // entries dropped, `seq` advanced last.
    void mark_deactivated() noexcept;
    // [main-thread] stores −120 into the twelve held maxima (overall and per channel, input and
    // output), one single store each.
    void reset_maxima() noexcept;
};

using SharedTelemetryState = std::shared_ptr<TelemetryState>;

} // namespace quorvane
