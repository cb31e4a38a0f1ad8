/*
 * Feeds known signals through the oversampler and compares samples, gains and state, often bit for
 * bit. For each block the ramp update comes first: it takes the request, advances the fade and
 * sets the gains for the block, and then the channels are processed one at a time. A change of
 * factor, order or ADAA fades the old path out, switches with cleared filters and fades the new
 * path in. Several tests use a second, fresh instance as the reference for what the output should
 * be after a switch.
 */
#include "quorvane_core_device/oversampler.hpp"

#include "test_support/allocation_counter.hpp"
#include "vartel_utils/mutex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace quorvane {
namespace {

constexpr double pi = std::numbers::pi;
constexpr std::uint32_t all_factors[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

// The angle is computed in double and only the result is rounded to float, so long signals do not
// drift away from the formula that the tests compare with.
std::vector<float> sine(std::size_t length, double cycles_per_sample, double amplitude,
                        double phase = 0.0) {
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n) {
        x[n] = static_cast<float>(
            amplitude * std::sin(2 * pi * cycles_per_sample * static_cast<double>(n) + phase));
    }
    return x;
}

// Settings that glide per sample, so that the per-sample indexing is exercised.
std::vector<ClipCurveSettings> gliding_settings(std::size_t length) {
    std::vector<ClipCurveSettings> s(length);
    for (std::size_t n = 0; n < length; ++n) {
        // Saturation swings between 0.1 and 0.9 with a period of about 2094 samples, so
        // neighbouring samples get slightly different curves.
        const double saturation = 0.5 + 0.4 * std::sin(static_cast<double>(n) * 0.003);
        s[n] = clip_curve_settings(1.0 / 3.0, saturation, 0.5);
    }
    return s;
}

// A schedule is a list of these sorted by starting sample. It must not be empty, and its first
// entry is used from the beginning whatever its starting sample.
struct Request {
    std::uint64_t from; // first sample at which the request is made
    std::uint32_t factor;
    std::uint32_t order;
    bool adaa;
};

struct Streams {
    std::vector<float> left;
    std::vector<float> right;
};

// Feeds both channels through `os` in blocks of `block` samples, asking at each block for the
// latest request that has started.
Streams run(Oversampler& os, const Streams& input, std::size_t block,
            std::span<const Request> schedule, bool clip,
            std::span<const ClipCurveSettings> settings = {}) {
    Streams output{std::vector<float>(input.left.size()), std::vector<float>(input.left.size())};
    for (std::size_t start = 0; start < input.left.size(); start += block) {
        // The last block may be shorter than the others when the length is not a multiple of the
        // block size.
        const std::size_t n = std::min(block, input.left.size() - start);
        const Request* request = &schedule[0];
        for (const Request& r : schedule) {
            // The last entry that has started wins. Only the block's first sample is looked at, so
            // a request that starts inside a block takes effect with the next one.
            if (r.from <= start) {
                request = &r;
            }
        }
        // Called once per block, ahead of both channels, because it advances the fade; a call per
        // channel would run the fade at double speed. EXPECT is used because ASSERT cannot return
        // from a function that gives back a value.
        EXPECT_TRUE(os.update_oversampling_ramp(n, request->factor, request->order, request->adaa));
        // The active ADAA flag is read after the update, since the update may just have switched
        // it.
        const OversampleOptions options{clip, os.active_adaa(),
                                        clip ? settings.subspan(start, n) : settings};
        EXPECT_TRUE(os.oversample_clip_channel(0, std::span(input.left).subspan(start, n),
                                               std::span(output.left).subspan(start, n), options));
        EXPECT_TRUE(os.oversample_clip_channel(1, std::span(input.right).subspan(start, n),
                                               std::span(output.right).subspan(start, n), options));
    }
    return output;
}

bool bit_identical(const std::vector<float>& a, const std::vector<float>& b) {
    // Stricter than comparing floats: 0.0 and -0.0 count as different, while NaNs with the same
    // bits count as equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Oversampler, SinePassesAtTheDocumentedDelay) {
    constexpr double f = 0.005; // 240 Hz at 48 kHz
    constexpr std::size_t length = 4096;
    // The channels differ in phase by one radian, so swapped or mixed channels would not pass the
    // comparison with the formula.
    const Streams input{sine(length, f, 0.5), sine(length, f, 0.5, 1.0)};
    const std::vector<ClipCurveSettings> hard(length, clip_curve_settings(0.0, 0.0, 1.0));
    for (const std::uint32_t order : oversampling_filter_orders) {
        for (const std::uint32_t factor : all_factors) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " order " << order);
            const Request request{0, factor, order, false};
            Oversampler dry(512, 48000.0, factor, order, false);
            const Streams out = run(dry, input, 512, {&request, 1}, false);
            const double delay = oversampler_delay(factor, order);
            EXPECT_DOUBLE_EQ(dry.delay(), delay);
            if (factor == 1) {
                // Factor 1 must add no delay and hand the input through bit for bit.
                EXPECT_EQ(delay, 0.0);
                EXPECT_TRUE(bit_identical(out.left, input.left));
            }
            double worst = 0.0;
            // The first 1024 samples are left out, so that the filters can settle before the
            // output is compared with an ideal delayed sine.
            for (std::size_t n = 1024; n < length; ++n) {
                const double t = static_cast<double>(n) - delay;
                worst = std::max(worst, std::fabs(out.left[n] - 0.5 * std::sin(2 * pi * f * t)));
                worst =
                    std::max(worst, std::fabs(out.right[n] - 0.5 * std::sin(2 * pi * f * t + 1.0)));
            }
            // Half a sample off would be about 8e-3 here.
            EXPECT_LT(worst, 2e-5);

            // A clip that leaves the signal alone makes the wet path the dry path exactly.
            Oversampler wet(512, 48000.0, factor, order, false);
            const Streams clipped = run(wet, input, 512, {&request, 1}, true, hard);
            EXPECT_TRUE(bit_identical(clipped.left, out.left));
        }
    }
}

