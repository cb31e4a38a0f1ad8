// The processor's fast ways against its plain ones: our own maths functions against the C
// library within their stated bounds, the cached ADAA loop against clip_adaa_step bit for
// bit, the oversampler's two-channel vector path and its chunking against the reference
// path over every curve, factor and order, and the processor as a whole.

#include "dsp/curve_runner.hpp"
#include "dsp/fast_math.hpp"
#include "quorvane_core_device/clip_curve.hpp"
#include "quorvane_core_device/oversampler.hpp"
#include "support/clip_processor_harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace quorvane {
namespace {

constexpr std::uint32_t all_factors[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

bool same_bits(std::span<const float> a, std::span<const float> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

float max_difference(std::span<const float> a, std::span<const float> b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    }
    return worst;
}

// The vector widths of the two-lane ADAA loop this machine runs: 128-bit always, 256-bit
// where the processor has AVX2.
std::vector<bool> lane_widths() {
    std::vector<bool> widths = {false};
    if (wide_curve_lanes_supported()) {
        widths.push_back(true);
    }
    return widths;
}

// Two channels as interleaved frames.
std::vector<float> interleave(std::span<const float> left, std::span<const float> right) {
    std::vector<float> frames(2 * left.size());
    for (std::size_t j = 0; j < left.size(); ++j) {
        frames[2 * j] = left[j];
        frames[2 * j + 1] = right[j];
    }
    return frames;
}

// Whether channel `c` of interleaved frames has the bits of `expected`.
bool channel_has_bits(std::span<const float> frames, std::size_t c,
                      std::span<const float> expected) {
    for (std::size_t j = 0; j < expected.size(); ++j) {
        if (std::memcmp(&frames[2 * j + c], &expected[j], sizeof(float)) != 0) {
            return false;
        }
    }
    return 2 * expected.size() == frames.size();
}

// A loud two-tone signal: well into every curve's bend and past full scale.
std::vector<float> two_tones(std::size_t length, double amplitude, double phase) {
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n);
        x[n] = static_cast<float>(
            amplitude * (0.7 * std::sin(0.031 * t + phase) + 0.3 * std::sin(0.27 * t + 2 * phase)));
    }
    return x;
}

// Settings for every curve over a spread of saturation and threshold values.
std::vector<ClipCurveSettings> settings_grid() {
    std::vector<ClipCurveSettings> grid;
    for (int type = 0; type < 4; ++type) {
        for (const double saturation : {0.0, 0.2, 0.5, 0.9, 1.0}) {
            for (const double threshold : {0.0, 0.3, 0.5, 0.8, 0.99, 1.0}) {
                grid.push_back(clip_curve_settings(type / 3.0, saturation, threshold));
            }
        }
    }
    return grid;
}

TEST(FastMath, WithinTheStatedBoundsOfTheLibrary) {
    struct Case {
        const char* name;
        std::function<double(double)> own;
        std::function<double(double)> library;
        double from;
        double to;
        bool relative; // else the error is taken over max(1, |expected|)
        double bound;
    };
    const Case cases[] = {
        {"exp", fast_math::own_exp, [](double x) { return std::exp(x); }, -700, 700, true, 4e-16},
        {"exp10", fast_math::own_exp10, [](double y) { return std::pow(10.0, y); }, -3, 3, true,
         2e-15},
        {"log small", fast_math::own_log, [](double x) { return std::log(x); }, 0.37, 2.7, false,
         4e-16},
        {"log", fast_math::own_log, [](double x) { return std::log(x); }, 1e-300, 1e300, true,
         4e-16},
        {"pow 3.7", [](double b) { return fast_math::own_pow(b, 3.7); },
         [](double b) { return std::pow(b, 3.7); }, 1e-6, 1.0, true, 2e-15 * 52},
        {"pow 0.25", [](double b) { return fast_math::own_pow(b, 0.25); },
         [](double b) { return std::pow(b, 0.25); }, 1e-6, 1.0, true, 2e-15 * 4},
        {"tanh", fast_math::own_tanh, [](double y) { return std::tanh(y); }, -25, 25, false, 4e-16},
        {"log cosh", fast_math::own_log_cosh, [](double z) { return std::log(std::cosh(z)); }, -20,
         20, false, 8e-16},
    };
    constexpr int points = 200000;
    for (const Case& c : cases) {
        const bool geometric = c.from > 0 && c.to / c.from > 1e3;
        double worst = 0.0;
        for (int i = 0; i <= points; ++i) {
            const double f = static_cast<double>(i) / points;
            const double x =
                geometric ? c.from * std::pow(c.to / c.from, f) : c.from + (c.to - c.from) * f;
            const double expected = c.library(x);
            const double error = std::fabs(c.own(x) - expected);
            worst = std::max(worst, error / (c.relative ? std::fabs(expected)
                                                        : std::max(1.0, std::fabs(expected))));
        }
        EXPECT_LE(worst, c.bound) << c.name;
    }
    EXPECT_EQ(fast_math::own_pow(0.0, 2.5), 0.0);
    EXPECT_EQ(fast_math::own_pow(0.0, 0.0), 1.0);
    EXPECT_EQ(fast_math::own_exp(-800.0), 0.0);
    EXPECT_TRUE(std::isnan(fast_math::own_exp(std::nan(""))));
    EXPECT_TRUE(std::isnan(fast_math::own_log(-1.0)));
    EXPECT_EQ(fast_math::own_log(1.0), 0.0);
    EXPECT_EQ(fast_math::own_tanh(-0.0), 0.0);
}

