#include "quorvane_core_device/clip_curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace quorvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Normalised Type values that select each kind.
constexpr double hard_clip_type = 0.0;
constexpr double soft_knee_type = 1.0 / 3.0;
constexpr double curve_type = 2.0 / 3.0;
constexpr double linear_slope_type = 1.0;

TEST(ClipCurveSettings, TypeValueSelectsKindThroughChoiceTable) {
    struct Case {
        double type;
        ClipCurveKind kind;
    };
    const Case cases[] = {
        {0.0, ClipCurveKind::hard_clip},
        {0.16, ClipCurveKind::hard_clip},      // 0.48 rounds down
        {1.0 / 6.0, ClipCurveKind::soft_knee}, // 0.5 rounds away from zero
        {0.4, ClipCurveKind::soft_knee},
        {0.5, ClipCurveKind::curve},        // 1.5 rounds up
        {0.9, ClipCurveKind::linear_slope}, // 2.7 rounds up
        {1.0, ClipCurveKind::linear_slope},
        {1.5, ClipCurveKind::linear_slope},
        {inf, ClipCurveKind::linear_slope},
        {-0.3, ClipCurveKind::hard_clip},
        {-inf, ClipCurveKind::hard_clip},
        {nan, ClipCurveKind::hard_clip}, // NaN is the lowest value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clip_curve_settings(c.type, 0.5, 0.5).kind, c.kind) << "type " << c.type;
    }
    EXPECT_EQ(clip_curve_kind_for_choice(7), ClipCurveKind::linear_slope);
}

TEST(ClipCurveSettings, ConstantsAtSixDecibelsOverMinusTwelve) {
    const ClipCurveSettings s = clip_curve_settings(soft_knee_type, 0.5, 0.5);
    EXPECT_NEAR(s.saturation_gain, 1.99526, 1e-5);
    EXPECT_NEAR(s.threshold_level, 0.251189, 1e-6);
    EXPECT_FLOAT_EQ(s.slope_db, -6.0f);
    EXPECT_FLOAT_EQ(s.slope_exponent, 0.5f);
    EXPECT_NEAR(s.slope_scale, 1.0, 1e-6);
    EXPECT_NEAR(s.knee_level, 0.501187, 1e-6);
    EXPECT_NEAR(s.knee_exponent, 2.99526, 1e-5);
}

TEST(ClipCurveSettings, SaturationIsCappedOnlyForKneeAndSlope) {
    // +12 dB over -6 dB: capped to +6 dB for Soft Knee and Linear Slope, kept for Curve.
    for (const double type : {soft_knee_type, linear_slope_type}) {
        const ClipCurveSettings s = clip_curve_settings(type, 1.0, 0.75);
        EXPECT_NEAR(s.saturation_gain, std::pow(10.0, 6.0 / 20.0), 1e-5);
        EXPECT_FLOAT_EQ(s.knee_level, 1.0f);
        EXPECT_TRUE(std::isfinite(s.knee_exponent));
        for (const float x : {0.51f, 0.7f, 0.99f}) {
            EXPECT_FLOAT_EQ(clip_sample(s, x), 1.0f) << "type " << type << " x " << x;
        }
    }
    EXPECT_NEAR(clip_curve_settings(curve_type, 1.0, 0.75).saturation_gain,
                std::pow(10.0, 12.0 / 20.0), 1e-5);

    // A 0 dB threshold turns both capped kinds into a hard clip.
    for (const double type : {soft_knee_type, linear_slope_type}) {
        const ClipCurveSettings s = clip_curve_settings(type, 0.8, 1.0);
        EXPECT_FLOAT_EQ(s.saturation_gain, 1.0f);
        EXPECT_FLOAT_EQ(s.threshold_level, 1.0f);
        for (const float x : {0.1f, 0.5f, 0.9f, -0.3f}) {
            EXPECT_FLOAT_EQ(clip_sample(s, x), x);
        }
    }
    EXPECT_GT(clip_curve_settings(curve_type, 0.8, 1.0).saturation_gain, 2.0f);
}