TEST(Oversampler, FadeLengthFollowsTheSampleRate) {
    struct Case {
        double rate;
        std::uint64_t length;
    };
    // A fade lasts one hundredth of a second: 48000 gives 480 samples and 44100 gives 441. A rate
    // of 50 would give half a sample, so the length is held at 1 or more, and zero, negative and
    // NaN rates end up there too.
    const Case cases[] = {{48000.0, 480}, {44100.0, 441},
                          {100.0, 1},     {0.0, 1},
                          {-48000.0, 1},  {std::numeric_limits<double>::quiet_NaN(), 1},
                          {50.0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Oversampler(4, c.rate, 4, 8, false).fade_length(), c.length) << c.rate;
    }
}

TEST(Oversampler, UnacceptedFactorAndOrderAreReplaced) {
    struct Case {
        std::uint32_t factor;
        std::uint32_t order;
        std::uint32_t active_factor;
        std::uint32_t active_order;
    };
    // Factor and order are judged separately: 6 with 10 becomes 4 with 10, because only the factor
    // is unknown. The replacements are 4 and 8, both in the constructor and in the update.
    const Case cases[] = {{3, 7, 4, 8},       {0, 0, 4, 8}, {512, 14, 4, 8},
                          {256, 12, 256, 12}, {1, 6, 1, 6}, {6, 10, 4, 10}};
    for (const Case& c : cases) {
        const Oversampler built(16, 48000.0, c.factor, c.order, false);
        EXPECT_EQ(built.active_factor(), c.active_factor);
        EXPECT_EQ(built.active_filter_order(), c.active_order);

        // It starts at factor 2 and order 6, which none of the cases resolves to, so each update
        // has to perform a real switch. With one-sample fades that switch completes within the
        // four samples.
        Oversampler updated(16, 100.0, 2, 6, false); // 1-sample fades
        ASSERT_TRUE(updated.update_oversampling_ramp(4, c.factor, c.order, false));
        // The request is stored after the replacement, so the getter never shows the raw value
        // that was passed in.
        EXPECT_EQ(updated.requested_factor(), c.active_factor);
        EXPECT_EQ(updated.requested_filter_order(), c.active_order);
        EXPECT_EQ(updated.active_factor(), c.active_factor);
        EXPECT_EQ(updated.active_filter_order(), c.active_order);
    }
}

