/*
 * Turns a processor configuration into decibel figures by playing a sine through a newly built
 * ClipProcessor and analysing the result. The requested frequency is first moved to a prime number
 * of whole cycles in the analysed length, and the settling samples are cut from the output. What
 * remains goes to the power spectrum for the aliasing figure, or is compared sample by sample with
 * a second run for the dry/wet null. The sweeps repeat this per frequency and keep the worst, that
 * is the highest, figure.
 */
#include "sound_check/measure.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "core_device_interface/process_context.hpp"
#include "quorvane_core_device/clip_processor.hpp"
#include "sound_check/power_bins.hpp"

namespace sound_check {
namespace {

namespace cdi = core_device_interface;

// Ascending, so that back() of the span handed out is the top frequency.
constexpr double sweep[] = {100.0, 1000.0, 2500.0, 5000.0, 7500.0, 10000.0, 15000.0, 19000.0};

// Trial division up to the square root, cheap enough for cycle counts in the thousands.
bool is_prime(std::size_t n) noexcept {
    if (n < 2) {
        return false;
    }
    for (std::size_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

// A prime cycle count keeps every folded component off the harmonics' bins: an image of
// harmonic h folded at m × sample rate sits on bin m × length − h × cycles, which is a
// multiple of `cycles` only when `cycles` divides m (length is a power of two).
std::size_t prime_cycles_near(double frequency, const MeasureOptions& options) noexcept {
    // 1000 Hz at the default options gives round(682.67) = 683, already prime, so the tone runs at
    // 1000.49 Hz. The lower limit of 3 avoids a count of zero at very low frequencies and also
    // keeps 2 out, which would divide the power-of-two length.
    const auto target = static_cast<std::size_t>(std::max(
        3.0, std::round(frequency * static_cast<double>(options.length) / options.sample_rate)));
    // Searches outwards and tries the higher candidate first: 100 Hz gives 68, then 69 fails and
    // 67 is taken. The test delta < target keeps the unsigned subtraction from wrapping.
    for (std::size_t delta = 0;; ++delta) {
        if (is_prime(target + delta)) {
            return target + delta;
        }
        if (delta < target && is_prime(target - delta)) {
            return target - delta;
        }
    }
}

// Factors 1, 4 and 16 have modes of their own. Any other factor selects mode 3, and only then is
// custom_factor written.
void configure(quorvane::ParameterBlock& block, const ProcessorSettings& settings) {
    switch (settings.factor) {
    case 1:
        block.oversampling_mode.store(0);
        break;
    case 4:
        block.oversampling_mode.store(1);
        break;
    case 16:
        block.oversampling_mode.store(2);
        break;
    default:
        block.oversampling_mode.store(3);
        block.custom_factor.store(settings.factor);
        break;
    }
    block.filter_order.store(settings.filter_order);
    block.adaa_enabled.store(settings.adaa);
    // Indexed by the enumerator's value, so the order of Curve is part of the mapping: soft_knee
    // is 1 and becomes 1/3. Reordering the enum would measure a different curve under the same
    // name.
    const double types[] = {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
    block.curve_type.store(types[static_cast<int>(settings.curve)]);
    block.input_gain.store(settings.input_gain);
    block.output_gain.store(0.75); // 0 dB
    block.saturation.store(settings.saturation);
    block.threshold.store(settings.threshold);
    block.dry_wet.store(settings.dry_wet);
    block.ceiling_enabled.store(0.0);
    block.bypass.store(0.0);
}

// Runs `input` through a fresh mono processor and answers its output.
std::vector<double> run_processor(const ProcessorSettings& settings, std::vector<double> input,
                                  const MeasureOptions& options) {
    // The parameters are stored before the processor is constructed, so its constructor and its
    // first block both find the final values. A new processor per run also keeps one tone's filter
    // history out of the next.
    auto block = std::make_shared<quorvane::ParameterBlock>();
    configure(*block, settings);
    auto telemetry = std::make_shared<quorvane::TelemetryState>();
    quorvane::ClipProcessor processor(block, telemetry, options.block, options.sample_rate);

    std::vector<double> output(input.size(), 0.0);
    // All event lists stay empty: the settings hold still for the whole run.
    auto events = cdi::EventList<cdi::DeviceEvent>::with_capacity(0);
    auto list_24 = cdi::EventList<cdi::OutputRecord24>::with_capacity(0);
    auto list_16 = cdi::EventList<cdi::OutputRecord16>::with_capacity(0);
    auto changes = cdi::EventList<cdi::ParamChange>::with_capacity(0);
    // The last block may be shorter than the others. The defaults give 8192 + 32768 = 40960
    // samples, exactly 80 blocks of 512. options.block must not be zero, since the loop advances
    // by it.
    for (std::size_t start = 0; start < input.size(); start += options.block) {
        const std::size_t frames = std::min(options.block, input.size() - start);
        cdi::ChannelSlice in_slice{input.data() + start, frames};
        cdi::ChannelSlice out_slice{output.data() + start, frames};
        const cdi::AudioPortBuffer in_port = cdi::AudioPortBuffer::over({&in_slice, 1}, frames);
        const cdi::AudioPortBuffer out_port = cdi::AudioPortBuffer::over({&out_slice, 1}, frames);
        cdi::ProcessContext context{
            .sample_format = cdi::sample_format_f64,
            .inputs = {&in_port, 1},
            .outputs = {&out_port, 1},
            .original_block_size = frames,
            .frames = frames,
            .input_events = events,
            .output_list_24 = list_24,
            .output_list_16 = list_16,
            .param_changes = changes,
        };
        (void)processor.process(context);
    }
    return output;
}

// Produces the settling part and the analysed part as one continuous tone. The analysed part need
// not start at phase zero, because any stretch of `length` samples holds a whole number of cycles.
std::vector<double> sine_input(std::size_t cycles, const MeasureOptions& options) {
    const double amplitude = std::pow(10.0, options.input_dbfs / 20.0);
    std::vector<double> input(options.settle + options.length);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Phase taken modulo the period, so that the analysed part is exactly periodic.
        const std::size_t phase = (i * cycles) % options.length;
        input[i] = amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(phase) /
                                        static_cast<double>(options.length));
    }
    return input;
}

// Takes a ratio of powers, hence the factor 10. The negated comparison sends NaN to the floor
// along with zero and negative ratios, so log10 only sees positive values.
double to_db(double ratio) noexcept {
    if (!(ratio > 0.0)) {
        return floor_db;
    }
    return std::max(10.0 * std::log10(ratio), floor_db);
}

} // namespace

std::string_view curve_name(Curve curve) noexcept {
    switch (curve) {
    case Curve::hard_clip:
        return "Hard Clip";
    case Curve::soft_knee:
        return "Soft Knee";
    case Curve::curve:
        return "Curve";
    case Curve::linear_slope:
        return "Linear Slope";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

std::span<const double> default_sweep_frequencies() noexcept {
    return sweep;
}

// The exact frequency is reported through the optional pointer because it usually differs from the
// requested one, and measure_aliasing needs it to find the fundamental's bin.
std::vector<double> process_sine(const ProcessorSettings& settings, double frequency,
                                 const MeasureOptions& options, double* exact_frequency) {
    const std::size_t cycles = prime_cycles_near(frequency, options);
    if (exact_frequency != nullptr) {
        *exact_frequency =
            static_cast<double>(cycles) * options.sample_rate / static_cast<double>(options.length);
    }
    std::vector<double> output = run_processor(settings, sine_input(cycles, options), options);
    // Drops the start-up transient and leaves exactly options.length samples, which must be a
    // power of two for power_spectrum.
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(options.settle));
    return output;
}

// `cycles` must be the count the signal was made with, non-zero and at most half the output
// length, since it serves both as divisor and as index of the fundamental's bin.
double aliasing_db(std::span<const double> output, std::size_t cycles, double sample_rate) {
    const std::vector<double> power = power_spectrum(output);
    const double bin_hz = sample_rate / static_cast<double>(output.size());
    double outside = 0.0;
    for (std::size_t bin = 1; bin < power.size(); ++bin) {
        const double hz = static_cast<double>(bin) * bin_hz;
        // At 48 kHz and 32768 samples a bin is 1.465 Hz wide, so bins 14 to 13653 lie in the band.
        // Multiples of `cycles` are the fundamental and its harmonics; with 683 these are bins
        // 683, 1366, 2049 and so on.
        if (hz < 20.0 || hz > 20000.0 || bin % cycles == 0) {
            continue;
        }
        outside += power[bin];
    }
    return to_db(outside / power[cycles]);
}

AliasingPoint measure_aliasing(const ProcessorSettings& settings, double frequency,
                               const MeasureOptions& options) {
    AliasingPoint point;
    const std::vector<double> output = process_sine(settings, frequency, options, &point.frequency);
    // Inverts the formula of process_sine. Rounding removes the floating-point error, so 1000.49
    // Hz leads back to exactly 683.
    const auto cycles = static_cast<std::size_t>(
        std::llround(point.frequency * static_cast<double>(options.length) / options.sample_rate));
    point.aliasing_db = aliasing_db(output, cycles, options.sample_rate);
    return point;
}

AliasingSweep measure_aliasing_sweep(const ProcessorSettings& settings,
                                     std::span<const double> frequencies,
                                     const MeasureOptions& options) {
    AliasingSweep result;
    for (const double frequency : frequencies) {
        const AliasingPoint point = measure_aliasing(settings, frequency, options);
        // The first point is taken unconditionally. If every figure sat at the floor, the
        // comparison alone would never succeed and worst_frequency would stay 0.
        if (result.points.empty() || point.aliasing_db > result.worst_db) {
            result.worst_db = point.aliasing_db;
            result.worst_frequency = point.frequency;
        }
        result.points.push_back(point);
    }
    return result;
}

// Relative to `a`, so the arguments are not interchangeable. The longer signal's tail is ignored,
// and a silent `a` yields the floor instead of a division by zero.
double null_depth_db(std::span<const double> a, std::span<const double> b) {
    double signal = 0.0;
    double difference = 0.0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += a[i] * a[i];
        difference += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return signal > 0.0 ? to_db(difference / signal) : floor_db;
}

double measure_dry_wet_null(std::uint32_t factor, bool adaa, const MeasureOptions& options) {
    MeasureOptions quiet = options;
    quiet.input_dbfs = -6.0;
    ProcessorSettings wet;
    wet.factor = factor;
    wet.curve = Curve::hard_clip;
    wet.adaa = adaa;
    wet.input_gain = 0.25; // 0 dB
    wet.threshold = 1.0;   // the Hard Clip curve is the straight line below 0 dBFS
    // Copied after the wet settings are complete, so the two runs differ in dry_wet alone and any
    // remainder comes from the paths themselves.
    ProcessorSettings dry = wet;
    dry.dry_wet = 0.0;
    double worst = floor_db;
    for (const double frequency : default_sweep_frequencies()) {
        const auto a = process_sine(dry, frequency, quiet);
        const auto b = process_sine(wet, frequency, quiet);
        // The largest value is the shallowest null, hence the worst one.
        worst = std::max(worst, null_depth_db(a, b));
    }
    return worst;
}

} // namespace sound_check