TEST(FastClipCurve, CurveAndAntiderivativeWithinTheirBounds) {
    for (const ClipCurveSettings& s : settings_grid()) {
        float worst_sample = 0.0f;
        double worst_integral = 0.0;
        for (int i = -3000; i <= 3000; ++i) {
            const float x = static_cast<float>(i) / 2000.0f; // -1.5 .. 1.5
            worst_sample =
                std::max(worst_sample, std::fabs(fast_clip_sample(s, x) - clip_sample(s, x)));
            const double error =
                std::fabs(fast_clip_antiderivative(s, x) - clip_antiderivative(s, x));
            worst_integral = std::max(worst_integral, error / (1.0 + std::fabs(x)));
        }
        EXPECT_LE(worst_sample, 4e-7f) << "kind " << int(s.kind) << " v " << s.threshold_level;
        EXPECT_LE(worst_integral, 2e-14) << "kind " << int(s.kind) << " v " << s.threshold_level;
        EXPECT_TRUE(std::isnan(fast_clip_sample(s, std::nanf(""))));
        EXPECT_EQ(fast_clip_sample(s, 3.0f), 1.0f);
    }
}

// The cached loop, fed the plain functions, is clip_adaa_step bit for bit: settings that
// change every few samples, near-equal inputs (the midpoint fallback) and a stride.
TEST(AdaaRunner, CachedLoopIsTheStepFunctionBitForBit) {
    const std::vector<ClipCurveSettings> grid = settings_grid();
    for (const std::uint32_t factor : {1u, 4u, 16u}) {
        for (std::size_t first = 0; first < grid.size(); first += 7) {
            const std::size_t bases = 64;
            std::vector<ClipCurveSettings> curve(bases);
            for (std::size_t i = 0; i < bases; ++i) {
                curve[i] = grid[(first + i / 5) % grid.size()]; // a change every 5
            }
            std::vector<float> x = two_tones(bases * factor, 1.3, 0.1 * static_cast<double>(first));
            for (std::size_t j = 20; j < x.size(); j += 37) {
                x[j] = x[j - 1] + 1e-7f; // ill-conditioned pairs
            }
            std::vector<float> expected(x.size());
            float previous = 0.25f;
            for (std::size_t j = 0; j < x.size(); ++j) {
                expected[j] = clip_adaa_step(curve[j / factor], x[j], previous);
            }
            std::vector<float> strided(2 * x.size(), -7.0f);
            for (std::size_t j = 0; j < x.size(); ++j) {
                strided[2 * j + 1] = x[j];
            }
            float runner_previous = 0.25f;
            run_adaa_with<LibraryCurve>(curve, factor, strided.data() + 1, x.size(), 2,
                                        runner_previous);
            std::vector<float> got(x.size());
            for (std::size_t j = 0; j < x.size(); ++j) {
                got[j] = strided[2 * j + 1];
                ASSERT_EQ(strided[2 * j], -7.0f); // the other lane is untouched
            }
            EXPECT_TRUE(same_bits(got, expected)) << "factor " << factor << " first " << first;
            EXPECT_EQ(runner_previous, previous);
        }
    }
}