// A change from factor 4 to 16 at 48 kHz, seen at the start of the stream.
TEST(Oversampler, FadeGainsFallThenRiseAroundTheSwitch) {
    // Sample 0 still has gain 1 and sample 479 has 1/480. The new path starts at sample 480 with
    // gain 0 and reaches 1 at sample 960, so silence falls on the first new sample, not on the
    // last old one.
    const auto expected_gain = [](std::size_t n) {
        constexpr double length = 480.0;
        if (n < 480) {
            return static_cast<float>((480.0 - static_cast<double>(n)) / length);
        }
        if (n < 960) {
            return static_cast<float>((static_cast<double>(n) - 480.0) / length);
        }
        return 1.0f;
    };
    // The switch falls inside a block for all three sizes: with 7, for example, it lies in the
    // block of samples 476 to 482.
    for (const std::size_t block : {std::size_t{512}, std::size_t{64}, std::size_t{7}}) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        Oversampler os(512, 48000.0, 4, 8, false);
        for (std::size_t start = 0; start < 1200; start += block) {
            ASSERT_TRUE(os.update_oversampling_ramp(block, 16, 8, false));
            const std::span<const float> gains = os.ramp_gains();
            ASSERT_EQ(gains.size(), block);
            for (std::size_t i = 0; i < block; ++i) {
                ASSERT_EQ(gains[i], expected_gain(start + i)) << "sample " << start + i;
            }
            // The new factor is in force from the sub-block that holds the switch sample 479.
            EXPECT_EQ(os.active_factor(), start + block > 479 ? 16u : 4u);
        }
        EXPECT_EQ(os.fade_state(), FadeState::idle);
    }

    // With 64-sample blocks the switch falls in the eighth block, whose first gain is 32/480.
    Oversampler os(64, 48000.0, 4, 8, false);
    // Seven blocks cover samples 0 to 447. The eighth starts at 448, where 480 - 448 = 32 samples
    // of the fade-out are left; it then spends its other 32 samples on the fade-in.
    for (int b = 0; b < 7; ++b) {
        ASSERT_TRUE(os.update_oversampling_ramp(64, 16, 8, false));
        EXPECT_EQ(os.active_factor(), 4u);
    }
    ASSERT_TRUE(os.update_oversampling_ramp(64, 16, 8, false));
    EXPECT_EQ(os.active_factor(), 16u);
    EXPECT_EQ(os.ramp_gains()[0], static_cast<float>(32.0 / 480.0));
    EXPECT_EQ(os.fade_state(), FadeState::fading_in);
    EXPECT_EQ(os.fade_remaining(), 480u - 32u);
}

