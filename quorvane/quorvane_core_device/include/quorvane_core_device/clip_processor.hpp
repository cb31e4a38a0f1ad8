#pragma once
// The device's audio processor: turns each audio block into clipped, oversampled audio.
//
// Per block it reads the parameter values from the shared `ParameterBlock`, splits the block
// at the times of its input events, applies parameter-value events as they come (writing each
// back to the `ParameterBlock` and reporting it as a `ParamChange`), glides seven parameters
// over 5 ms and runs, per channel (at most two): input gain, the wet oversampler with the clip
// curve, a dry path through an identical oversampler without the clip and without ADAA (so
// both carry the same filter delay), the dry/wet mix, output gain, an optional ceiling and the
// bypass blend against the undelayed input. It feeds the meter accumulator per sample and publishes
// the meters into the shared `TelemetryState` at the end of a block that succeeded.
//
// Preconditions: frames ≤ max_frames (a longer block is refused before anything is written);
// the port views hold `offset + frames` samples; input and output channels may alias only
// when they are the same buffer. Non-finite input samples are taken as 0 so that they cannot
// poison the filter states or the meters.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core_device_interface/device_processor.hpp"
#include "core_device_interface/process_context.hpp"
#include "quorvane_core_device/clip_curve.hpp"
#include "quorvane_core_device/oversampler.hpp"
#include "quorvane_core_device/param_smoother.hpp"
#include "quorvane_core_device/parameter_block.hpp"
#include "quorvane_core_device/telemetry_accumulator.hpp"
#include "quorvane_core_device/telemetry_state.hpp"

namespace quorvane {

// Glide time of the smoothed parameters.
inline constexpr double parameter_smoothing_seconds = 0.005;

// The oversampling factor the processor asks for: mode 0 → 1, 1 → 4, 2 → 16, 3 → the custom
// factor when it is 2, 8, 32, 64, 128 or 256 (else 8), any other mode → 4.
std::uint32_t oversampling_factor_for(std::uint32_t mode, std::uint32_t custom_factor) noexcept;

class ClipProcessor final : public core_device_interface::DeviceProcessor {
public:
    // The seven smoothed parameters, in smoother order.
    enum Smoothed : std::size_t {
        smoothed_input_gain,
        smoothed_output_gain,
        smoothed_saturation,
        smoothed_threshold,
        smoothed_dry_wet,
        smoothed_ceiling,
        smoothed_bypass,
        smoothed_count,
    };

    // The nine parameter values one `process` call works with, by parameter id − 1.
    using WorkingValues = std::array<double, last_param_id>;

    // [main-thread] Allocates every buffer for blocks of at most `max_frames` frames; the
    // only allocations the processor ever makes.
    ClipProcessor(std::shared_ptr<ParameterBlock> parameter_block,
                  std::shared_ptr<TelemetryState> telemetry_state, std::uint64_t max_frames,
                  double sample_rate);

    // [main-thread, before processing] The standard edition publishes neither "Type" nor
    // "Ceiling Enabled": with pinning on, events for them apply "Soft Knee" and "Off" whatever
    // their value, as the device's own acceptance rules do.
    void set_edition_pinning(bool standard_edition) noexcept {
        pin_standard_edition_ = standard_edition;
    }

    std::expected<void, core_device_interface::StaticText> start_processing() override;

    // [audio-thread] no allocation, no lock. Answers status 1, or the oversampler's failure
    // text (which abandons the block: events applied before it stay applied, and the block's
    // meters are not published). Denormals are flushed to zero for the call and the caller's
    // floating-point mode restored on every way out.
    std::expected<std::uint8_t, core_device_interface::StaticText>
    process(core_device_interface::ProcessContext& context) noexcept override;

    void stop_processing() override;

    [[nodiscard]] std::uint64_t max_frames() const noexcept { return max_frames_; }
    [[nodiscard]] std::uint64_t smoothing_length() const noexcept { return smoothing_length_; }
    [[nodiscard]] const ParamSmoother& smoother(Smoothed which) const noexcept {
        return smoothers_[which];
    }
    [[nodiscard]] const Oversampler& wet_oversampler() const noexcept { return wet_oversampler_; }
    [[nodiscard]] const Oversampler& dry_oversampler() const noexcept { return dry_oversampler_; }
    [[nodiscard]] const TelemetryAccumulator& telemetry() const noexcept { return telemetry_; }

    // [main-thread, before processing] Runs both oversamplers the reference way (see
    // oversampler.hpp): the same samples, slower; for tests and the benchmark's comparison.
    void set_reference_path(bool reference) noexcept {
        wet_oversampler_.set_reference_path(reference);
        dry_oversampler_.set_reference_path(reference);
    }

private:
    using ProcessResult = std::expected<void, core_device_interface::StaticText>;

    void apply_parameter_event(const core_device_interface::ParamEvent& event,
                               WorkingValues& values,
                               core_device_interface::EventList<core_device_interface::ParamChange>&
                                   param_changes) noexcept;
    ProcessResult run_sub_block(const core_device_interface::ProcessContext& context,
                                std::uint64_t start, std::uint64_t end, const WorkingValues& values,
                                bool adaa) noexcept;
    void smooth_parameters(std::uint64_t n, const WorkingValues& values) noexcept;
    template <class Sample>
    ProcessResult process_sub_block(const core_device_interface::ProcessContext& context,
                                    std::uint64_t start, std::uint64_t end, bool ceiling_on,
                                    bool adaa) noexcept;
    void record_block_curve(const WorkingValues& values) noexcept;

    TelemetryAccumulator telemetry_;
    Oversampler wet_oversampler_;
    Oversampler dry_oversampler_;
    std::uint64_t max_frames_;
    // Work buffers, max_frames per channel, the channels one after the other.
    std::vector<float> wet_input_;
    std::vector<float> wet_output_;
    std::vector<float> dry_input_;
    std::vector<float> dry_output_;
    // Per-sample parameter arrays of the current sub-block, shared by all channels.
    std::vector<float> input_gains_;
    std::vector<float> output_gains_;
    std::vector<float> dry_wet_amounts_;
    std::vector<float> ceiling_levels_;
    std::vector<float> bypass_amounts_;
    // How many leading entries of each of those hold its first since its parameter last came
    // to rest, by Smoothed.
    std::array<std::uint64_t, smoothed_count> settled_values_{};
    std::vector<ClipCurveSettings> clip_settings_;
    // Whether the sub-block's records are all one (saturation and threshold at rest).
    bool clip_settings_uniform_ = true;
    // How many leading records hold clip_settings_[0] since the settings last came to rest.
    std::uint64_t settled_records_ = 0;
    // The read and write loops on 256-bit vectors (AVX).
    bool wide_io_ = false;
    std::shared_ptr<ParameterBlock> parameter_block_;
    bool pin_standard_edition_ = false;
    std::shared_ptr<TelemetryState> telemetry_state_;
    std::array<ParamSmoother, smoothed_count> smoothers_{};
    std::uint64_t smoothing_length_;
};

// [main-thread] what the device's `activate` calls.
std::unique_ptr<ClipProcessor> new_clip_processor(std::shared_ptr<ParameterBlock> parameter_block,
                                                  std::shared_ptr<TelemetryState> telemetry_state,
                                                  std::uint32_t max_frames, double sample_rate);

} // namespace quorvane