// The two-channel loop against the one-channel loop on each channel: bit for bit, on both
// vector widths, over every curve (with and without a knee or a slope, "Curve" at a gain of 1
// and above), knees of every shape, inputs on the joins (the threshold, 1, 0), past
// full scale and near-equal pairs; an odd number of frames, over more than one pass. The
// records are equal, so they may also be passed as uniform.
TEST(AdaaRunner, TwoLaneLoopIsTheOneChannelLoopBitForBit) {
    for (const bool wide : lane_widths()) {
        for (const double type : {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}) {
            for (const bool uniform : {false, true}) {
                for (const double saturation : {0.0, 0.3, 0.5, 0.9}) {
                    for (const double threshold : {0.0, 0.4, 0.5, 0.8, 0.97}) {
                        const ClipCurveSettings s =
                            clip_curve_settings(type, saturation, threshold);
                        const std::vector<ClipCurveSettings> curve(40, s);
                        for (const std::uint32_t factor : {1u, 16u}) {
                            const std::size_t n = std::min<std::size_t>(40 * factor - 1, 319);
                            std::vector<float> left = two_tones(n, 1.6, saturation);
                            std::vector<float> right = two_tones(n, 0.8, threshold);
                            left[3] = s.threshold_level;
                            left[5] = 1.0f;
                            left[6] = -1.0f;
                            right[7] = 0.0f;
                            right[8] = 1e-8f;
                            left[11] = left[10] + 1e-7f;
                            // A silent last frame: past it, a half-filled vector's unused lanes
                            // would look like near-equal pairs too.
                            left[n - 1] = 0.0f;
                            right[n - 1] = 0.0f;
                            std::vector<float> frames = interleave(left, right);
                            float previous[2] = {0.3f, -0.2f};
                            float expected_previous[2] = {0.3f, -0.2f};
                            ASSERT_TRUE(run_adaa_stereo(curve, factor, frames.data(), n,
                                                        previous[0], previous[1],
                                                        {.wide = wide, .uniform = uniform}));
                            run_adaa(curve, factor, left.data(), n, 1, expected_previous[0]);
                            run_adaa(curve, factor, right.data(), n, 1, expected_previous[1]);
                            EXPECT_TRUE(channel_has_bits(frames, 0, left) &&
                                        channel_has_bits(frames, 1, right))
                                << "wide " << wide << " uniform " << uniform << " type " << type
                                << " saturation " << saturation << " threshold " << threshold
                                << " factor " << factor;
                            EXPECT_EQ(previous[0], expected_previous[0]);
                            EXPECT_EQ(previous[1], expected_previous[1]);
                        }
                    }
                }
            }
        }
    }

    // Records that do not cover the frames are declined, and nothing is touched.
    std::vector<float> frames(8, 0.5f);
    float a = 0.0f;
    float b = 0.0f;
    const std::vector<ClipCurveSettings> short_curve(3, clip_curve_settings(0.0, 0.5, 0.5));
    EXPECT_FALSE(run_adaa_stereo(short_curve, 1, frames.data(), 4, a, b));
    EXPECT_FALSE(run_curve_stereo(short_curve, 1, frames.data(), 4, a, b));
    EXPECT_FALSE(run_adaa_stereo(short_curve, 0, frames.data(), 4, a, b));
    EXPECT_EQ(frames[0], 0.5f);
}