TEST(Oversampler, OneSampleFadeSwitchesAtOnce) {
    Oversampler os(8, 100.0, 4, 8, false);
    ASSERT_TRUE(os.update_oversampling_ramp(4, 2, 8, false));
    const std::vector<float> gains(os.ramp_gains().begin(), os.ramp_gains().end());
    // With a length of 1 the fade-out is a single sample at gain 1/1, the fade-in a single sample
    // at 0/1, and from then on the gain is 1.
    EXPECT_EQ(gains, (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(os.active_factor(), 2u);
    EXPECT_EQ(os.fade_state(), FadeState::idle);
}

TEST(Oversampler, RequestsDuringAFadeAreNotLost) {
    // A request made while fading in is recorded and heard after a second full fade.
    Oversampler os(48, 48000.0, 4, 8, false);
    std::size_t start = 0;
    // Fifteen blocks of 48 make 720 samples: the full fade-out of 480 and half of the fade-in.
    for (; start < 720; start += 48) {
        ASSERT_TRUE(os.update_oversampling_ramp(48, 16, 8, false));
    }
    EXPECT_EQ(os.fade_state(), FadeState::fading_in);
    for (; start < 960; start += 48) {
        ASSERT_TRUE(os.update_oversampling_ramp(48, 2, 10, false));
        // The running fade-in is not interrupted. The new request is only remembered, and the old
        // target stays active until the fade ends at sample 960.
        EXPECT_EQ(os.active_factor(), 16u);
    }
    EXPECT_EQ(os.requested_factor(), 2u);
    EXPECT_EQ(os.fade_state(), FadeState::idle);
    ASSERT_TRUE(os.update_oversampling_ramp(48, 2, 10, false));
    EXPECT_EQ(os.fade_state(), FadeState::fading_out);
    EXPECT_EQ(os.ramp_gains()[0], 1.0f);
    // The second fade begins with this block, so its last sample is 47 steps down: (480 - 47) /
    // 480.
    EXPECT_EQ(os.ramp_gains()[47], static_cast<float>(433.0 / 480.0));
    // From sample 960 to 1440 is exactly one fade-out, so the last block holds the switch.
    for (start += 48; start < 1440; start += 48) {
        ASSERT_TRUE(os.update_oversampling_ramp(48, 2, 10, false));
    }
    EXPECT_EQ(os.active_factor(), 2u);
    EXPECT_EQ(os.active_filter_order(), 10u);

    // While fading out the latest request wins at the switch.
    Oversampler latest(16, 48000.0, 4, 8, false);
    ASSERT_TRUE(latest.update_oversampling_ramp(16, 16, 8, false));
    ASSERT_TRUE(latest.update_oversampling_ramp(16, 32, 12, true));
    // The length of the fade-out does not matter here; the loop just runs until the switch has
    // happened. Factor 16, the request that began the fade, must never become active.
    while (latest.fade_state() == FadeState::fading_out) {
        ASSERT_TRUE(latest.update_oversampling_ramp(16, 32, 12, true));
    }
    EXPECT_EQ(latest.active_factor(), 32u);
    EXPECT_EQ(latest.active_filter_order(), 12u);
    EXPECT_TRUE(latest.active_adaa());
}

// A request that returns to the active settings while fading out still completes the fade,
// and the path restarts from cleared filters: from the switch on it sounds exactly like a
// fresh instance under the fade-in gains.
TEST(Oversampler, SwitchBackStillClearsTheFilters) {
    constexpr std::size_t block = 64;
    constexpr std::size_t length = 2048;
    const Streams input{sine(length, 0.01, 0.7), sine(length, 0.013, 0.7)};
    const std::vector<ClipCurveSettings> settings = gliding_settings(length);
    // The second request starts the fade and the third takes it back 128 samples later, when the
    // fade-out is still running.
    const Request schedule[] = {{0, 4, 8, true}, {128, 16, 8, true}, {256, 4, 8, true}};
    Oversampler os(block, 48000.0, 4, 8, true);
    const Streams out = run(os, input, block, schedule, true, settings);
    EXPECT_EQ(os.active_factor(), 4u);

    // Fade-out from sample 128 over 480 samples: the switch follows sample 607.
    constexpr std::size_t switch_at = 128 + 480;
    // Sample 608 lies in the middle of a 64-sample block, so the cleared path has to start inside
    // a block. The fresh instance gets the same samples from its own sample 0, together with the
    // matching part of the curve settings.
    const Streams tail{std::vector<float>(input.left.begin() + switch_at, input.left.end()),
                       std::vector<float>(input.right.begin() + switch_at, input.right.end())};
    const std::vector<ClipCurveSettings> tail_settings(settings.begin() + switch_at,
                                                       settings.end());
    Oversampler fresh(block, 48000.0, 4, 8, true);
    const Request steady{0, 4, 8, true};
    const Streams fresh_out = run(fresh, tail, block, {&steady, 1}, true, tail_settings);
    for (std::size_t i = 0; i < tail.left.size(); ++i) {
        const float gain = i < 480 ? static_cast<float>(static_cast<double>(i) / 480.0) : 1.0f;
        // Exact equality is possible because the gain is applied to the finished float output. Any
        // remainder left in the filters would show in the low bits.
        ASSERT_EQ(out.left[switch_at + i], fresh_out.left[i] * gain) << "sample " << i;
        ASSERT_EQ(out.right[switch_at + i], fresh_out.right[i] * gain) << "sample " << i;
    }
}

// The fade must carry the old path all the way down even when the switch falls inside a
// large block: the output never moves faster than the steady signal does.
TEST(Oversampler, SwitchInsideALargeBlockDoesNotClick) {
    constexpr std::size_t block = 4096;
    const Streams input{sine(3 * block, 1000.0 / 48000.0, 0.9),
                        sine(3 * block, 1000.0 / 48000.0, 0.9, 2.0)};
    const std::vector<ClipCurveSettings> settings = gliding_settings(3 * block);
    // The three changes cover a higher factor, factor 1, and a new order together with ADAA
    // switched off. Each begins with the second block, whose 4096 samples hold both 480-sample
    // fades completely.
    for (const Request change :
         {Request{block, 16, 8, true}, Request{block, 1, 8, true}, Request{block, 4, 12, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "to factor " << change.factor << " order " << change.order);
        const Request schedule[] = {{0, 4, 8, true}, change};
        Oversampler os(block, 48000.0, 4, 8, true);
        const Streams out = run(os, input, block, schedule, true, settings);
        for (const auto* channel : {&out.left, &out.right}) {
            // Steady running on the old settings (first block) and on the new (third).
            double steady_step = 0.0;
            // Only the second halves of the first and third blocks are measured, samples 2048 to
            // 4095 and 10240 to 12287, well away from the start and from the fades.
            for (const std::size_t from : {block / 2, 5 * block / 2}) {
                for (std::size_t n = from; n < from + block / 2; ++n) {
                    steady_step =
                        std::max(steady_step, std::fabs(double((*channel)[n]) - (*channel)[n - 1]));
                }
            }
            double switch_step = 0.0;
            // At the first index the step reaches back to the last sample of the block before, so
            // the joint between the two blocks is checked as well.
            for (std::size_t n = block; n < 2 * block; ++n) {
                switch_step =
                    std::max(switch_step, std::fabs(double((*channel)[n]) - (*channel)[n - 1]));
            }
            // Guards against an empty success: a silent output would have no steps at all and
            // would pass the next check.
            EXPECT_GT(steady_step, 0.05);
            EXPECT_LE(switch_step, steady_step * 1.01);
        }
    }
}

// Same input, same requests, any block size: the same bits, switches included.
TEST(Oversampler, OutputDoesNotDependOnTheBlockSize) {
    // Requests are noticed only at block starts, so they must fall on a common boundary of all the
    // block sizes. Otherwise the fades would begin at different samples and the outputs would
    // rightly differ.
    constexpr std::size_t length = 3584 * 3; // 3584 is a multiple of 7 and 512
    const Streams input{sine(length, 0.021, 1.4), sine(length, 0.0037, 0.8)};
    const std::vector<ClipCurveSettings> settings = gliding_settings(length);
    const Request schedule[] = {{0, 8, 10, true}, {3584, 16, 6, false}, {7168, 2, 6, true}};
    for (const bool clip : {true, false}) {
        Oversampler reference_os(512, 44100.0, 8, 10, true);
        const Streams reference = run(reference_os, input, 512, schedule, clip, settings);
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}}) {
            Oversampler os(512, 44100.0, 8, 10, true);
            const Streams out = run(os, input, block, schedule, clip, settings);
            EXPECT_TRUE(bit_identical(out.left, reference.left)) << "block " << block;
            EXPECT_TRUE(bit_identical(out.right, reference.right)) << "block " << block;
        }
    }
}

