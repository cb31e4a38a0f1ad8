#pragma once
// Sound-quality figures of the clip processor, measured on its real signal path:
//   - aliasing: for a sine that is exactly periodic in the analysed length, the power of
//     everything in 20 Hz–20 kHz that is not a harmonic of it, relative to the fundamental's
//     power, in dB. Clipping makes harmonics; whatever lands between them was folded back by
//     too little oversampling or by a leaky filter.
//   - dry/wet null: the output at Dry/Wet 0 against the output at Dry/Wet 1 with Hard Clip
//     below its threshold, where without ADAA both paths are the same signal. A delay
//     mismatch between the wet and the dry oversampler shows as a shallow null; with ADAA the
//     wet path's two-point average at the raised rate is the difference.
// Levels below −300 dB (an exact null) are reported as −300.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sound_check {

enum class Curve { hard_clip, soft_knee, curve, linear_slope };

inline constexpr Curve all_curves[] = {Curve::hard_clip, Curve::soft_knee, Curve::curve,
                                       Curve::linear_slope};

std::string_view curve_name(Curve curve) noexcept;

inline constexpr double floor_db = -300.0;

struct ProcessorSettings {
    std::uint32_t factor = 16; // 1, 4, 16, or a custom factor 2, 8, 32 .. 256
    Curve curve = Curve::soft_knee;
    bool adaa = true;
    std::uint32_t filter_order = 8;
    double input_gain = 0.375; // normalised: +6 dB, so that a full-scale sine drives Hard Clip
    double saturation = 0.5;   // normalised: +6 dB
    double threshold = 0.5;    // normalised: −12 dB, so that −6 dBFS already clips
    double dry_wet = 1.0;
};

struct MeasureOptions {
    double sample_rate = 48000.0;
    double input_dbfs = 0.0;    // level of the test sine
    std::size_t length = 32768; // analysed samples, a power of two
    std::size_t settle = 8192;  // samples run first, so that filters reach their steady state
    std::size_t block = 512;    // block size passed to the processor
};

struct AliasingPoint {
    double frequency = 0.0; // the exact test frequency (a whole number of cycles in `length`)
    double aliasing_db = floor_db;
};

struct AliasingSweep {
    double worst_db = floor_db;
    double worst_frequency = 0.0;
    std::vector<AliasingPoint> points;
};

// The sweep's nominal frequencies, 100 Hz to 19 kHz.
std::span<const double> default_sweep_frequencies() noexcept;

// The processor's mono output for a sine of about `frequency` Hz (moved to the nearest
// frequency with a prime number of cycles in `length`); the last `length` samples.
std::vector<double> process_sine(const ProcessorSettings& settings, double frequency,
                                 const MeasureOptions& options, double* exact_frequency = nullptr);

// Power outside the harmonics of the `cycles`-cycle fundamental, 20 Hz–20 kHz, relative to
// the fundamental, in dB.
double aliasing_db(std::span<const double> output, std::size_t cycles, double sample_rate);

AliasingPoint measure_aliasing(const ProcessorSettings& settings, double frequency,
                               const MeasureOptions& options);
AliasingSweep measure_aliasing_sweep(const ProcessorSettings& settings,
                                     std::span<const double> frequencies,
                                     const MeasureOptions& options);

// Level of a − b relative to a, in dB.
double null_depth_db(std::span<const double> a, std::span<const double> b);

// The dry/wet null at `factor`: Hard Clip below threshold (−6 dBFS in, threshold 0 dB), the
// output at Dry/Wet 0 against the output at Dry/Wet 1, worst over the sweep.
double measure_dry_wet_null(std::uint32_t factor, bool adaa, const MeasureOptions& options);

} // namespace sound_check
