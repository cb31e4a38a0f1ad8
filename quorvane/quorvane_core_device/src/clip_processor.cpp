/*
 * Turns each host block of audio into clipped output while parameter events take effect at their
 * own sample. `process` copies the shared parameters into working values, cuts the block at event
 * times and sends each piece through smoothing, input gain, wet and dry oversampling and the final
 * mix. The per-sample arrays are filled from index 0 for each piece, whereas host buffers and
 * meters are addressed by position in the block. Telemetry is opened before the first piece and
 * handed over after the last, so a block that fails midway does not reach the shared telemetry
 * state.
 */
#include "quorvane_core_device/clip_processor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "adaa_runner.hpp"
#include "clip_processor_fp_mode.hpp"
#include "fast_math.hpp"
#include "processor_io.hpp"

namespace quorvane {

using core_device_interface::AudioPortBuffer;
using core_device_interface::DeviceEvent;
using core_device_interface::EventList;
using core_device_interface::ParamChange;
using core_device_interface::ParamEvent;
using core_device_interface::ProcessContext;
using core_device_interface::StaticText;

namespace {

// Slots count from 0 and ids from 1, so an id of 0 would wrap to a huge index. Raw ids from events
// are range-checked before they get here.
constexpr std::size_t index_of(ParamId id) noexcept {
    return static_cast<std::size_t>(id) - 1;
}

// Each load is atomic on its own, but relaxed order ties no two fields together: a series of reads
// can mix old and new values while another thread is storing.
double read(const std::atomic<double>& field) noexcept {
    return field.load(std::memory_order_relaxed);
}

// The unit maps of the smoothed parameters, in 64-bit and stored as 32-bit. A glide maps
// every sample, so the decibels take our own power of ten: the maths library's is slow in the
// MinGW build and need not give its bits.
float input_gain_map(double x) noexcept {
    // The unit range covers -12 to +36 dB. For x = 0.25 the exponent is (12 - 12) / 20 = 0, which
    // gives a gain of 1.
    return static_cast<float>(fast_math::own_exp10((48.0 * x - 12.0) / 20.0));
}
float output_gain_map(double x) noexcept {
    // The unit range covers -36 to +12 dB, so unity gain sits at x = 0.75: 48 * 0.75 - 36 = 0.
    return static_cast<float>(fast_math::own_exp10((48.0 * x - 36.0) / 20.0));
}
float ceiling_map(double x) noexcept {
    // The unit range covers -12 to 0 dB: x = 1 gives a level of 1, and x = 0 gives about 0.251.
    return static_cast<float>(fast_math::own_exp10((12.0 * x - 12.0) / 20.0));
}
float identity_map(double x) noexcept {
    return static_cast<float>(x);
}

// `settled` counts the leading entries of the array that hold its first since the parameter
// came to rest: at rest, the values of the sub-blocks before are usually the ones needed.
template <class Map>
void fill_smoothed(ParamSmoother& smoother, std::span<float> out, Map map,
                   std::uint64_t& settled) noexcept {
    if (!smoother.gliding()) {
        const float value = map(smoother.value());
        // Entry 0 stands for the whole settled prefix, so one comparison decides whether the fill
        // can be skipped. With 256 settled entries a piece of 32 at the same value writes nothing,
        // while a piece of 300 is filled again. Comparing bits lets a NaN match itself, which a
        // float comparison would not.
        if (settled < out.size() || (!out.empty() && std::bit_cast<std::uint32_t>(out[0]) !=
                                                         std::bit_cast<std::uint32_t>(value))) {
            std::fill(out.begin(), out.end(), value);
            // The count may shrink here: after a new value is written to 32 entries, those beyond
            // may still hold the old one and must not count as settled.
            settled = out.size();
        }
        return;
    }
    // The smoother advances before it is read, so the first sample of a glide already lies one
    // step away from the old value.
    for (float& value : out) {
        smoother.advance();
        value = map(smoother.value());
    }
    // A glide leaves differing values behind, so the first piece at rest has to fill the array
    // even if entry 0 happens to match.
    settled = 0;
}

} // namespace

// Accepts any stored pair and always gives a usable factor. The custom factor counts only in mode
// 3, and a value outside the list falls back to 8: (3, 64) gives 64 but (3, 16) gives 8. A mode
// above 3 gives 4, the same as mode 1.
std::uint32_t oversampling_factor_for(std::uint32_t mode, std::uint32_t custom_factor) noexcept {
    switch (mode) {
    case 0:
        return 1;
    case 1:
        return 4;
    case 2:
        return 16;
    case 3:
        switch (custom_factor) {
        case 2:
        case 8:
        case 32:
        case 64:
        case 128:
        case 256:
            return custom_factor;
        default:
            return 8;
        }
    default:
        return 4;
    }
}

// All per-sample storage is allocated here, so `process` can work in place up to `max_frames`.
// Many initialisers read the `parameter_block` argument, which is later moved into
// `parameter_block_`. Members are initialised in declaration order, so that member must stay
// declared after those that read the argument. The arrays with two channels hold `max_frames`
// entries per channel.
ClipProcessor::ClipProcessor(std::shared_ptr<ParameterBlock> parameter_block,
                             std::shared_ptr<TelemetryState> telemetry_state,
                             std::uint64_t max_frames, double sample_rate)
    : telemetry_(sample_rate, max_frames)
    , wet_oversampler_(max_frames, sample_rate,
                       oversampling_factor_for(parameter_block->oversampling_mode.load(),
                                               parameter_block->custom_factor.load()),
                       parameter_block->filter_order.load(), parameter_block->adaa_enabled.load())
    , dry_oversampler_(max_frames, sample_rate,
                       oversampling_factor_for(parameter_block->oversampling_mode.load(),
                                               parameter_block->custom_factor.load()),
                       parameter_block->filter_order.load(), false)
    , max_frames_(max_frames)
    , wet_input_(oversampler_channels * max_frames, 0.0f)
    , wet_output_(oversampler_channels * max_frames, 0.0f)
    , dry_input_(oversampler_channels * max_frames, 0.0f)
    , dry_output_(oversampler_channels * max_frames, 0.0f)
    , input_gains_(max_frames, 1.0f)
    , output_gains_(max_frames, 1.0f)
    , dry_wet_amounts_(max_frames, 1.0f)
    , ceiling_levels_(max_frames, 1.0f)
    , bypass_amounts_(max_frames, static_cast<float>(clamp_unit(read(parameter_block->bypass))))
    , clip_settings_(max_frames, clip_curve_settings(read(parameter_block->curve_type),
                                                     read(parameter_block->saturation),
                                                     read(parameter_block->threshold)))
    , settled_records_(max_frames)
    , wide_io_(wide_io_supported())
    , parameter_block_(std::move(parameter_block))
    , telemetry_state_(std::move(telemetry_state))
    , smoothing_length_(glide_length_samples(parameter_smoothing_seconds, sample_rate)) {
    // The argument has been moved from by now, so the member must be used.
    const ParameterBlock& block = *parameter_block_;
    // Each smoother starts at rest on the stored value, so a newly made processor begins with the
    // current settings and does not glide towards them.
    smoothers_[smoothed_input_gain] = ParamSmoother::at_rest(read(block.input_gain));
    smoothers_[smoothed_output_gain] = ParamSmoother::at_rest(read(block.output_gain));
    smoothers_[smoothed_saturation] = ParamSmoother::at_rest(read(block.saturation));
    smoothers_[smoothed_threshold] = ParamSmoother::at_rest(read(block.threshold));
    smoothers_[smoothed_dry_wet] = ParamSmoother::at_rest(read(block.dry_wet));
    smoothers_[smoothed_ceiling] = ParamSmoother::at_rest(read(block.ceiling));
    smoothers_[smoothed_bypass] = ParamSmoother::at_rest(read(block.bypass));
}

// Nothing is left to prepare, since the constructor sets up the arrays and smoothers.
std::expected<void, StaticText> ClipProcessor::start_processing() {
    return {};
}

// Smoothers, filters and meters keep their state, so a later `process` call carries on from where
// the last one ended.
void ClipProcessor::stop_processing() {}

// Events split the block. With 256 frames and events at 0, 100 and 256, the pieces are 0 to 100
// and 100 to 256. The event at 0 is applied before any audio is run. The one at 256 comes after
// the last piece, so it is first heard in the next block, which reads it back from the parameter
// block.
std::expected<std::uint8_t, StaticText> ClipProcessor::process(ProcessContext& context) noexcept {
    // Must be a named local: a temporary would end at the semicolon, while this one lasts until
    // the function returns and so covers every piece.
    const ScopedFlushDenormals flush_denormals;

    // Before anything is written: every per-sample array holds max_frames entries.
    if (context.frames > max_frames_) {
        return std::unexpected(oversampler_block_too_large_text);
    }

    const ParameterBlock& block = *parameter_block_;
    // A copy for the whole block: events below update it as they come, while a store from another
    // thread is picked up by the next block.
    WorkingValues values{};
    values[index_of(ParamId::input_gain)] = read(block.input_gain);
    values[index_of(ParamId::output_gain)] = read(block.output_gain);
    values[index_of(ParamId::curve_type)] = read(block.curve_type);
    values[index_of(ParamId::saturation)] = read(block.saturation);
    values[index_of(ParamId::threshold)] = read(block.threshold);
    values[index_of(ParamId::dry_wet)] = read(block.dry_wet);
    values[index_of(ParamId::ceiling_enabled)] = read(block.ceiling_enabled);
    values[index_of(ParamId::ceiling)] = read(block.ceiling);
    values[index_of(ParamId::bypass)] = read(block.bypass);
    // Read once per block, unlike the oversampling factor and filter order, which are read again
    // for each piece.
    const bool adaa = block.adaa_enabled.load(std::memory_order_relaxed);

    telemetry_.begin_block(context.frames);

    std::uint64_t position = 0;
    for (const DeviceEvent& event : context.input_events.as_slice()) {
        const std::uint64_t time = core_device_interface::event_time(event);
        // An event past the end is dropped and not kept for a later block. One exactly at
        // `context.frames` is still accepted.
        if (time > context.frames) {
            continue;
        }
        // Events at the same time share one cut, so no empty piece is run. An event whose time
        // lies before `position` is applied at `position`, because that audio is already done.
        if (time > position) {
            // On failure the rest of the block is abandoned: later events are neither applied nor
            // stored.
            if (auto result = run_sub_block(context, position, time, values, adaa); !result) {
                return std::unexpected(result.error());
            }
            position = time;
        }
        // Other kinds of event change no value here, though their time has already split the
        // block.
        if (event.is_param() && event.param.kind == core_device_interface::param_event_value) {
            apply_parameter_event(event.param, values, context.param_changes);
        }
    }
    // The tail after the last event, or the whole block when there was none. With zero frames no
    // piece runs, yet events at time 0 have been applied.
    if (context.frames > position) {
        if (auto result = run_sub_block(context, position, context.frames, values, adaa); !result) {
            return std::unexpected(result.error());
        }
    }

    // Uses the values as they stand after all events, so the reported curve is the one at the end
    // of the block. The trace buckets are finished before the block is handed over, as the next
    // call takes what they hold.
    record_block_curve(values);
    telemetry_.finish_clip_trace_buckets();
    telemetry_.accumulate_block(*telemetry_state_);
    return 1;
}

// Settles one event to a legal value and passes that value to three places: the working values for
// the following pieces, the parameter block for later blocks and other readers, and the change
// list for the host.
void ClipProcessor::apply_parameter_event(const ParamEvent& event, WorkingValues& values,
                                          EventList<ParamChange>& param_changes) noexcept {
    // This check has to precede the cast and the array access, since the id comes straight from
    // the host.
    if (event.param_id < first_param_id || event.param_id > last_param_id) {
        return;
    }
    const auto id = static_cast<ParamId>(event.param_id);
    double value = 0.0;
    // A pinned parameter ignores the event's value but is still stored and reported, so the host
    // is told the value actually in force.
    if (pin_standard_edition_ && id == ParamId::curve_type) {
        value = 1.0 / 3.0; // "Soft Knee"
    } else if (pin_standard_edition_ && id == ParamId::ceiling_enabled) {
        value = 0.0;
    } else if (id == ParamId::ceiling_enabled || id == ParamId::bypass) {
        value = event.value >= 0.5 ? 1.0 : 0.0; // NaN is off
    } else {
        value = clamp_unit(event.value); // Type is not quantised here
    }
    values[index_of(id)] = value;
    parameter_block_->store(event.param_id, value);
    core_device_interface::push_param_change(param_changes,
                                             static_cast<std::int32_t>(event.param_id), value);
}

// Smoothing has to run first, because the audio step reads the arrays and curve records it fills.
// The ceiling switch is a plain on/off for the whole piece, and any format other than 64-bit is
// handled as 32-bit float.
ClipProcessor::ProcessResult ClipProcessor::run_sub_block(const ProcessContext& context,
                                                          std::uint64_t start, std::uint64_t end,
                                                          const WorkingValues& values,
                                                          bool adaa) noexcept {
    smooth_parameters(end - start, values);
    const bool ceiling_on = values[index_of(ParamId::ceiling_enabled)] >= 0.5;
    if (context.sample_format == core_device_interface::sample_format_f64) {
        return process_sub_block<double>(context, start, end, ceiling_on, adaa);
    }
    return process_sub_block<float>(context, start, end, ceiling_on, adaa);
}

// Sets every target before anything is filled, then writes the first `n` entries of each array.
// Saturation and threshold do not get arrays of their own: they are combined with the curve type
// into one settings record per sample.
void ClipProcessor::smooth_parameters(std::uint64_t n, const WorkingValues& values) noexcept {
    const auto target = [&](Smoothed which, ParamId id) {
        smoothers_[which].set_target(values[index_of(id)], smoothing_length_);
    };
    target(smoothed_input_gain, ParamId::input_gain);
    target(smoothed_output_gain, ParamId::output_gain);
    target(smoothed_saturation, ParamId::saturation);
    target(smoothed_threshold, ParamId::threshold);
    target(smoothed_dry_wet, ParamId::dry_wet);
    target(smoothed_ceiling, ParamId::ceiling);
    target(smoothed_bypass, ParamId::bypass);

    const auto count = static_cast<std::size_t>(n);
    const auto fill = [&](Smoothed which, std::vector<float>& values, auto map) {
        fill_smoothed(smoothers_[which], {values.data(), count}, map, settled_values_[which]);
    };
    fill(smoothed_input_gain, input_gains_, input_gain_map);
    fill(smoothed_output_gain, output_gains_, output_gain_map);
    fill(smoothed_dry_wet, dry_wet_amounts_, identity_map);
    fill(smoothed_ceiling, ceiling_levels_, ceiling_map);
    fill(smoothed_bypass, bypass_amounts_, identity_map);

    // Type never glides: a Type event changes the curve at its sample.
    const ClipCurveKind kind = clip_curve_kind_for_choice(
        clip_curve_choice_for_value(values[index_of(ParamId::curve_type)]));
    ParamSmoother& saturation = smoothers_[smoothed_saturation];
    ParamSmoother& threshold = smoothers_[smoothed_threshold];
    // Decided before the loop advances the smoothers: a glide that ends within this piece still
    // leaves differing records, and the clip step must then read them one by one. One moving
    // parameter is enough to need this.
    clip_settings_uniform_ = !saturation.gliding() && !threshold.gliding();
    if (!clip_settings_uniform_) {
        ClipCurveGlide glide(kind);
        // Values are gathered in fixed stack arrays, so a glide allocates nothing here. A piece of
        // 150 samples takes runs of 64, 64 and 22.
        constexpr std::size_t run = 64;
        std::array<double, run> saturations{};
        std::array<double, run> thresholds{};
        for (std::size_t first = 0; first < count; first += run) {
            const std::size_t n = std::min(run, count - first);
            for (std::size_t i = 0; i < n; ++i) {
                // Both smoothers advance on every sample, even if only one is gliding, which keeps
                // them in step with the audio.
                saturation.advance();
                threshold.advance();
                saturations[i] = saturation.value();
                thresholds[i] = threshold.value();
            }
            glide.settings({saturations.data(), n}, {thresholds.data(), n},
                           {clip_settings_.data() + first, n});
        }
        // The records now differ from one another, so the next piece at rest must write its own.
        settled_records_ = 0;
        return;
    }
    // At rest the records of the sub-blocks before are usually the ones needed.
    const ClipCurveSettings settings =
        clip_curve_settings(kind, saturation.value(), threshold.value());
    // Works as in `fill_smoothed`, with record 0 standing for the settled prefix. Pieces are never
    // empty, so record 0 exists.
    if (settled_records_ < count || !same_record_bytes(clip_settings_[0], settings)) {
        std::fill_n(clip_settings_.begin(), count, settings);
        settled_records_ = count;
    }
}

// Runs one piece in stages: copy the host input into the work arrays, oversample the wet and dry
// paths, then mix to the host output and feed the meters. `start` and `end` count from the
// beginning of the block, while the work arrays begin at 0.
template <class Sample>
ClipProcessor::ProcessResult
ClipProcessor::process_sub_block(const ProcessContext& context, std::uint64_t start,
                                 std::uint64_t end, bool ceiling_on, bool adaa) noexcept {
    // Without a port on either side there is nothing to do, and this counts as success.
    if (context.inputs.empty() || context.outputs.empty()) {
        return {};
    }
    // The view already takes in the context's offset, so later indexing must not add it again.
    const AudioPortBuffer input = context.inputs[0].sub_view(context.offset, context.frames);
    const AudioPortBuffer output = context.outputs[0].sub_view(context.offset, context.frames);
    const std::uint64_t n = end - start;
    const auto count = static_cast<std::size_t>(n);

    const ParameterBlock& block = *parameter_block_;
    const std::uint32_t factor =
        oversampling_factor_for(block.oversampling_mode.load(std::memory_order_relaxed),
                                block.custom_factor.load(std::memory_order_relaxed));
    const std::uint32_t order = block.filter_order.load(std::memory_order_relaxed);
    // Both oversamplers get the same length, factor and order for every piece. The mix below
    // combines their outputs sample by sample, so neither may be updated without the other.
    if (auto result = wet_oversampler_.update_oversampling_ramp(n, factor, order, adaa); !result) {
        return result;
    }
    // ADAA belongs to the clip: the dry path never takes it, so switching it fades only the
    // wet path, and a fully dry signal is the input through the filters alone.
    if (auto result = dry_oversampler_.update_oversampling_ramp(n, factor, order, false); !result) {
        return result;
    }

    const IoLanes lanes = wet_oversampler_.reference_path() ? IoLanes::plain
                          : wide_io_                        ? IoLanes::eight
                                                            : IoLanes::four;
    // At most two channels are processed. With mono in and stereo out only channel 0 is, and
    // output channel 1 is filled with zeros at the end.
    const std::uint64_t channels =
        std::min<std::uint64_t>({input.channel_count, output.channel_count, 2});
    std::array<std::span<float>, oversampler_channels> wet_in{};
    std::array<std::span<float>, oversampler_channels> wet_out{};
    std::array<std::span<float>, oversampler_channels> dry_in{};
    std::array<std::span<float>, oversampler_channels> dry_out{};
    std::array<bool, oversampler_channels> present{};
    for (std::uint64_t c = 0; c < channels; ++c) {
        const std::span<Sample> in = input.channel<Sample>(c);
        const std::span<Sample> out = output.channel<Sample>(c);
        if (in.empty() || out.empty()) {
            continue;
        }
        const auto channel = static_cast<std::size_t>(c);
        present[channel] = true;
        // Channels are spaced by the maximum block size and not by the piece length: with
        // `max_frames_` at 512, channel 1 starts at 512 even for a piece of 100 samples.
        const std::size_t base = channel * static_cast<std::size_t>(max_frames_);
        wet_in[channel] = {wet_input_.data() + base, count};
        wet_out[channel] = {wet_output_.data() + base, count};
        dry_in[channel] = {dry_input_.data() + base, count};
        dry_out[channel] = {dry_output_.data() + base, count};
        // A sample from outside becomes 0 when it is not finite (also when a 64-bit value is
        // too large for 32 bits): NaN or ±inf would otherwise stay in the filter states and
        // the meters for the processor's whole life.
        read_channel(in.data() + start, input_gains_.data(), dry_in[channel].data(),
                     wet_in[channel].data(), count, lanes);
    }

    OversampleOptions wet_options;
    wet_options.clip = true;
    // Taken from the oversampler after its ramp update and not from the `adaa` argument, which is
    // only the requested setting.
    wet_options.adaa = wet_oversampler_.active_adaa();
    wet_options.settings = {clip_settings_.data(), count};
    // Lets the clip step know whether one record serves the whole piece or each sample has its
    // own.
    wet_options.uniform_settings = clip_settings_uniform_;
    OversampleOptions dry_options;
    dry_options.adaa = dry_oversampler_.active_adaa();
    if (present[0] && present[1]) {
        // Both channels of both paths at once: the oversamplers run the channels as lanes of
        // one vector, and the wet and dry filters in one pass.
        if (auto result = Oversampler::oversample_wet_dry(
                wet_oversampler_, {{wet_in[0], wet_in[1]}, wet_out}, wet_options, dry_oversampler_,
                {{dry_in[0], dry_in[1]}, dry_out}, dry_options);
            !result) {
            return result;
        }
    } else {
        // Used when just one channel is present, or none, in which case nothing is run. The filter
        // state is addressed by channel number, so the index must be passed on unchanged.
        for (std::size_t channel = 0; channel < oversampler_channels; ++channel) {
            if (!present[channel]) {
                continue;
            }
            if (auto result = wet_oversampler_.oversample_clip_channel(
                    channel, wet_in[channel], wet_out[channel], wet_options);
                !result) {
                return result;
            }
            if (auto result = dry_oversampler_.oversample_clip_channel(
                    channel, dry_in[channel], dry_out[channel], dry_options);
                !result) {
                return result;
            }
        }
    }

    // Output is written only after every channel's input has been copied, so a host may use the
    // same memory for both.
    for (std::size_t channel = 0; channel < oversampler_channels; ++channel) {
        if (!present[channel]) {
            continue;
        }
        const std::span<Sample> out = output.channel<Sample>(channel);
        // The final samples also go back into the wet output, which is read here for the last
        // time, for the meters.
        float* const mixed = wet_out[channel].data();
        // A null ceiling pointer tells the writer that the ceiling is off.
        const OutputLevels levels{dry_wet_amounts_.data(), output_gains_.data(),
                                  ceiling_on ? ceiling_levels_.data() : nullptr,
                                  bypass_amounts_.data()};
        write_channel(dry_out[channel].data(), mixed, dry_in[channel].data(), levels,
                      out.data() + start, count, lanes);
        // The meters get the input before gain, the final output and the input after gain, placed
        // at `start` within the block.
        telemetry_.add_samples(channel, dry_in[channel].data(), mixed, wet_in[channel].data(),
                               start, count);
    }

    // Output channels without an input to process are silenced.
    for (std::uint64_t c = channels; c < output.channel_count; ++c) {
        const std::span<Sample> out = output.channel<Sample>(c);
        if (out.empty()) {
            continue;
        }
        const std::uint64_t stop = std::min(end, context.frames);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(start),
                  out.begin() + static_cast<std::ptrdiff_t>(stop), Sample{0});
    }
    return {};
}