// At the raised rate each base-rate sample's settings cover `factor` consecutive samples.
TEST(Oversampler, ClipAtTheRaisedRateUsesEachSamplesSettings) {
    const ClipCurveSettings settings[] = {clip_curve_settings(0.0, 0.5, 0.5),
                                          clip_curve_settings(1.0 / 3.0, 0.5, 0.5)};
    const float hard = clip_sample(settings[0], 0.5f);
    const float knee = clip_sample(settings[1], 0.5f);
    // If both curves gave the same value at 0.5, the comparison below could not tell which
    // settings were used for which sample.
    ASSERT_NE(hard, knee);
    for (const bool adaa : {false, true}) {
        // Two base-rate samples at factor 4 make eight raised-rate samples: the first four belong
        // to the first settings and the last four to the second.
        std::vector<float> samples(8, 0.5f);
        float previous = 0.5f; // a steady input, so ADAA gives the curve itself
        Oversampler::clip_oversampled(samples, settings, adaa, 4, previous);
        EXPECT_EQ(samples, (std::vector<float>{hard, hard, hard, hard, knee, knee, knee, knee}));
        EXPECT_EQ(previous, 0.5f);
    }
}

TEST(Oversampler, FactorOneWithoutClipAppliesOnlyTheGain) {
    Oversampler os(256, 48000.0, 1, 8, false);
    ASSERT_TRUE(os.update_oversampling_ramp(256, 1, 8, true)); // an ADAA change fades too
    ASSERT_EQ(os.fade_state(), FadeState::fading_out);
    const std::vector<float> x = sine(256, 0.05, 0.9);
    std::vector<float> y(256);
    ASSERT_TRUE(os.oversample_clip_channel(1, x, y, {}));
    // The 256 samples lie wholly within the 480-sample fade-out, so the gains fall from 1 to
    // 225/480 and no switch takes place.
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(y[i], x[i] * os.ramp_gains()[i]);
    }
}