TEST(ClipCurveSettings, NonFiniteParametersClampBeforeUse) {
    const auto same = [](const ClipCurveSettings& a, const ClipCurveSettings& b) {
        return a.kind == b.kind && a.saturation_gain == b.saturation_gain &&
               a.threshold_level == b.threshold_level && a.slope_db == b.slope_db &&
               a.slope_exponent == b.slope_exponent && a.slope_scale == b.slope_scale &&
               a.knee_level == b.knee_level && a.knee_exponent == b.knee_exponent;
    };
    EXPECT_TRUE(same(clip_curve_settings(nan, nan, nan), clip_curve_settings(0, 0, 0)));
    EXPECT_TRUE(same(clip_curve_settings(inf, inf, inf), clip_curve_settings(1, 1, 1)));
    EXPECT_TRUE(same(clip_curve_settings(-inf, 7.0, -2.0), clip_curve_settings(0, 1, 0)));
}

// The records' bits over every kind, fine sweeps of saturation and threshold and a coarse
// grid of both, folded into one number. The Windows build runs this test too, so it checks
// that both builds make the same curves: the maths libraries' powers of ten differ in the
// last bit for about one argument in a thousand, which only a fine sweep meets. A change to
// how the settings are computed changes the number: take the native build's.
TEST(ClipCurveSettings, SameBitsInEveryBuild) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto fold = [&](double type, double saturation, double threshold) {
        const ClipCurveSettings s = clip_curve_settings(type, saturation, threshold);
        for (const float value : {s.saturation_gain, s.threshold_level, s.slope_db,
                                  s.slope_exponent, s.slope_scale, s.knee_level, s.knee_exponent}) {
            hash = (hash ^ std::bit_cast<std::uint32_t>(value)) * 1099511628211ull;
        }
    };
    constexpr int fine = 20000;
    constexpr int coarse = 24;
    for (const double type : {hard_clip_type, soft_knee_type, curve_type, linear_slope_type}) {
        for (int i = 0; i <= fine; ++i) {
            const double f = static_cast<double>(i) / fine;
            fold(type, f, 0.5);
            fold(type, 0.5, f);
        }
        for (int i = 0; i <= coarse; ++i) {
            for (int j = 0; j <= coarse; ++j) {
                fold(type, static_cast<double>(i) / coarse, static_cast<double>(j) / coarse);
            }
        }
    }
    EXPECT_EQ(hash, 0x1ccacbeff4a11ec5ull);
}

// A glide's records against clip_curve_settings, bit for bit: saturation gliding alone,
// threshold alone, both, the two crossing the cap of "Soft Knee" and "Linear Slope", and values
// that come back, for every kind; asked for in calls of one sample, of a few and of many,
// each call going on from the one before.
TEST(ClipCurveSettings, GlideKeepsTheRecordsBits) {
    const auto bits_of = [](const ClipCurveSettings& s) {
        return std::array<std::uint32_t, 8>{std::bit_cast<std::uint32_t>(s.saturation_gain),
                                            std::bit_cast<std::uint32_t>(s.threshold_level),
                                            std::bit_cast<std::uint32_t>(s.slope_db),
                                            std::bit_cast<std::uint32_t>(s.slope_exponent),
                                            std::bit_cast<std::uint32_t>(s.slope_scale),
                                            std::bit_cast<std::uint32_t>(s.knee_level),
                                            std::bit_cast<std::uint32_t>(s.knee_exponent),
                                            static_cast<std::uint32_t>(s.kind)};
    };
    std::vector<double> saturations;
    std::vector<double> thresholds;
    const auto add = [&](double saturation, double threshold) {
        saturations.push_back(saturation);
        thresholds.push_back(threshold);
    };
    for (int i = 0; i <= 40; ++i) {
        add(0.3 + 0.01 * i, 0.5); // saturation alone, over the cap at 0.5 + 0.5
    }
    for (int i = 0; i <= 40; ++i) {
        add(0.7, 0.2 + 0.02 * i); // threshold alone
    }
    for (int i = 0; i <= 140; ++i) {
        add(1.0 - 0.007 * i, 0.007 * i); // both
    }
    add(0.7, 0.2); // values seen before
    add(0.7, 0.2);
    add(0.0, 1.0);
    for (const ClipCurveKind kind : {ClipCurveKind::hard_clip, ClipCurveKind::soft_knee,
                                     ClipCurveKind::curve, ClipCurveKind::linear_slope}) {
        for (const std::size_t call : {std::size_t{1}, std::size_t{5}, std::size_t{150}}) {
            ClipCurveGlide glide(kind);
            std::vector<ClipCurveSettings> got(saturations.size());
            for (std::size_t first = 0; first < got.size(); first += call) {
                const std::size_t n = std::min(call, got.size() - first);
                glide.settings({saturations.data() + first, n}, {thresholds.data() + first, n},
                               {got.data() + first, n});
            }
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(bits_of(got[i]),
                          bits_of(clip_curve_settings(kind, saturations[i], thresholds[i])))
                    << "kind " << static_cast<int>(kind) << " calls of " << call << " sample " << i;
            }
        }
    }
}

