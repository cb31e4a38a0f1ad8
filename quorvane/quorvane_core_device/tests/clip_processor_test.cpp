// The clip processor: event splitting, value rules, smoothing, channel layouts, mix, ceiling,
// bypass, sample formats, the floating-point mode and the real-time rules.

#include "quorvane_core_device/clip_processor.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "support/clip_processor_harness.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_utils/mutex.hpp"

namespace quorvane {
namespace {

namespace cdi = core_device_interface;
using testing_support::ClipProcessorHarness;
using Harness = ClipProcessorHarness<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// No oversampling, no ADAA, +6 dB saturation and −12 dB threshold: the output is the curve of
// the input, sample by sample, so a curve change shows at the exact sample it happens.
Harness::Options plain_curve_options() {
    Harness::Options options;
    options.oversampling_mode = 0;
    options.adaa = false;
    // A test that assigns configure again replaces this whole lambda, so the saturation and
    // threshold set here no longer apply to it.
    options.configure = [](ParameterBlock& block) {
        block.curve_type.store(0.0); // Hard Clip
        block.saturation.store(0.5);
        block.threshold.store(0.5);
    };
    return options;
}

// Fills the whole buffers, also past the frames a test runs, so that a write beyond the block
// shows up as a changed value.
void fill(std::vector<std::vector<double>>& channels, double value) {
    for (auto& channel : channels) {
        std::fill(channel.begin(), channel.end(), value);
    }
}

// The phase counts samples. Passing 512 * b for block b makes sample i the sample 512 * b + i of
// one long sine, so the wave has no jump at the block border.
std::vector<double> sine(std::size_t n, double amplitude, double cycles_per_sample,
                         std::size_t phase = 0) {
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = amplitude * std::sin(2.0 * std::numbers::pi * cycles_per_sample *
                                      static_cast<double>(i + phase));
    }
    return out;
}

TEST(ClipProcessorTest, SmoothingLengthIsFiveMillisecondsRounded) {
    const struct {
        // Halves round up: 44100 Hz gives 220.5 and so 221 samples. At 100 Hz the 0.5 samples
        // become 1, so the length does not fall to zero.
        double sample_rate;
        std::uint64_t length;
    } cases[] = {{48000.0, 240}, {44100.0, 221}, {96000.0, 480}, {100.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample_rate);
        Harness::Options options;
        options.sample_rate = c.sample_rate;
        Harness h(options);
        EXPECT_EQ(h.processor->smoothing_length(), c.length);
    }
}

TEST(ClipProcessorTest, FactorFollowsModeAndCustomFactor) {
    // Modes 0, 1 and 2 have the fixed factors 1, 4 and 16 and ignore the custom value. Mode 3
    // takes the custom factor if it is an accepted one, such as 2, 8 or 256; the values 4, 16 and
    // 3 fall back to 8. The unknown mode 4 falls back to factor 4.
    const struct {
        std::uint32_t mode, custom, factor;
    } cases[] = {{0, 8, 1},     {1, 8, 4}, {2, 8, 16}, {3, 2, 2}, {3, 8, 8},
                 {3, 256, 256}, {3, 4, 8}, {3, 16, 8}, {3, 3, 8}, {4, 256, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(oversampling_factor_for(c.mode, c.custom), c.factor)
            << "mode " << c.mode << " custom " << c.custom;
    }
}

// Input 0.5 through Hard Clip gives 0.5; once Type reaches Soft Knee it gives ≈ 0.85121.
TEST(ClipProcessorTest, EventTimingDecidesWhereAndWhetherAValueApplies) {
    struct Event {
        bool note;
        std::uint32_t time, kind, id;
        double value;
    };
    // An event at time 64 of a 64-frame block is still stored and reported but changes no sample,
    // while one at 65 is not applied at all in this run. In "before the position" the second event
    // says 10 after the first has already moved the position to 40, so it takes effect at 40; time
    // does not run back. The Type value 0.4 selects a curve by rounding 0.4 * 3 = 1.2 to 1, the
    // Soft Knee.
    const struct Case {
        const char* name;
        std::vector<Event> events;
        std::optional<std::size_t> switch_at; // first sample on the Soft Knee curve
        double stored_type;
        std::size_t changes;
    } cases[] = {
        {"inside the block", {{false, 20, 0, 3, 0.4}}, 20, 0.4, 1},
        {"at the block end", {{false, 64, 0, 3, 0.4}}, std::nullopt, 0.4, 1},
        {"after the block", {{false, 65, 0, 3, 0.4}}, std::nullopt, 0.0, 0},
        {"before the position", {{false, 40, 0, 1, 0.25}, {false, 10, 0, 3, 0.4}}, 40, 0.4, 2},
        {"note splits only", {{true, 30, 0, 0, 0.0}, {false, 30, 0, 3, 0.4}}, 30, 0.4, 1},
        {"unknown id", {{false, 5, 0, 10, 0.4}, {false, 5, 0, 0, 0.4}}, std::nullopt, 0.0, 0},
        {"gesture kinds", {{false, 5, 2, 3, 0.4}, {false, 6, 3, 3, 0.4}}, std::nullopt, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(plain_curve_options());
        fill(h.input, 0.5);
        for (const Event& e : c.events) {
            if (e.note) {
                cdi::NoteEvent note{};
                note.time = e.time;
                h.events.push(cdi::DeviceEvent::note_event(note));
            } else {
                h.push_param(e.time, e.id, e.value, e.kind);
            }
        }
        ASSERT_EQ(h.run(64), 1);
        for (std::size_t i = 0; i < 64; ++i) {
            // An empty switch_at means that the whole block stays on the Hard Clip curve.
            const bool soft = c.switch_at && i >= *c.switch_at;
            ASSERT_NEAR(h.output[0][i], soft ? 0.85121 : 0.5, 1e-4) << "sample " << i;
        }
        // The stored value is the 0.4 that was sent, not the value of the curve step it selects.
        EXPECT_EQ(h.block->curve_type.load(), c.stored_type);
        EXPECT_EQ(h.param_changes.len(), c.changes);
    }
}

TEST(ClipProcessorTest, EventValuesAreMadeSafeBeforeUse) {
    // Ids 8 and 9 are switches and snap to 0 or 1 at one half, so 0.49 becomes 0 and 0.7 becomes
    // 1. The other ids are clamped to the range 0 to 1 and otherwise kept as sent. For both kinds
    // NaN becomes 0, and an infinity goes to the end of the range on its side.
    const struct {
        std::uint32_t id;
        double value, stored;
    } cases[] = {
        {8, 0.49, 0.0}, {8, 0.5, 1.0},  {9, 0.7, 1.0}, {9, nan, 0.0}, {8, inf, 1.0},
        {1, 1.5, 1.0},  {1, -0.2, 0.0}, {1, nan, 0.0}, {3, 0.4, 0.4}, {7, inf, 1.0},
        {5, -inf, 0.0}, {6, 0.3, 0.3},  {4, nan, 0.0}, {2, 0.6, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
        Harness h;
        h.push_param(0, c.id, c.value);
        ASSERT_EQ(h.run(32), 1);
        EXPECT_EQ(h.block->load(c.id), c.stored);
        // The reported change must carry the corrected value, so that the receiver and the
        // parameter block agree: 1.5 sent to id 1 is reported as 1.0.
        ASSERT_EQ(h.param_changes.len(), 1u);
        EXPECT_EQ(h.param_changes.as_slice()[0].param_id, static_cast<std::int32_t>(c.id));
        EXPECT_EQ(h.param_changes.as_slice()[0].value, c.stored);
        for (double sample : h.output[0]) {
            ASSERT_TRUE(std::isfinite(sample));
        }
    }
}

TEST(ClipProcessorTest, CeilingEnabledSwitchesAtOneHalf) {
    for (const double enabled : {0.49, 0.5}) {
        SCOPED_TRACE(enabled);
        Harness::Options options = plain_curve_options();
        // This replaces the configure of the plain options, so only the curve and the ceiling are
        // set here.
        options.configure = [](ParameterBlock& block) {
            block.curve_type.store(0.0);
            block.ceiling.store(0.0); // −12 dB
        };
        Harness h(options);
        fill(h.input, 0.5);
        h.push_param(0, 8, enabled);
        ASSERT_EQ(h.run(64), 1);
        // With the ceiling on, 0.5 is cut to about 0.2512; with 0.49 the switch stays off and 0.5
        // passes. Sample 10 is checked because the switch has to act at once, not over a
        // 240-sample glide.
        EXPECT_NEAR(std::fabs(h.output[0][10]), enabled >= 0.5 ? std::pow(10.0, -12.0 / 20.0) : 0.5,
                    1e-6);
    }
}

// 0 dB → +12 dB over 240 samples: equal steps of 0.05 dB, the first sample already one step on.
TEST(ClipProcessorTest, InputGainGlidesLinearlyInDecibels) {
    Harness h(plain_curve_options());
    // The level is low enough for the curve to stay linear during the whole glide. At +12 dB the
    // input 0.01 reaches about 0.04, and even with the +6 dB of saturation it is about 0.08, below
    // the −12 dB threshold of about 0.25. The output then shows the gain alone.
    fill(h.input, 0.01);
    h.push_param(0, 1, 0.5);
    ASSERT_EQ(h.run(300), 1);
    for (std::size_t i = 0; i < 300; ++i) {
        // Sample 0 expects 0.05 dB and sample 239 expects 0.05 * 240 = 12 dB, so the glide ends
        // exactly on its last step, and the 60 samples after it show that the gain stays there.
        const double db = i < 240 ? 0.05 * static_cast<double>(i + 1) : 12.0;
        ASSERT_NEAR(h.output[0][i], 0.01 * std::pow(10.0, db / 20.0), 2e-7) << "sample " << i;
    }
    EXPECT_FALSE(h.processor->smoother(ClipProcessor::smoothed_input_gain).gliding());
}

TEST(ClipProcessorTest, GlideCarriesAcrossBlocksAndSubBlocks) {
    Harness whole(plain_curve_options());
    Harness split(plain_curve_options());
    fill(whole.input, 0.01);
    fill(split.input, 0.01);
    whole.push_param(0, 2, 0.5); // output gain
    split.push_param(0, 2, 0.5);
    // The gesture event carries no new value, so it may divide the block at frame 17 but must not
    // disturb the glide. The 200 frames end before the 240-sample glide does, so every compared
    // sample is taken while the gain is still moving, and the comparison is exact.
    split.events.push(cdi::DeviceEvent::param_event(cdi::param_event_gesture_begin, 17, 2, 0.0));
    ASSERT_EQ(whole.run(200), 1);
    ASSERT_EQ(split.run(200), 1);
    for (std::size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(whole.output[0][i], split.output[0][i]) << i;
    }
}

// A glide that ends on the one frame of a block: the long block after it, at rest, takes the
// resting values on every frame (the curve, the gains, the mix, the ceiling), as a processor
// that never glided does.
TEST(ClipProcessorTest, ValuesAfterAGlideAreTheRestingOnesOnEveryFrame) {
    struct Case {
        ParamId id;
        double from;
        double to;
    };
    const Case cases[] = {
        {ParamId::saturation, 0.2, 0.6},  {ParamId::input_gain, 0.3, 0.45},
        {ParamId::output_gain, 0.6, 0.7}, {ParamId::dry_wet, 0.3, 0.8},
        {ParamId::ceiling, 0.9, 0.6},
    };
    for (const Case& c : cases) {
        // Without oversampling and ADAA the output does not depend on earlier input, which is what
        // allows an exact comparison of a processor that has already run with a fresh one.
        Harness::Options options = plain_curve_options();
        const auto configure = [&c](double value) {
            return [&c, value](ParameterBlock& block) {
                block.curve_type.store(1.0 / 3.0); // Soft Knee
                block.saturation.store(0.6);
                block.threshold.store(0.5);
                block.ceiling_enabled.store(1.0);
                // Stored last, so that the parameter under test overrides the common value set
                // above.
                block.store(static_cast<std::uint32_t>(c.id), value);
            };
        };
        options.configure = configure(c.from);
        Harness glided(options);
        options.configure = configure(c.to);
        Harness resting(options);
        // The peak of 1.2 is loud enough to bring the curve and the ceiling into play, so a wrong
        // value of either can be seen.
        const std::vector<double> tone = sine(512, 1.2, 0.013);
        for (Harness* h : {&glided, &resting}) {
            for (auto& channel : h->input) {
                std::copy(tone.begin(), tone.end(), channel.begin());
            }
        }
        glided.push_param(0, static_cast<std::uint32_t>(c.id), c.to);
        // The glide takes smoothing_length() frames, 240 here: the first run covers 239 of them
        // and the second, of one frame, completes it. The 512 frames that follow start at rest.
        // Each run reads the input buffers from their beginning, so the third run sees the same
        // tone as the resting processor.
        ASSERT_EQ(glided.run(glided.processor->smoothing_length() - 1), 1);
        ASSERT_EQ(glided.run(1), 1);
        ASSERT_EQ(glided.run(512), 1);
        ASSERT_EQ(resting.run(512), 1);
        for (std::size_t i = 0; i < 512; ++i) {
            ASSERT_EQ(glided.output[0][i], resting.output[0][i])
                << "parameter " << static_cast<int>(c.id) << " frame " << i;
        }
    }
}

TEST(ParamSmootherTest, GlideJumpAndEpsilonRules) {
    ParamSmoother s = ParamSmoother::at_rest(0.25);
    // 0.25 + 2^-54 is the next double above 0.25. A difference this small counts as no change and
    // starts no glide.
    s.set_target(0.25 + std::ldexp(1.0, -54), 240);
    EXPECT_FALSE(s.gliding());
    s.set_target(0.75, 4);
    EXPECT_TRUE(s.gliding());
    // The distance 0.75 − 0.25 is spread over 4 samples, so each advance adds 0.125.
    const double expected[] = {0.375, 0.5, 0.625, 0.75};
    for (double v : expected) {
        s.advance();
        EXPECT_DOUBLE_EQ(s.current, v);
    }
    EXPECT_FALSE(s.gliding());
    // The end value is compared exactly, unlike the steps before it: a glide has to land on its
    // target without leftover rounding error, or the value would never count as at rest.
    EXPECT_EQ(s.current, 0.75);
    s.set_target(0.1, 1); // a glide of one sample is a jump
    EXPECT_EQ(s.current, 0.1);
    EXPECT_FALSE(s.gliding());
    s.set_target(nan, 10); // NaN counts as the lowest value
    // Only the target is checked, because the value itself has a glide of 10 samples ahead of it.
    EXPECT_EQ(s.target, 0.0);
}

TEST(ClipProcessorTest, FlushAppliesEventsAndPublishesWithoutAudio) {
    Harness h;
    // The value 7.0 serves as a mark in the output: if it is still there after the run, no audio
    // was written.
    fill(h.output, 7.0);
    const std::uint64_t seq = h.telemetry->seq.load();
    h.push_param(0, 2, 0.5);
    h.push_param(0, 9, 1.0);
    // Zero frames make the run a flush: both parameters are stored and reported and seq goes up by
    // one, just as for a block with audio.
    ASSERT_EQ(h.run(0), 1);
    EXPECT_EQ(h.block->output_gain.load(), 0.5);
    EXPECT_EQ(h.block->bypass.load(), 1.0);
    EXPECT_EQ(h.param_changes.len(), 2u);
    EXPECT_EQ(h.output[0][0], 7.0);
    EXPECT_EQ(h.telemetry->seq.load(), seq + 1);
    EXPECT_EQ(h.telemetry->processing_state.load(), 2u); // bypassed
}

TEST(ClipProcessorTest, ChannelLayouts) {
    const struct { std::size_t inputs, outputs; } layouts[] = {{1, 1}, {2, 3}, {1, 2}, {2, 1}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << layout.inputs << "/" << layout.outputs);
        Harness::Options options = plain_curve_options();
        options.input_channels = layout.inputs;
        options.output_channels = layout.outputs;
        Harness h(options);
        fill(h.input, 0.5);
        fill(h.output, 7.0);
        ASSERT_EQ(h.run(64), 1);
        // Only the channels present on both sides are processed. With 2 inputs and 3 outputs the
        // third output has no input to take and must be filled with zeros instead of keeping the
        // old 7.0.
        const std::size_t processed = std::min(layout.inputs, layout.outputs);
        for (std::size_t c = 0; c < layout.outputs; ++c) {
            const double expected = c < processed ? 0.5 : 0.0;
            for (std::size_t i = 0; i < 64; ++i) {
                ASSERT_EQ(h.output[c][i], expected) << "channel " << c << " sample " << i;
            }
            // Sample 64 is the first one after the block; the 7.0 there proves that neither the
            // copying nor the zero filling runs too far.
            EXPECT_EQ(h.output[c][64], 7.0) << "beyond the block, channel " << c;
        }
    }
}

TEST(ClipProcessorTest, ChannelWithoutStorageIsSkipped) {
    Harness h(plain_curve_options());
    fill(h.input, 0.5);
    fill(h.output, 7.0);
    h.drop_input_channel(1);
    ASSERT_EQ(h.run(64), 1);
    EXPECT_EQ(h.output[0][3], 0.5);
    // A channel whose input has no storage keeps its old output. That differs from an output
    // beyond the number of inputs, which is filled with zeros.
    EXPECT_EQ(h.output[1][3], 7.0);
}

TEST(ClipProcessorTest, FullBypassGivesTheUndelayedInputWhileMetersRun) {
    Harness::Options options;
    options.oversampling_mode = 2; // 16x: the wet and dry paths are delayed
    options.configure = [](ParameterBlock& block) {
        block.bypass.store(1.0);
        block.input_gain.store(1.0); // +36 dB into the clipper
    };
    Harness h(options);
    const auto signal = sine(512, 0.8, 0.01);
    for (auto& channel : h.input) {
        std::copy(signal.begin(), signal.end(), channel.begin());
    }
    const std::uint64_t seq = h.telemetry->seq.load();
    ASSERT_EQ(h.run(512), 1);
    for (std::size_t i = 0; i < 512; ++i) {
        // The output is the input rounded to 32 bits, because samples pass through float even when
        // the buffers hold doubles. Comparing the same index i shows that no oversampling delay is
        // added.
        ASSERT_EQ(h.output[0][i], static_cast<double>(static_cast<float>(signal[i]))) << i;
    }
    EXPECT_EQ(h.telemetry->seq.load(), seq + 1);
    EXPECT_EQ(h.telemetry->processing_state.load(), 2u);
    // The input meter reads the signal ahead of the input gain: 0.8 is about −1.9 dB, whereas a
    // reading after the +36 dB would be near +34 dB. The sine has 100 samples per cycle, so sample
    // 25 hits the peak itself.
    EXPECT_NEAR(h.telemetry->input_levels.peak_db.load(), amplitude_to_db(0.8), 0.01);
}

TEST(ClipProcessorTest, CeilingBoundsTheOutputBeforeTheBypassBlend) {
    Harness::Options options;
    options.configure = [](ParameterBlock& block) {
        block.ceiling_enabled.store(1.0);
        block.ceiling.store(0.5);     // −6 dB
        block.output_gain.store(1.0); // +12 dB after the clipper
        block.curve_type.store(1.0 / 3.0);
    };
    Harness h(options);
    for (int b = 0; b < 4; ++b) {
        // The phase keeps the sine continuous over the four blocks, so the ceiling is tested on a
        // steady signal and not on jumps between blocks.
        const auto signal = sine(512, 0.9, 0.013, 512 * b);
        for (auto& channel : h.input) {
            std::copy(signal.begin(), signal.end(), channel.begin());
        }
        ASSERT_EQ(h.run(512), 1);
        for (std::size_t i = 0; i < 512; ++i) {
            // The limit is 10^(−6/20), about 0.5012, with a small allowance for rounding.
            ASSERT_LE(std::fabs(h.output[0][i]), std::pow(10.0, -6.0 / 20.0) + 1e-6) << i;
        }
    }
    // Guards against a test that passes on a quiet output: the signal must really come up to the
    // ceiling, between 0.5 and about 0.5012.
    EXPECT_GT(std::fabs(*std::max_element(h.output[0].begin(), h.output[0].begin() + 512)), 0.5);
}

TEST(ClipProcessorTest, DryOnlyMixIsTheDelayedInput) {
    Harness::Options options;
    options.oversampling_mode = 1;
    options.configure = [](ParameterBlock& block) {
        block.dry_wet.store(0.0);
        block.input_gain.store(1.0);
    };
    Harness h(options);
    // The reference has the lowest input gain where the processor under test has the highest. If
    // any of the wet path leaked into the mix, the two outputs would differ.
    Harness reference(Harness::Options{.oversampling_mode = 1, .configure = [](ParameterBlock& b) {
                                           b.dry_wet.store(0.0);
                                           b.input_gain.store(0.0);
                                           b.output_gain.store(0.75);
                                       }});
    // With dry/wet 0 neither the input gain nor the clipping can be heard.
    const auto signal = sine(512, 0.7, 0.02);
    for (auto* harness : {&h, &reference}) {
        for (auto& channel : harness->input) {
            std::copy(signal.begin(), signal.end(), channel.begin());
        }
        ASSERT_EQ(harness->run(512), 1);
    }
    for (std::size_t i = 0; i < 512; ++i) {
        ASSERT_EQ(h.output[0][i], reference.output[0][i]) << i;
    }
    // Oversampling delays the dry path as well, so the output at index 100 must not be the input
    // sample of that index. This tells a dry mix from a full bypass, which adds no delay.
    EXPECT_NE(h.output[0][100], static_cast<double>(static_cast<float>(signal[100])));
}

// A processor built with ADAA on starts with both paths in that state: the dry path must not
// fade out and in over its first 20 ms as if the setting had just been switched.
TEST(ClipProcessorTest, DryPathStartsInTheBuiltAdaaState) {
    for (const bool adaa : {true, false}) {
        for (const std::uint32_t mode : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "adaa " << adaa << ", mode " << mode);
            Harness h(Harness::Options{
                .oversampling_mode = mode, .adaa = adaa, .configure = [](ParameterBlock& block) {
                    block.dry_wet.store(0.0);
                }});
            std::vector<double> out;
            for (int b = 0; b < 8; ++b) {
                for (auto& channel : h.input) {
                    // A constant input makes a fade easy to see: once the filters have settled,
                    // any change in the output level has to come from the processor itself.
                    std::fill(channel.begin(), channel.begin() + 512, 0.25);
                }
                ASSERT_EQ(h.run(512), 1);
                out.insert(out.end(), h.output[0].begin(), h.output[0].begin() + 512);
            }
            const double settled = out.back();
            // Without this a silent output would pass the relative check below.
            ASSERT_GT(std::fabs(settled), 0.1);
            // The first 200 samples are left out for the delay and the settling of the filters. At
            // 48 kHz a fade of 20 ms would last 960 samples, so its larger part would still fall
            // into the checked range.
            for (std::size_t i = 200; i < out.size(); ++i) {
                ASSERT_NEAR(out[i], settled, 0.01 * std::fabs(settled)) << i;
            }
        }
    }
}

TEST(ClipProcessorTest, ThirtyTwoAndSixtyFourBitFormatsAgree) {
    ClipProcessorHarness<float> narrow;
    ClipProcessorHarness<double> wide;
    for (int b = 0; b < 3; ++b) {
        const auto signal = sine(512, 1.2, 0.011, 512 * b);
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 512; ++i) {
                narrow.input[c][i] = static_cast<float>(signal[i]);
                // The wide input is rounded to float too, so both processors get equal samples and
                // the outputs can be compared exactly.
                wide.input[c][i] = static_cast<float>(signal[i]);
            }
        }
        if (b == 1) {
            // A change at frame 100 of the second block brings event splitting and a glide into
            // the comparison, and the third block shows that the state carried over agrees as
            // well.
            narrow.push_param(100, 4, 0.8);
            wide.push_param(100, 4, 0.8);
        }
        ASSERT_EQ(narrow.run(512), 1);
        ASSERT_EQ(wide.run(512), 1);
        for (std::size_t i = 0; i < 512; ++i) {
            ASSERT_EQ(static_cast<double>(narrow.output[0][i]), wide.output[0][i]) << i;
        }
    }
    // Any format value but 1 reads the buffers as 32-bit.
    ClipProcessorHarness<float> other;
    other.input = narrow.input;
    // Format 7 is not a known value; the run must accept it and read these float buffers.
    ASSERT_EQ(other.run(512, 7), 1);
}