TEST(Oversampler, RefusedCallsChangeNothing) {
    Oversampler os(32, 48000.0, 4, 8, false);
    ASSERT_TRUE(os.update_oversampling_ramp(32, 16, 8, false));
    const std::uint64_t remaining = os.fade_remaining();

    // All three requested values differ from the current ones, so a refused call that had stored
    // any of them would be noticed below.
    const auto too_long = os.update_oversampling_ramp(33, 2, 12, true);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "oversampling block exceeds the preallocated maximum size");
    EXPECT_EQ(os.fade_remaining(), remaining);
    EXPECT_EQ(os.fade_state(), FadeState::fading_out);
    EXPECT_EQ(os.requested_factor(), 16u);
    EXPECT_EQ(os.requested_filter_order(), 8u);
    EXPECT_FALSE(os.requested_adaa());

    // The buffers are longer than the limit of 32, so the 33-sample case still refers to real
    // memory. The -7 in the output marks samples that have not been written.
    std::vector<float> in(40, 0.5f);
    std::vector<float> out(40, -7.0f);
    const std::vector<ClipCurveSettings> settings(10);
    struct Case {
        std::size_t channel;
        std::size_t samples;
        bool clip;
        std::string_view error;
    };
    // Valid channels are 0 and 1. The last case asks for clipping of 11 samples with 10 settings,
    // one too few.
    const Case cases[] = {
        {2, 8, false, "unsupported channel count"},
        {0, 33, false, "oversampling block exceeds the preallocated maximum size"},
        {1, 11, true, "clip curve settings are shorter than the audio block"},
    };
    for (const Case& c : cases) {
        const auto result =
            os.oversample_clip_channel(c.channel, std::span(in).first(c.samples),
                                       std::span(out).first(c.samples), {c.clip, false, settings});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(out[0], -7.0f);
    }
    // An empty block is valid even with clipping on and no settings, since zero samples need zero
    // settings.
    EXPECT_TRUE(os.oversample_clip_channel(0, std::span(in).first(0), std::span(out).first(0),
                                           {true, false, {}}));
}

