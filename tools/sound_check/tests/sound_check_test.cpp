// Bounds on the sound check's figures, so that a broken filter stage, a wrong stage count or
// a delay mismatch between the wet and the dry path fails a test.

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "sound_check/measure.hpp"
#include "sound_check/power_bins.hpp"

namespace sound_check {
namespace {

TEST(SpectrumTest, PeriodicSineFallsOnOneBin) {
    std::vector<double> signal(1024);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] =
            std::sin(2.0 * std::numbers::pi * 37.0 * static_cast<double>(i) / 1024.0) +
            1e-4 * std::cos(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / 1024.0);
    }
    const auto power = power_spectrum(signal);
    EXPECT_NEAR(power[37], 512.0 * 512.0, 1e-6);
    EXPECT_NEAR(power[100], 512.0 * 512.0 * 1e-8, 1e-9);
    double elsewhere = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        if (k != 37 && k != 100) {
            elsewhere += power[k];
        }
    }
    EXPECT_LT(elsewhere, 1e-12);
    // The measure counts the 100-bin tone (not a harmonic of 37) as aliasing: −80 dB.
    EXPECT_NEAR(aliasing_db(signal, 37, 48000.0), -80.0, 1e-6);
    EXPECT_THROW(power_spectrum(std::vector<double>(1000)), std::invalid_argument);
}

TEST(SoundCheckTest, NullMeasureSeesAFractionalDelay) {
    std::vector<double> a(4096);
    std::vector<double> b(4096);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double t = static_cast<double>(i);
        a[i] = std::sin(2.0 * std::numbers::pi * 0.1 * t);
        b[i] = std::sin(2.0 * std::numbers::pi * 0.1 * (t - 0.01));
    }
    EXPECT_EQ(null_depth_db(a, a), floor_db);
    // A hundredth of a sample at 0.1 cycles per sample: 20 log10(2 sin(0.001 pi)) = -44 dB.
    EXPECT_NEAR(null_depth_db(a, b), -44.0, 0.1);
}

// Oversampling must push the aliasing of a clipped sine far down: a stage that does not
// filter, or a factor that is not applied, leaves it near the no-oversampling figure.
TEST(SoundCheckTest, AliasingBoundsPerFactor) {
    const struct {
        std::uint32_t factor;
        Curve curve;
        bool adaa;
        double input_dbfs;
        double bound_db;
    } cases[] = {
        {16, Curve::soft_knee, true, -6.0, -100.0}, {16, Curve::soft_knee, false, -6.0, -80.0},
        {4, Curve::soft_knee, true, -6.0, -70.0},   {16, Curve::hard_clip, true, 0.0, -95.0},
        {16, Curve::curve, true, 0.0, -95.0},       {16, Curve::linear_slope, true, 0.0, -95.0},
    };
    const double frequencies[] = {1000.0, 7500.0, 15000.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << "x " << curve_name(c.curve) << " adaa "
                                        << c.adaa << " at " << c.input_dbfs << " dBFS");
        ProcessorSettings settings;
        settings.factor = c.factor;
        settings.curve = c.curve;
        settings.adaa = c.adaa;
        MeasureOptions options;
        options.input_dbfs = c.input_dbfs;
        const AliasingSweep sweep = measure_aliasing_sweep(settings, frequencies, options);
        EXPECT_LT(sweep.worst_db, c.bound_db) << "at " << sweep.worst_frequency << " Hz";
    }
}

// Without oversampling a hard-clipped full-scale sine aliases audibly; if this figure were as
// low as the oversampled one, the measurement itself would be broken.
TEST(SoundCheckTest, NoOversamplingAliasesAudibly) {
    ProcessorSettings settings;
    settings.factor = 1;
    settings.curve = Curve::hard_clip;
    settings.adaa = false;
    const AliasingPoint point = measure_aliasing(settings, 7500.0, MeasureOptions{});
    EXPECT_GT(point.aliasing_db, -50.0);
}

// Without ADAA both paths are the same signal. With it, the wet path's ADAA on the straight
// part of Hard Clip is the two-point average (x + previous) / 2 at the raised rate, which the
// dry path does not take: the two differ by sin(pi f / (factor fs)) of the signal, most at the
// sweep's top frequency (-0.5 dB at 1x, -10 dB at 4x, -22 dB at 16x). A null deeper or
// shallower than that means the paths' filters or delays no longer match.
TEST(SoundCheckTest, DryWetNullIsExactWithoutAdaaAndTheHalfSampleAverageWithIt) {
    const MeasureOptions options;
    double top = 0.0;
    ProcessorSettings probe;
    probe.factor = 1;
    process_sine(probe, default_sweep_frequencies().back(), options, &top);
    for (const std::uint32_t factor : {1u, 4u, 16u}) {
        SCOPED_TRACE(factor);
        EXPECT_LT(measure_dry_wet_null(factor, false, options), -120.0);
        const double average_db =
            20.0 * std::log10(std::sin(std::numbers::pi * top /
                                       (options.sample_rate * static_cast<double>(factor))));
        EXPECT_NEAR(measure_dry_wet_null(factor, true, options), average_db, 0.3);
    }
}

} // namespace
} // namespace sound_check