// Reports target values and not the smoothed ones, so a glide still under way is shown as already
// finished.
void ClipProcessor::record_block_curve(const WorkingValues& values) noexcept {
    TelemetryAccumulator::BlockCurve& curve = telemetry_.curve;
    curve.clip_type = static_cast<std::uint8_t>(
        clip_curve_choice_for_value(values[index_of(ParamId::curve_type)]));
    // The unit range becomes 0 to 12 dB, so 0.5 is reported as 6 dB.
    curve.saturation_db =
        static_cast<float>(12.0 * clamp_unit(values[index_of(ParamId::saturation)]));
    // The unit range becomes -24 to 0 dB, so 0.5 is reported as -12 dB.
    curve.threshold_db =
        static_cast<float>(24.0 * clamp_unit(values[index_of(ParamId::threshold)]) - 24.0);
    // Below 0.5 the state is left as it was and not set to anything else.
    if (values[index_of(ParamId::bypass)] >= 0.5) {
        curve.processing_state = ProcessingState::bypassed;
    }
}

// The processor shares ownership of both objects, so they stay alive as long as it does, even if
// the device goes first.
std::unique_ptr<ClipProcessor> new_clip_processor(std::shared_ptr<ParameterBlock> parameter_block,
                                                  std::shared_ptr<TelemetryState> telemetry_state,
                                                  std::uint32_t max_frames, double sample_rate) {
    return std::make_unique<ClipProcessor>(std::move(parameter_block), std::move(telemetry_state),
                                           max_frames, sample_rate);
}

} // namespace quorvane