// A channel left out of the sub-block that switched starts the new settings from silence.
TEST(Oversampler, ChannelLeftOutOfTheSwitchIsClearedToo) {
    const std::vector<float> x = sine(64, 0.02, 0.8);
    std::vector<float> y(64);
    std::vector<float> fresh_y(64);
    Oversampler os(64, 100.0, 4, 8, false); // 1-sample fades
    ASSERT_TRUE(os.update_oversampling_ramp(64, 4, 8, false));
    // This fills channel 1's filters at factor 4. If the next update's switch cleared only the
    // channel that is processed in that block, this history would leak into the factor 2 output.
    ASSERT_TRUE(os.oversample_clip_channel(1, x, y, {}));
    ASSERT_TRUE(os.update_oversampling_ramp(64, 2, 8, false)); // switches after sample 0
    ASSERT_TRUE(os.oversample_clip_channel(0, x, y, {}));
    ASSERT_TRUE(os.update_oversampling_ramp(64, 2, 8, false));
    ASSERT_TRUE(os.oversample_clip_channel(1, x, y, {}));

    // No fade runs in this instance, as the request equals what it was built with, and the other
    // one has finished its short fades. Both outputs therefore have a gain of 1.
    Oversampler fresh(64, 48000.0, 2, 8, false);
    ASSERT_TRUE(fresh.update_oversampling_ramp(64, 2, 8, false));
    ASSERT_TRUE(fresh.oversample_clip_channel(1, x, fresh_y, {}));
    EXPECT_TRUE(bit_identical(y, fresh_y));
}

// One bad sample from the host must not silence the channel for good.
TEST(Oversampler, ChannelRecoversFromANonFiniteSample) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (const std::uint32_t factor : {2u, 16u}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " sample " << bad);
            Oversampler os(64, 48000.0, factor, 8, true);
            const std::vector<ClipCurveSettings> settings(64, clip_curve_settings(0.5, 0.5, 0.5));
            std::vector<float> x = sine(64, 0.02, 0.8);
            std::vector<float> y(64);
            x[10] = bad;
            ASSERT_TRUE(os.update_oversampling_ramp(64, factor, 8, true));
            ASSERT_TRUE(os.oversample_clip_channel(0, x, y, {true, true, settings}));
            // The bad sample is expected to spoil the rest of its own block, here still seen 53
            // samples later. Recovery is required from the next block on.
            EXPECT_FALSE(std::isfinite(y[63]));
            x[10] = 0.0f;
            // The first clean block shows that nothing bad was carried over, the second that the
            // channel stays usable.
            for (int block = 0; block < 2; ++block) {
                ASSERT_TRUE(os.update_oversampling_ramp(64, factor, 8, true));
                ASSERT_TRUE(os.oversample_clip_channel(0, x, y, {true, true, settings}));
                for (const float v : y) {
                    ASSERT_TRUE(std::isfinite(v));
                }
            }
        }
    }
}

TEST(Oversampler, ProcessingAllocatesAndLocksNothing) {
    constexpr std::size_t block = 128;
    const std::vector<float> x = sine(block, 0.03, 1.2);
    const std::vector<ClipCurveSettings> settings = gliding_settings(block);
    std::vector<float> y(block);
    Oversampler os(block, 48000.0, 1, 6, true);
    const std::uint64_t locks_before = vartel::lock_acquisitions_on_this_thread();
    // Opened only after the vectors and the oversampler exist, so their own memory is not counted
    // and everything in the loops below is.
    test_support::AllocationScope scope;
    for (const std::uint32_t order : oversampling_filter_orders) {
        for (const std::uint32_t factor : all_factors) {
            // Twelve blocks are 1536 samples, more than the 960 that a fade out and in takes. ADAA
            // is requested in alternate blocks, so new fades keep starting while the measurement
            // runs.
            for (int b = 0; b < 12; ++b) { // long enough to finish a fade of 480 samples
                ASSERT_TRUE(os.update_oversampling_ramp(block, factor, order, b % 2 == 0));
                for (std::size_t c = 0; c < 2; ++c) {
                    ASSERT_TRUE(
                        os.oversample_clip_channel(c, x, y, {true, os.active_adaa(), settings}));
                }
            }
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.deallocations(), 0u);
    EXPECT_EQ(vartel::lock_acquisitions_on_this_thread(), locks_before);
}

} // namespace
} // namespace quorvane