// Short runs, which take the previous input's anti-derivative in the same packs as their own,
// against the one-channel loop: the previous input and the frames on every part of each curve,
// from one frame to one more than such a run has.
TEST(AdaaRunner, TwoLaneShortRunsAreTheOneChannelLoopBitForBit) {
    for (const bool wide : lane_widths()) {
        for (const double type : {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}) {
            const ClipCurveSettings s = clip_curve_settings(type, 0.5, 0.5);
            const float knee = 0.5f * (s.threshold_level + 1.0f);
            const std::vector<ClipCurveSettings> curve(17, s);
            const float left_values[] = {knee, 0.1f, 1.4f, -knee, 0.7f};
            const float right_values[] = {-0.2f, -knee, knee, 2.0f, -0.05f};
            for (std::size_t n = 1; n <= 17; ++n) {
                std::vector<float> left(n);
                std::vector<float> right(n);
                for (std::size_t i = 0; i < n; ++i) {
                    // The same parts of the curve again, at other points of them.
                    const float spread = 1.0f - 0.01f * static_cast<float>(i / 5);
                    left[i] = left_values[i % 5] * spread;
                    right[i] = right_values[i % 5] * spread;
                }
                std::vector<float> frames = interleave(left, right);
                float previous[2] = {-knee, 0.9f};
                float expected_previous[2] = {-knee, 0.9f};
                ASSERT_TRUE(run_adaa_stereo(curve, 1, frames.data(), n, previous[0], previous[1],
                                            {.wide = wide}));
                run_adaa(curve, 1, left.data(), n, 1, expected_previous[0]);
                run_adaa(curve, 1, right.data(), n, 1, expected_previous[1]);
                EXPECT_TRUE(channel_has_bits(frames, 0, left) && channel_has_bits(frames, 1, right))
                    << "wide " << wide << " type " << type << " frames " << n;
                EXPECT_EQ(previous[0], expected_previous[0]);
                EXPECT_EQ(previous[1], expected_previous[1]);
            }
        }
    }
}

// "Curve" with a gain no setting reaches, so that u t passes 20 and log cosh is taken as
// u t - ln 2: that branch too has the one-channel loop's bits.
TEST(AdaaRunner, TwoLaneCurveBeyondTheSettingsRange) {
    ClipCurveSettings s = clip_curve_settings(2.0 / 3.0, 1.0, 0.0);
    s.saturation_gain = 30.0f;
    const std::vector<ClipCurveSettings> curve(8, s);
    const std::size_t n = 8 * 4 - 1;
    for (const bool wide : lane_widths()) {
        std::vector<float> left = two_tones(n, 1.6, 0.1);
        std::vector<float> right = two_tones(n, 0.05, 0.7);
        std::vector<float> frames = interleave(left, right);
        float previous[2] = {0.9f, 0.001f};
        float expected_previous[2] = {0.9f, 0.001f};
        ASSERT_TRUE(
            run_adaa_stereo(curve, 4, frames.data(), n, previous[0], previous[1], {.wide = wide}));
        run_adaa(curve, 4, left.data(), n, 1, expected_previous[0]);
        run_adaa(curve, 4, right.data(), n, 1, expected_previous[1]);
        EXPECT_TRUE(channel_has_bits(frames, 0, left) && channel_has_bits(frames, 1, right))
            << "wide " << wide;
    }
}