TEST(ClipSample, KnownPointsOfEachKind) {
    struct Case {
        double type;
        float x;
        double expected;
    };
    const Case cases[] = {
        {soft_knee_type, 0.5f, 0.85121},
        {linear_slope_type, 0.5f, std::sqrt(0.5)},
        {curve_type, 0.5f, 0.78925},
        {hard_clip_type, 0.5f, 0.5},
        {soft_knee_type, -0.5f, -0.85121},
        {soft_knee_type, 0.2f, 0.2 * 1.99526}, // below the threshold: straight part u * t
        {linear_slope_type, 0.2f, 0.2 * 1.99526},
        {soft_knee_type, 1.0f, 1.0},
        {linear_slope_type, 1.0f, 1.0},
        {curve_type, 1.0f, 1.0},
    };
    for (const Case& c : cases) {
        const ClipCurveSettings s = clip_curve_settings(c.type, 0.5, 0.5);
        EXPECT_NEAR(clip_sample(s, c.x), c.expected, 2e-5) << "type " << c.type << " x " << c.x;
    }
}

TEST(ClipSample, HoldsFullScaleAndKeepsSignsOfZeroAndNaN) {
    for (const double type : {hard_clip_type, soft_knee_type, curve_type, linear_slope_type}) {
        for (const double sat : {0.0, 0.5, 1.0}) {
            const ClipCurveSettings s = clip_curve_settings(type, sat, 0.3);
            EXPECT_EQ(clip_sample(s, 1.5f), 1.0f);
            EXPECT_EQ(clip_sample(s, -1.5f), -1.0f);
            EXPECT_EQ(clip_sample(s, std::numeric_limits<float>::infinity()), 1.0f);
            const float negative_zero = clip_sample(s, -0.0f);
            EXPECT_EQ(negative_zero, 0.0f);
            EXPECT_TRUE(std::signbit(negative_zero));
            EXPECT_TRUE(std::isnan(clip_sample(s, std::numeric_limits<float>::quiet_NaN())));
        }
    }
}

// A spread of settings that reaches every segment and every degenerate fallback.
std::vector<ClipCurveSettings> settings_grid() {
    std::vector<ClipCurveSettings> grid;
    for (const double type : {hard_clip_type, soft_knee_type, curve_type, linear_slope_type}) {
        for (const double sat : {0.0, 0.01, 0.25, 0.5, 0.75, 1.0}) {
            for (const double thr : {0.0, 0.2, 0.5, 0.75, 0.99, 1.0}) {
                grid.push_back(clip_curve_settings(type, sat, thr));
            }
        }
    }
    return grid;
}