TEST(ClipProcessorTest, TooLongBlockIsRefusedBeforeAnythingIsWritten) {
    Harness h;
    fill(h.input, 0.5);
    fill(h.output, 7.0);
    h.push_param(0, 2, 0.1);
    const std::uint64_t seq = h.telemetry->seq.load();
    // The harness is built for 512 frames, so 513 is the shortest block that has to be refused.
    const auto result = h.run(513);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "oversampling block exceeds the preallocated maximum size");
    for (const auto& channel : h.output) {
        for (double sample : channel) {
            ASSERT_EQ(sample, 7.0);
        }
    }
    // The gain still has its starting value of 0.75 and not the 0.1 that was sent, so the length
    // is checked before any event is applied.
    EXPECT_EQ(h.block->output_gain.load(), 0.75);
    EXPECT_EQ(h.param_changes.len(), 0u);
    EXPECT_EQ(h.telemetry->seq.load(), seq);
    // The processor is still fine afterwards.
    EXPECT_EQ(h.run(512), 1);
}

TEST(ClipProcessorTest, FloatingPointModeIsRestoredOnEveryWayOut) {
    const unsigned int saved = _mm_getcsr();
    const unsigned int custom = (saved & ~0x8040u) | 0x6000u; // round toward zero, no FTZ/DAZ
    Harness h;
    fill(h.input, 0.3);
    // The three lengths take three ways out of the run: a normal block, a refused block and a
    // flush.
    for (const std::uint64_t frames : {512u, 513u, 0u}) {
        SCOPED_TRACE(frames);
        _mm_setcsr(custom);
        (void)h.run(frames);
        // Read directly after the run and then set back, so that the checks and their messages
        // work in the normal rounding mode.
        const unsigned int after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after & ~0x3fu, custom & ~0x3fu); // exception flags may be raised
    }
}