// Settings that glide (a new record every raw sample) and change curve mid-run: each stretch
// of one curve starts from the anti-derivative under its own settings, as the one-channel
// loop does after a change. Every curve glides, in runs of odd lengths; one Soft Knee glide
// loses its knee on the way (its saturation reaches the cap). Both loops, with and without
// ADAA (on both vector widths), at factors 1, 2, 4 and 16.
TEST(AdaaRunner, TwoLaneLoopsFollowChangingSettingsAsTheOneChannelLoops) {
    struct Segment {
        std::size_t records;
        double type;
        double saturation; // at the first record
        double glide;      // added per record
        double threshold;
    };
    const Segment segments[] = {
        {19, 1.0 / 3.0, 0.3, 0.02, 0.45}, // Soft Knee with a knee
        {6, 0.0, 0.5, 0.0, 0.45},         // Hard Clip held
        {4, 2.0 / 3.0, 0.5, 0.0, 0.45},   // Curve held
        {13, 2.0 / 3.0, 0.2, 0.05, 0.45}, // Curve
        {11, 1.0, 0.3, 0.03, 0.5},        // Linear Slope
        {9, 1.0 / 3.0, 0.7, 0.03, 0.6},   // Soft Knee, the knee lost half way
        {7, 0.0, 0.1, 0.1, 0.3},          // Hard Clip
        {3, 1.0 / 3.0, 0.4, 0.01, 0.5},   // a glide too short for a pack of its own
        {12, 1.0 / 3.0, 0.5, 0.0, 0.45},  // Soft Knee held
    };
    std::vector<ClipCurveSettings> curve;
    for (const Segment& segment : segments) {
        for (std::size_t i = 0; i < segment.records; ++i) {
            curve.push_back(clip_curve_settings(
                segment.type, segment.saturation + segment.glide * static_cast<double>(i),
                segment.threshold));
        }
    }
    const std::size_t records = curve.size();
    for (const int lanes : {0, 1, 2}) { // without ADAA, with on 128 and on 256 bits
        const bool adaa = lanes != 0;
        const bool wide = lanes == 2;
        if (wide && !wide_curve_lanes_supported()) {
            continue;
        }
        for (const std::uint32_t factor : {1u, 2u, 4u, 16u}) {
            const std::size_t n = records * factor - factor / 2; // the last record only in part
            std::vector<float> left = two_tones(n, 1.5, 0.2);
            std::vector<float> right = two_tones(n, 0.9, 1.7);
            left[factor] = left[factor - 1] + 1e-7f; // near-equal pairs
            right[31 * factor] = right[31 * factor - 1];
            std::vector<float> frames = interleave(left, right);
            float previous[2] = {0.1f, -0.4f};
            float expected_previous[2] = {0.1f, -0.4f};
            const auto one = adaa ? run_adaa : run_curve;
            ASSERT_TRUE(
                adaa ? run_adaa_stereo(curve, factor, frames.data(), n, previous[0], previous[1],
                                       {.wide = wide})
                     : run_curve_stereo(curve, factor, frames.data(), n, previous[0], previous[1]));
            one(curve, factor, left.data(), n, 1, expected_previous[0]);
            one(curve, factor, right.data(), n, 1, expected_previous[1]);
            for (std::size_t j = 0; j < n; ++j) {
                ASSERT_EQ(std::memcmp(&frames[2 * j], &left[j], sizeof(float)), 0)
                    << "lanes " << lanes << " factor " << factor << " frame " << j;
                ASSERT_EQ(std::memcmp(&frames[2 * j + 1], &right[j], sizeof(float)), 0)
                    << "lanes " << lanes << " factor " << factor << " frame " << j;
            }
            EXPECT_EQ(previous[0], expected_previous[0]);
            EXPECT_EQ(previous[1], expected_previous[1]);
        }
    }
}

// The two-lane Hard Clip, Soft Knee and Linear Slope curves without ADAA against run_curve
// per channel, bit for bit, with the joins, both zeros, infinities and NaN among the samples,
// and a tail of frames that is not a multiple of the lanes' four.
TEST(AdaaRunner, TwoLaneCurveIsTheOneChannelLoopBitForBit) {
    for (const double type : {0.0, 1.0 / 3.0, 1.0}) {
        for (const double saturation : {0.0, 0.5, 0.9, 1.0}) {
            for (const double threshold : {0.0, 0.5, 0.8}) {
                const ClipCurveSettings s = clip_curve_settings(type, saturation, threshold);
                const std::vector<ClipCurveSettings> curve(40, s);
                const std::size_t n = 4 * 40 - 3;
                std::vector<float> left = two_tones(n, 1.6, saturation);
                std::vector<float> right = two_tones(n, 0.8, threshold);
                left[0] = s.threshold_level;
                left[1] = 1.0f;
                right[1] = -0.0f;
                right[2] = std::numeric_limits<float>::quiet_NaN();
                left[4] = -std::numeric_limits<float>::infinity();
                std::vector<float> frames = interleave(left, right);
                float previous[2] = {0.0f, 0.0f};
                float expected_previous[2] = {0.0f, 0.0f};
                ASSERT_TRUE(run_curve_stereo(curve, 4, frames.data(), n, previous[0], previous[1]));
                run_curve(curve, 4, left.data(), n, 1, expected_previous[0]);
                run_curve(curve, 4, right.data(), n, 1, expected_previous[1]);
                for (std::size_t j = 0; j < n; ++j) {
                    ASSERT_EQ(std::memcmp(&frames[2 * j], &left[j], sizeof(float)), 0) << j;
                    ASSERT_EQ(std::memcmp(&frames[2 * j + 1], &right[j], sizeof(float)), 0) << j;
                }
                EXPECT_EQ(previous[0], expected_previous[0]);
                EXPECT_EQ(previous[1], expected_previous[1]);
            }
        }
    }
}