TEST(ClipAntiderivative, ContinuousAtTheJoins) {
    constexpr double delta = 1e-9;
    for (const ClipCurveSettings& s : settings_grid()) {
        for (const double join : {static_cast<double>(s.threshold_level), 1.0}) {
            const double below = clip_antiderivative(s, join - delta);
            const double above = clip_antiderivative(s, join + delta);
            // The curve never exceeds 1, so F moves at most 2 delta across the join.
            EXPECT_LE(std::fabs(above - below), 2 * delta + 1e-12)
                << "kind " << int(s.kind) << " u " << s.saturation_gain << " v "
                << s.threshold_level << " join " << join;
        }
        EXPECT_EQ(clip_antiderivative(s, 0.0), 0.0);
        EXPECT_EQ(clip_antiderivative(s, -0.7), clip_antiderivative(s, 0.7));
    }
}

TEST(ClipAntiderivative, DerivativeIsTheCurve) {
    constexpr double h = 1e-6;
    for (const ClipCurveSettings& s : settings_grid()) {
        for (int step = 1; step <= 150; ++step) {
            const double t = step * 0.01;
            if (std::fabs(t - s.threshold_level) < 1e-4 || std::fabs(t - 1.0) < 1e-4) {
                continue;
            }
            const double slope =
                (clip_antiderivative(s, t + h) - clip_antiderivative(s, t - h)) / (2 * h);
            EXPECT_NEAR(slope, clip_sample(s, static_cast<float>(t)), 2e-5)
                << "kind " << int(s.kind) << " u " << s.saturation_gain << " v "
                << s.threshold_level << " t " << t;
        }
    }
}

TEST(ClipAdaaStep, QuotientAndIllConditionedFallback) {
    const ClipCurveSettings hard = clip_curve_settings(hard_clip_type, 0.0, 1.0);
    float previous = 0.0f;
    EXPECT_FLOAT_EQ(clip_adaa_step(hard, 2.0f, previous), 0.75f); // (G(2) - G(0)) / 2
    EXPECT_EQ(previous, 2.0f);

    // Inputs closer than the limit take the curve at their midpoint.
    const ClipCurveSettings knee = clip_curve_settings(soft_knee_type, 0.5, 0.5);
    for (const float x : {0.4f, 0.8f, -0.6f, 1.2f}) {
        previous = x;
        EXPECT_EQ(clip_adaa_step(knee, x, previous), clip_sample(knee, x));
        const float near = x + 4e-7f;
        previous = x;
        const float y = clip_adaa_step(knee, near, previous);
        EXPECT_EQ(y, clip_sample(knee, static_cast<float>((double(x) + near) * 0.5)));
        EXPECT_EQ(previous, near);
    }

    // Well-separated inputs take the mean of the curve between them.
    previous = 0.2f;
    const double expected =
        (clip_antiderivative(knee, 0.9) - clip_antiderivative(knee, 0.2f)) / (0.9 - double(0.2f));
    EXPECT_NEAR(clip_adaa_step(knee, 0.9f, previous), expected, 1e-6);
}

// A -60 dBFS sine at 16x 48 kHz: successive inputs differ by less than 1e-5, where a 32-bit
// anti-derivative difference would be mostly rounding noise.
TEST(ClipAdaaStep, QuietInputStaysCleanOnTheCurveKind) {
    const ClipCurveSettings s = clip_curve_settings(curve_type, 1.0, 0.5);
    constexpr double rate = 48000.0 * 16;
    constexpr double amplitude = 0.001;
    float previous = 0.0f;
    double worst = 0.0;
    double peak = 0.0;
    float last = 0.0f;
    for (int n = 0; n < 4000; ++n) {
        const auto x =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * n / rate));
        const float y = clip_adaa_step(s, x, previous);
        if (n > 0) {
            const float reference = clip_sample(s, static_cast<float>((double(last) + x) * 0.5));
            worst = std::max(worst, std::fabs(double(y) - reference));
            peak = std::max(peak, std::fabs(double(reference)));
        }
        last = x;
    }
    EXPECT_GT(peak, 0.003);
    EXPECT_LT(worst, peak * 1e-4); // at least 80 dB below the signal
}

} // namespace
} // namespace quorvane