// NaN and ±inf in the input must not reach the filters or the meters: a processor that saw
// them must afterwards sound exactly like one that saw zeros instead, even in bypass.
TEST(ClipProcessorTest, NonFiniteInputSamplesCountAsSilence) {
    for (const double bypass : {0.0, 1.0}) {
        SCOPED_TRACE(bypass);
        Harness::Options options;
        // The 16x filters remember earlier samples, so a bad value that got in would still be
        // heard in later blocks.
        options.oversampling_mode = 2;
        if (bypass > 0) {
            options.configure = [](ParameterBlock& b) { b.bypass.store(1.0); };
        }
        Harness poisoned(options);
        Harness clean(options);
        for (int b = 0; b < 3; ++b) {
            const auto signal = sine(512, 0.9, 0.01, 512 * b);
            for (auto* h : {&poisoned, &clean}) {
                for (auto& channel : h->input) {
                    std::copy(signal.begin(), signal.end(), channel.begin());
                }
            }
            // Only the first block is poisoned; the other two show whether anything of it has
            // stayed behind. Both channels get bad samples at different places.
            if (b == 0) {
                poisoned.input[0][10] = nan;
                poisoned.input[1][11] = inf;
                poisoned.input[0][12] = -inf;
                // This value is finite as a double but overflows when converted to float, so it
                // has to count as silence too.
                poisoned.input[1][13] = 1e300; // too large for 32 bits
                clean.input[0][10] = clean.input[1][11] = clean.input[0][12] = 0.0;
                clean.input[1][13] = 0.0;
            }
            ASSERT_EQ(poisoned.run(512), 1);
            ASSERT_EQ(clean.run(512), 1);
            for (std::size_t c = 0; c < 2; ++c) {
                for (std::size_t i = 0; i < 512; ++i) {
                    // NaN is not equal to anything, so a NaN in either output fails here as well.
                    ASSERT_EQ(poisoned.output[c][i], clean.output[c][i]) << c << ":" << i;
                }
            }
        }
        EXPECT_TRUE(std::isfinite(poisoned.telemetry->input_levels.rms_db.load()));
        EXPECT_EQ(poisoned.telemetry->input_levels.rms_db.load(),
                  clean.telemetry->input_levels.rms_db.load());
    }
}