struct StereoRun {
    std::vector<float> left;
    std::vector<float> right;
};

// Both channels through `os` in blocks cycling through `blocks`, with gliding curve settings
// of `type`, as the processor drives the wet path (or the dry one when `clip` is false).
StereoRun run_stereo(Oversampler& os, const StereoRun& input, std::span<const std::size_t> blocks,
                     double type, bool adaa, bool clip) {
    StereoRun out{std::vector<float>(input.left.size()), std::vector<float>(input.left.size())};
    std::vector<ClipCurveSettings> curve(input.left.size());
    for (std::size_t n = 0; n < curve.size(); ++n) {
        curve[n] =
            clip_curve_settings(type, 0.5 + 0.4 * std::sin(static_cast<double>(n) * 0.01), 0.45);
    }
    std::size_t start = 0;
    for (std::size_t b = 0; start < input.left.size(); ++b) {
        const std::size_t n = std::min(blocks[b % blocks.size()], input.left.size() - start);
        EXPECT_TRUE(os.update_oversampling_ramp(n, os.requested_factor(),
                                                os.requested_filter_order(), adaa));
        OversampleOptions options{clip, os.active_adaa(),
                                  clip ? std::span(curve).subspan(start, n)
                                       : std::span<const ClipCurveSettings>{}};
        EXPECT_TRUE(os.oversample_clip_stereo(
            {std::span(input.left).subspan(start, n), std::span(input.right).subspan(start, n)},
            {std::span(out.left).subspan(start, n), std::span(out.right).subspan(start, n)},
            options));
        start += n;
    }
    return out;
}

// Every curve, factor, order and ADAA setting: the vector path equals the reference path,
// bit for bit for the curves without maths functions (Hard Clip, and the dry path) and
// within the curve's bound, carried through the filters, for the others.
TEST(OversamplerFastPath, EqualsTheReferenceOverEveryCurveFactorAndOrder) {
    const StereoRun input{two_tones(700, 1.4, 0.0), two_tones(700, 1.1, 1.0)};
    constexpr std::size_t blocks[] = {300, 1, 129, 64, 17};
    for (const std::uint32_t factor : all_factors) {
        for (const std::uint32_t order : oversampling_filter_orders) {
            for (const bool adaa : {false, true}) {
                for (int type = 0; type <= 4; ++type) {
                    const bool clip = type < 4; // 4: the dry path
                    Oversampler fast(300, 48000.0, factor, order, adaa);
                    Oversampler reference(300, 48000.0, factor, order, adaa);
                    reference.set_reference_path(true);
                    const StereoRun a = run_stereo(fast, input, blocks, type / 3.0, adaa, clip);
                    const StereoRun b =
                        run_stereo(reference, input, blocks, type / 3.0, adaa, clip);
                    const bool exact = type == 0 || !clip;
                    for (const auto& [x, y] : {std::pair{&a.left, &b.left}, {&a.right, &b.right}}) {
                        if (exact) {
                            EXPECT_TRUE(same_bits(*x, *y))
                                << "factor " << factor << " order " << order << " adaa " << adaa
                                << " type " << type;
                        } else {
                            EXPECT_LE(max_difference(*x, *y), 2e-6f)
                                << "factor " << factor << " order " << order << " adaa " << adaa
                                << " type " << type;
                        }
                    }
                }
            }
        }
    }
}