// Finite input near the float maximum, at the largest gains: the gains, the filters and the
// mix can overflow, but what is written out is always finite, in both sample formats.
template <class Sample>
void expect_finite_output_for_largest_inputs() {
    constexpr float big = std::numeric_limits<float>::max();
    struct Signal {
        const char* name;
        double (*at)(std::size_t);
    };
    // The last signal is sized to go just past the limit: 5.6e36 times the +36 dB input gain, a
    // factor of about 63.1, is about 3.53e38, while the largest float is about 3.40e38. The others
    // are far beyond it after the gain.
    const Signal signals[] = {
        {"+max", [](std::size_t) { return double{big}; }},
        {"-max", [](std::size_t) { return -double{big}; }},
        {"max at Nyquist", [](std::size_t i) { return i % 2 ? -double{big} : double{big}; }},
        {"1e38 sine", [](std::size_t i) { return 1e38 * std::sin(0.3 * static_cast<double>(i)); }},
        {"5.6e36 square", [](std::size_t i) { return (i / 7) % 2 ? -5.6e36 : 5.6e36; }},
    };
    struct Setting {
        std::uint32_t mode;
        std::uint32_t custom_factor;
        bool adaa;
        double dry_wet;
        double bypass;
        double ceiling_enabled;
    };
    // The rows cover each mode with wet and dry mixes, the smallest and largest custom factor, the
    // ceiling, and bypass both full and halfway, since each of these sends the overflow through a
    // different sum.
    const Setting settings[] = {
        {0, 8, true, 1.0, 0.0, 0.0},  {0, 8, false, 0.0, 0.0, 0.0}, {1, 8, true, 1.0, 0.0, 0.0},
        {1, 8, true, 0.0, 0.0, 0.0},  {1, 8, false, 0.5, 0.0, 0.0}, {2, 8, true, 0.0, 0.0, 0.0},
        {2, 8, false, 1.0, 0.0, 1.0}, {3, 2, true, 0.0, 0.0, 0.0},  {3, 256, true, 0.0, 0.0, 0.0},
        {1, 8, true, 0.0, 1.0, 0.0},  {2, 8, true, 0.0, 0.5, 0.0},
    };
    constexpr std::size_t frames = 256;
    for (const Setting& setting : settings) {
        for (const Signal& signal : signals) {
            SCOPED_TRACE(testing::Message()
                         << signal.name << ", mode " << setting.mode << "/" << setting.custom_factor
                         << ", adaa " << setting.adaa << ", dry/wet " << setting.dry_wet
                         << ", bypass " << setting.bypass << ", ceiling " << setting.ceiling_enabled
                         << ", " << sizeof(Sample) * 8 << " bits");
            typename ClipProcessorHarness<Sample>::Options options;
            options.max_frames = frames;
            options.oversampling_mode = setting.mode;
            options.adaa = setting.adaa;
            options.configure = [&](ParameterBlock& b) {
                b.custom_factor.store(setting.custom_factor);
                b.input_gain.store(1.0);  // +36 dB
                b.output_gain.store(1.0); // +12 dB
                b.saturation.store(1.0);
                b.dry_wet.store(setting.dry_wet);
                b.bypass.store(setting.bypass);
                b.ceiling_enabled.store(setting.ceiling_enabled);
                b.ceiling.store(1.0);
            };
            ClipProcessorHarness<Sample> h(options);
            // The reference way must give the same bits, repaired samples included.
            ClipProcessorHarness<Sample> reference(options);
            reference.processor->set_reference_path(true);
            std::size_t position = 0;
            // Loud blocks, then silence, then a quiet tone: finite all along.
            for (int block = 0; block < 12; ++block) {
                for (std::size_t i = 0; i < frames; ++i, ++position) {
                    // The position runs on over the blocks. Blocks 0 to 7 are loud, 8 and 9 are
                    // silent, and 10 and 11 carry the tone.
                    const double x = block < 8    ? signal.at(position)
                                     : block < 10 ? 0.0
                                                  : 0.5 * std::sin(0.05 * double(position));
                    for (std::size_t c = 0; c < 2; ++c) {
                        h.input[c][i] = reference.input[c][i] = static_cast<Sample>(x);
                    }
                }
                ASSERT_EQ(h.run(frames), 1);
                ASSERT_EQ(reference.run(frames), 1);
                double loudest = 0.0;
                for (std::size_t c = 0; c < 2; ++c) {
                    for (std::size_t i = 0; i < frames; ++i) {
                        ASSERT_TRUE(std::isfinite(h.output[c][i]))
                            << "block " << block << ", channel " << c << ", sample " << i << ": "
                            << h.output[c][i];
                        // Comparing bits instead of values also tells −0.0 from 0.0, which the
                        // operator == would treat as equal.
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(double{h.output[c][i]}),
                                  std::bit_cast<std::uint64_t>(double{reference.output[c][i]}))
                            << "block " << block << ", channel " << c << ", sample " << i;
                        // At a bypass of 0.5 the output is a blend, so the input comparison holds
                        // for full bypass only.
                        if (setting.bypass == 1.0) {
                            ASSERT_EQ(h.output[c][i], static_cast<float>(h.input[c][i]))
                                << "bypass passes the input itself";
                        }
                        loudest = std::max(loudest, std::abs(double{h.output[c][i]}));
                    }
                }
                // By the last block the processor has had silence and one block of the tone. A
                // level above 0.1 shows that it did not stay silent after the overflow.
                if (block == 11) {
                    EXPECT_GT(loudest, 0.1) << "the processor recovers";
                }
            }
            EXPECT_TRUE(std::isfinite(h.telemetry->output_levels.peak_db.load()));
        }
    }
}

TEST(ClipProcessorTest, TheLargestFiniteInputsAtTheLargestGainsGiveFiniteOutput) {
    expect_finite_output_for_largest_inputs<float>();
    expect_finite_output_for_largest_inputs<double>();
}

// The audio thread's rules: over many blocks with events, an oversampling change and its
// fade, `process` neither allocates nor takes a lock.
TEST(ClipProcessorTest, ProcessAllocatesNothingAndTakesNoLock) {
    ClipProcessorHarness<float> h;
    const auto signal = sine(512, 1.1, 0.007);
    for (auto& channel : h.input) {
        for (std::size_t i = 0; i < 512; ++i) {
            channel[i] = static_cast<float>(signal[i]);
        }
    }
    std::uint64_t allocations = 0;
    std::uint64_t locks = 0;
    // The lock count belongs to the calling thread, so a thread of its own keeps the work of the
    // test runner out of it.
    std::thread audio([&] {
        test_support::AllocationScope scope;
        const std::uint64_t locks_before = vartel::lock_acquisitions_on_this_thread();
        for (std::uint32_t b = 0; b < 400; ++b) {
            for (std::uint32_t id = 1; id <= 10; ++id) {
                // Times run from 0 to 512 in no sorted order, and some lie after the end of a
                // shorter block. Id 10 is unknown and has to be ignored without cost, and the
                // values are steps of one sixth from 0 to 1.
                h.push_param((b * 37 + id * 53) % 513, id, ((b + id) % 7) / 6.0);
            }
            h.events.push(cdi::DeviceEvent::param_event(cdi::param_event_gesture_begin, 3, 1, 0));
            // The mode changes every 50 blocks and goes through 0, 1, 2 and 3 twice in the 400
            // blocks.
            if (b % 50 == 0) {
                h.block->oversampling_mode.store((b / 50) % 4);
                h.block->custom_factor.store(b % 100 == 0 ? 32 : 2);
                h.block->adaa_enabled.store(b % 100 != 0);
            }
            // Every fifth block is a flush; the others have 64 to 512 frames, since the remainder
            // is at most 448.
            const std::uint64_t frames = (b % 5 == 0) ? 0 : 64 + (b * 97) % 449;
            if (!h.run(frames)) {
                // A failure only ends the loop, as a test message written here could allocate and
                // spoil the count.
                break;
            }
        }
        allocations = scope.allocations() + scope.deallocations();
        locks = vartel::lock_acquisitions_on_this_thread() - locks_before;
    });
    // The join must come before the counts are read; it makes the writes of the audio thread
    // visible here.
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    // Shows that the loop ran to its end; leaving it early would keep the number lower.
    EXPECT_GT(h.telemetry->seq.load(), 400u);
}