// One long sub-block runs in chunks inside; it gives what single-frame blocks (never split)
// give, bit for bit, and the work buffers stay small whatever max_frames.
TEST(OversamplerFastPath, ChunkedSubBlocksEqualUnsplitProcessing) {
    constexpr std::size_t length = 1000; // not a multiple of the chunk
    const StereoRun input{two_tones(length, 1.2, 0.3), two_tones(length, 0.9, 2.0)};
    for (const bool reference_path : {false, true}) {
        for (const std::uint32_t factor : {2u, 16u, 256u}) {
            Oversampler whole(length, 48000.0, factor, 8, true);
            Oversampler single(length, 48000.0, factor, 8, true);
            whole.set_reference_path(reference_path);
            single.set_reference_path(reference_path);
            constexpr std::size_t one_block[] = {length};
            constexpr std::size_t one_frame[] = {1};
            const StereoRun a = run_stereo(whole, input, one_block, 1.0 / 3.0, true, true);
            const StereoRun b = run_stereo(single, input, one_frame, 1.0 / 3.0, true, true);
            EXPECT_TRUE(same_bits(a.left, b.left)) << "factor " << factor;
            EXPECT_TRUE(same_bits(a.right, b.right)) << "factor " << factor;
        }
    }
    const Oversampler large(4096, 48000.0, 16, 8, false);
    EXPECT_LE(large.work_bytes(), 600u * 1024u);
}

// A NaN in the middle of a chunked sub-block carries on to its end, as an unsplit pass
// would, and the channel starts the next sub-block from clean filters.
TEST(OversamplerFastPath, NonFiniteSampleClearsOnlyItsChannelAfterTheSubBlock) {
    Oversampler os(400, 48000.0, 4, 8, false);
    StereoRun input{two_tones(400, 0.5, 0.0), two_tones(400, 0.5, 1.0)};
    input.left[10] = std::numeric_limits<float>::quiet_NaN();
    constexpr std::size_t one_block[] = {400};
    const StereoRun first = run_stereo(os, input, one_block, 0.0, false, true);
    EXPECT_TRUE(std::isnan(first.left[399]));
    EXPECT_TRUE(std::isfinite(first.right[399]));
    input.left[10] = 0.0f;
    const StereoRun second = run_stereo(os, input, one_block, 0.0, false, true);
    EXPECT_TRUE(std::isfinite(second.left[399]));
}

template <class Sample>
std::vector<std::vector<Sample>> run_processor(bool reference, int type, std::uint32_t mode,
                                               bool adaa) {
    using Harness = testing_support::ClipProcessorHarness<Sample>;
    typename Harness::Options options;
    options.max_frames = 500;
    options.oversampling_mode = mode;
    options.adaa = adaa;
    Harness harness(options);
    harness.block->curve_type.store(type / 3.0);
    harness.block->input_gain.store(0.375);
    harness.block->dry_wet.store(0.6);
    harness.processor->set_reference_path(reference);
    std::vector<std::vector<Sample>> out(2);
    constexpr std::size_t blocks[] = {500, 37, 256};
    for (std::size_t b = 0; b < 6; ++b) {
        const std::size_t n = blocks[b % 3];
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                harness.input[c][i] =
                    static_cast<Sample>(0.8 * std::sin(0.05 * static_cast<double>(b * 1000 + i) +
                                                       static_cast<double>(c)));
            }
        }
        if (b == 2) {
            harness.push_param(10, static_cast<std::uint32_t>(ParamId::saturation), 0.9);
        }
        EXPECT_TRUE(harness.run(n));
        for (std::size_t c = 0; c < 2; ++c) {
            out[c].insert(out[c].end(), harness.output[c].begin(),
                          harness.output[c].begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    return out;
}

TEST(ClipProcessorFastPath, EqualsTheReferencePath) {
    for (const std::uint32_t mode : {0u, 1u, 2u}) {
        for (const bool adaa : {false, true}) {
            for (int type = 0; type < 4; ++type) {
                const auto fast = run_processor<double>(false, type, mode, adaa);
                const auto reference = run_processor<double>(true, type, mode, adaa);
                for (std::size_t c = 0; c < 2; ++c) {
                    double worst = 0.0;
                    for (std::size_t i = 0; i < fast[c].size(); ++i) {
                        worst = std::max(worst, std::fabs(fast[c][i] - reference[c][i]));
                    }
                    if (type == 0) {
                        EXPECT_EQ(worst, 0.0) << "mode " << mode << " adaa " << adaa;
                    } else {
                        EXPECT_LE(worst, 4e-6)
                            << "mode " << mode << " adaa " << adaa << " type " << type;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace quorvane