// Oversampling settings are read at every sub-block and reach both paths alike, except the
// anti-aliasing flag, which only the wet (clipping) path uses.
TEST(ClipProcessorTest, OversamplingSettingsReachBothPathsAtTheNextSubBlock) {
    Harness h;
    ASSERT_EQ(h.processor->wet_oversampler().active_factor(), 4u);
    h.block->oversampling_mode.store(3);
    h.block->custom_factor.store(64);
    h.block->filter_order.store(12);
    h.block->adaa_enabled.store(false);
    h.push_param(10, 1, 0.3); // a second sub-block
    ASSERT_EQ(h.run(64), 1);
    for (const Oversampler* o :
         {&h.processor->wet_oversampler(), &h.processor->dry_oversampler()}) {
        EXPECT_EQ(o->requested_factor(), 64u);
        EXPECT_EQ(o->requested_filter_order(), 12u);
        // The new settings are requested but not yet active: 64 frames are far less than the 10 ms
        // fade-out, so both paths are still fading out on the old factor.
        EXPECT_EQ(o->fade_state(), FadeState::fading_out);
    }
    EXPECT_FALSE(h.processor->wet_oversampler().requested_adaa());
    // The dry path is expected to answer false whatever the flag says; for the wet path it is the
    // value stored above.
    EXPECT_FALSE(h.processor->dry_oversampler().requested_adaa());
}

// ADAA belongs to the clip: the dry path is built and kept without it, so an ADAA change alone
// fades only the wet path, and at Dry/Wet 0 nothing of the change can be heard.
TEST(ClipProcessorTest, AdaaChangeFadesOnlyTheWetInstance) {
    Harness::Options options;
    options.configure = [](ParameterBlock& b) { b.dry_wet.store(0.0); };
    Harness switched(options);
    Harness steady(options);
    EXPECT_TRUE(switched.processor->wet_oversampler().active_adaa());
    EXPECT_FALSE(switched.processor->dry_oversampler().active_adaa());
    for (int block = 0; block < 12; ++block) {
        const auto signal = sine(512, 0.7, 0.21, 512 * block); // near 10 kHz
        for (auto* h : {&switched, &steady}) {
            for (auto& channel : h->input) {
                std::copy(signal.begin(), signal.end(), channel.begin());
            }
        }
        // Four blocks, or 2048 samples, lie between the two switches. That is more than the fade
        // out and in of 960 samples at 48 kHz, so the first change is complete before the second
        // begins.
        if (block == 2) {
            switched.block->adaa_enabled.store(false);
        }
        if (block == 6) {
            switched.block->adaa_enabled.store(true);
        }
        ASSERT_EQ(switched.run(512), 1);
        ASSERT_EQ(steady.run(512), 1);
        if (block == 2) {
            // 10 ms of fade-out end inside the block: the wet path is fading back in.
            EXPECT_EQ(switched.processor->wet_oversampler().fade_state(), FadeState::fading_in);
            EXPECT_FALSE(switched.processor->wet_oversampler().active_adaa());
            EXPECT_EQ(switched.processor->dry_oversampler().fade_state(), FadeState::idle);
        }
        EXPECT_FALSE(switched.processor->dry_oversampler().requested_adaa());
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 512; ++i) {
                // The steady processor never switches, so any trace of the wet fade in the dry mix
                // would break this exact comparison.
                ASSERT_EQ(switched.output[c][i], steady.output[c][i])
                    << "block " << block << ", channel " << c << ", sample " << i;
            }
        }
    }
    EXPECT_TRUE(switched.processor->wet_oversampler().active_adaa()) << "switched back on";
}

TEST(ClipProcessorTest, MetersRecordTheBlockCurve) {
    Harness h;
    h.push_param(0, 3, 0.9);  // round(2.7) = 3: Linear Slope
    h.push_param(0, 4, 0.25); // +3 dB
    h.push_param(0, 5, 0.5);  // −12 dB
    ASSERT_EQ(h.run(64), 1);
    EXPECT_EQ(h.telemetry->clip_type.load(), 3u);
    // The exact decibel values are expected after only 64 frames, fewer than a glide of 240, so
    // the telemetry has to carry the targets and not values still on their way.
    EXPECT_EQ(h.telemetry->saturation_db.load(), 3.0f);
    EXPECT_EQ(h.telemetry->threshold_db.load(), -12.0f);
    EXPECT_EQ(h.telemetry->processing_state.load(), 1u);
}

} // namespace
} // namespace quorvane
