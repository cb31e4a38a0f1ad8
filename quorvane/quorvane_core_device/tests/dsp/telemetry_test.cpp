// The meter accumulator, the shared telemetry state, its snapshot and the clip-trace ring.

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvane_core_device/telemetry_accumulator.hpp"
#include "quorvane_core_device/telemetry_snapshot.hpp"
#include "quorvane_core_device/telemetry_state.hpp"

namespace quorvane {
namespace {

// Tests fill this by position, so the field order matters: `Sample{0.0f, 0.0f, a}` drives the clip
// trace alone and leaves the input and output meters silent, while `Sample{v, v, v}` feeds the
// same level to all three.
struct Sample {
    float x = 0.0f;          // input before the input gain
    float y = 0.0f;          // final output
    float clip_input = 0.0f; // entering the clipper
};
using Signal = std::function<Sample(std::size_t channel, std::uint64_t frame)>;

// A processor's view of the meters: one accumulator publishing into one state.
struct Meters {
    Meters(double sample_rate, std::uint64_t max_frames)
        : state(std::make_unique<TelemetryState>())
        , accumulator(sample_rate, max_frames) {}

    // `curve`, when given, is what the processor records after the block's audio.
    void block(std::uint64_t frames, std::size_t channels, const Signal& signal,
               const TelemetryAccumulator::BlockCurve* curve = nullptr) {
        // The calls keep the order a block needs: open it with its length, feed whole channels one
        // after the other with `j` counted from the start of the block, set the curve, close the
        // finished buckets, then publish into the state. Publishing comes last because the state
        // is what the tests read.
        accumulator.begin_block(frames);
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::uint64_t j = 0; j < frames; ++j) {
                const Sample s = signal(c, j);
                accumulator.add_sample(c, s.x, s.y, s.clip_input, j);
            }
        }
        if (curve != nullptr) {
            accumulator.curve = *curve;
        }
        accumulator.finish_clip_trace_buckets();
        accumulator.accumulate_block(*state);
    }

    // Feeds zeros to both channels. Silence still counts as a block: it lets the RMS decay, moves
    // the bucket position on and advances `seq`, so tests use it to see what outlives the signal.
    void silent_block(std::uint64_t frames) {
        block(frames, 2, [](std::size_t, std::uint64_t) { return Sample{}; });
    }

    // Taking a snapshot changes the state: it hands over the peaks and over flags gathered since
    // the last one and starts them afresh, while the maxima and the smoothed RMS stay. Where a
    // test calls this is therefore part of what it checks.
    TelemetrySnapshot snapshot() { return take_telemetry_snapshot(*state, state->seq.load()); }

    std::unique_ptr<TelemetryState> state;
    TelemetryAccumulator accumulator;
};

// The length is the sample rate divided by 120: 44100 / 120 = 367.5 rounds up to 368. The last two
// rows hold the lower bound of one sample, so a rate of 0 cannot give an empty bucket.
TEST(TelemetryAccumulatorTest, BucketLengthIsAHundredAndTwentiethOfASecondRounded) {
    const struct {
        double sample_rate;
        std::uint64_t length;
    } cases[] = {{48000.0, 400}, {44100.0, 368}, {96000.0, 800}, {100.0, 1}, {0.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample_rate);
        EXPECT_EQ(clip_trace_bucket_length(c.sample_rate), c.length);
        EXPECT_EQ(TelemetryAccumulator(c.sample_rate, 512).bucket_length(), c.length);
    }
}

// 512-frame blocks at 48 kHz: the first block completes bucket 0 and leaves bucket 1 open;
// the second completes bucket 1, whose peak came from the first block.
TEST(TelemetryAccumulatorTest, BucketsCompleteAcrossBlockBoundaries) {
    Meters meters(48000.0, 512);
    // Positions count from the start of the stream. With 400-sample buckets, 100 lies in bucket 0,
    // while 450 and 600 both lie in bucket 1, one in each block. Bucket 1 must report 0.25 from
    // the first block, not the 0.125 of the second.
    const auto clip_peaks = [](std::uint64_t position) {
        return position == 100 ? 0.5f : position == 450 ? 0.25f : position == 600 ? 0.125f : 0.01f;
    };
    std::uint64_t block_start = 0;
    // `block_start` is captured by reference, so moving it to 512 before the second block makes
    // the same signal continue where the first block ended. Channel 1 runs at half the level,
    // which would expose a mix-up of the two rings.
    const Signal signal = [&](std::size_t channel, std::uint64_t frame) {
        const float a = clip_peaks(block_start + frame);
        return Sample{0.0f, 0.0f, channel == 0 ? a : a / 2.0f};
    };

    meters.block(512, 2, signal);
    // Draining empties the ring, so the drain after the second block must give bucket 1 by itself.
    // Bucket 1 is missing here because only 112 of its 400 samples have arrived.
    EXPECT_EQ(drain_clip_trace_ring(meters.state->clip_trace_rings[0]),
              (std::vector<ClipTraceEntry>{{0, amplitude_to_db(0.5)}}));
    EXPECT_EQ(drain_clip_trace_ring(meters.state->clip_trace_rings[1]),
              (std::vector<ClipTraceEntry>{{0, amplitude_to_db(0.25)}}));

    block_start = 512;
    meters.block(512, 2, signal);
    EXPECT_EQ(drain_clip_trace_ring(meters.state->clip_trace_rings[0]),
              (std::vector<ClipTraceEntry>{{1, amplitude_to_db(0.25)}}));
    EXPECT_EQ(drain_clip_trace_ring(meters.state->clip_trace_rings[1]),
              (std::vector<ClipTraceEntry>{{1, amplitude_to_db(0.125)}}));
    // After two blocks the position is still 512, the first frame of the latest block, and not
    // 1024, the frame after it.
    EXPECT_EQ(meters.accumulator.block_position(), 512u);
}

TEST(TelemetryAccumulatorTest, ManySmallBlocksTraceEveryBucketOnce) {
    Meters meters(48000.0, 64);
    std::uint64_t position = 0;
    // A bucket spans 6.25 blocks, so most bucket ends fall inside a block. Bucket 15 covers
    // samples 6000 to 6399 and completes with the very last sample of the last block, which checks
    // that a bucket is closed without waiting for a following one.
    for (int block = 0; block < 100; ++block) { // 6400 samples: buckets 0 to 15 complete
        meters.block(64, 1, [&](std::size_t, std::uint64_t frame) {
            const std::uint64_t p = position + frame;
            // The loudest sample of bucket b is 0.5 / (b + 1).
            const float a = (p % 400 == 123) ? 0.5f / static_cast<float>(p / 400 + 1) : 0.001f;
            return Sample{0.0f, 0.0f, a};
        });
        position += 64;
    }
    const auto entries = drain_clip_trace_ring(meters.state->clip_trace_rings[0]);
    ASSERT_EQ(entries.size(), 16u);
    for (std::uint64_t b = 0; b < entries.size(); ++b) {
        // Each bucket has a peak of its own, for example 0.25 at sample 523 for bucket 1, so a
        // skipped, repeated or shifted bucket shows up in the index or in the level.
        EXPECT_EQ(entries[b].bucket_index, b);
        EXPECT_FLOAT_EQ(entries[b].original_db, amplitude_to_db(0.5f / static_cast<float>(b + 1)));
    }
}

// The processor hands the meters a sub-block's run of samples at once; that gives exactly what
// the samples one by one give: runs that start and end inside buckets, runs longer than a
// bucket, a NaN output and clip input, both channels and several blocks.
TEST(TelemetryAccumulatorTest, RunsOfSamplesMeterAsTheSamplesOneByOne) {
    const Signal signal = [](std::size_t channel, std::uint64_t frame) {
        const double t = static_cast<double>(frame) + 300.0 * static_cast<double>(channel);
        const float y = frame == 77 ? std::nanf("") : static_cast<float>(1.3 * std::sin(0.011 * t));
        // Buckets are 400 frames: peaks on their first and last samples, and a NaN that opens
        // bucket 2 and holds it.
        float clip = static_cast<float>(1.1 * std::sin(0.002 * t * t / 500.0));
        const auto bucket = static_cast<float>(frame / 400 % 3);
        // The sine stays within 1.1 in magnitude, so these edge samples of 1.2 and more decide
        // their bucket's peak. A run split that put an edge sample into the neighbouring bucket
        // would change two trace entries.
        if (frame % 400 == 0 && channel == 0) {
            clip = 1.2f + 0.1f * bucket;
        } else if (frame % 400 == 399 && channel == 1) {
            clip = -1.25f - 0.1f * bucket;
        } else if (frame == 800 && channel == 1) {
            clip = std::nanf("");
        }
        return Sample{static_cast<float>(0.7 * std::cos(0.03 * t)), y, clip};
    };
    constexpr std::size_t runs[] = {1, 399, 401, 17, 800, 3};
    Meters one_by_one(48000.0, 1024);
    Meters in_runs(48000.0, 1024);
    std::vector<ClipTraceEntry> expected[2];
    std::vector<ClipTraceEntry> got[2];
    std::uint64_t position = 0;
    for (const std::uint64_t frames : {1024u, 700u, 1u, 1024u}) {
        one_by_one.block(frames, 2,
                         [&](std::size_t c, std::uint64_t j) { return signal(c, position + j); });
        in_runs.accumulator.begin_block(frames);
        for (std::size_t c = 0; c < 2; ++c) {
            // The run pattern starts one entry later for channel 1, so the channels are cut at
            // different places. In the first block channel 0 is cut at 1, 400, 801 and 818,
            // channel 1 at 399, 800 and 816 + 1; the last run is shortened to end with the block.
            std::size_t r = c;
            for (std::uint64_t start = 0; start < frames;) {
                const std::size_t n = std::min<std::uint64_t>(runs[r++ % 6], frames - start);
                std::vector<float> x(n);
                std::vector<float> y(n);
                std::vector<float> clip(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const Sample s = signal(c, position + start + i);
                    x[i] = s.x;
                    y[i] = s.y;
                    clip[i] = s.clip_input;
                }
                // `start` is relative to the block, as `j` is in `add_sample`, whereas `signal`
                // above is given the position in the whole stream.
                in_runs.accumulator.add_samples(c, x.data(), y.data(), clip.data(), start, n);
                start += n;
            }
        }
        in_runs.accumulator.finish_clip_trace_buckets();
        in_runs.accumulator.accumulate_block(*in_runs.state);
        position += frames;

        const TelemetrySnapshot a = one_by_one.snapshot();
        const TelemetrySnapshot b = in_runs.snapshot();
        for (const auto& [group_a, group_b] :
             {std::pair{&a.input, &b.input}, std::pair{&a.output, &b.output}}) {
            // Exact equality is intended, since both ways must give the same bits of arithmetic.
            // It also rules out NaN levels: NaN never equals itself, so the NaN output at frame 77
            // would fail here if it reached a meter.
            EXPECT_EQ(group_a->peak_db, group_b->peak_db);
            EXPECT_EQ(group_a->rms_db, group_b->rms_db);
            EXPECT_EQ(group_a->over_dbfs, group_b->over_dbfs);
            for (std::size_t c = 0; c < 2; ++c) {
                EXPECT_EQ(group_a->channels[c].peak_db, group_b->channels[c].peak_db);
                EXPECT_EQ(group_a->channels[c].rms_db, group_b->channels[c].rms_db);
            }
        }
        for (std::size_t c = 0; c < 2; ++c) {
            expected[c].insert(expected[c].end(), a.clip_trace.channels[c].begin(),
                               a.clip_trace.channels[c].end());
            got[c].insert(got[c].end(), b.clip_trace.channels[c].begin(),
                          b.clip_trace.channels[c].end());
        }
    }
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(got[c], expected[c]) << "channel " << c;
        // The blocks add up to 2749 frames, which completes buckets 0 to 5 and leaves bucket 6
        // open. The bound keeps two empty traces from passing as equal.
        EXPECT_GE(got[c].size(), 6u);
    }
}

// A constant full-scale block raises the smoothed power by h = 1 − e^(−dt / 100 ms); silence
// then lets it decay by (1 − h) per block.
TEST(TelemetryAccumulatorTest, RmsFollowsAHundredMillisecondTimeConstant) {
    Meters meters(48000.0, 480);
    const double h = 1.0 - std::exp(-0.1); // 480 samples at 48 kHz: dt = 10 ms
    meters.block(480, 2, [](std::size_t, std::uint64_t) { return Sample{1.0f, 0.5f, 1.0f}; });
    // h is about 0.0952, so the level is about -10.21 dB after one block. The output has amplitude
    // 0.5 and thus power 0.25, which puts it about 6.02 dB lower.
    EXPECT_NEAR(meters.state->input_levels.rms_db.load(), 10.0 * std::log10(h), 1e-3);
    EXPECT_NEAR(meters.state->output_levels.rms_db.load(), 10.0 * std::log10(h * 0.25), 1e-3);
    EXPECT_NEAR(meters.state->input_channels[1].rms_db.load(), 10.0 * std::log10(h), 1e-3);
    EXPECT_EQ(meters.snapshot().input.peak_db, 0.0f);

    // Each silent block multiplies the power by e^(-0.1), a drop of about 0.434 dB, so ten of them
    // bring the level from about -10.21 to -14.56 dB.
    for (int n = 1; n <= 10; ++n) {
        meters.silent_block(480);
        SCOPED_TRACE(n);
        EXPECT_NEAR(meters.state->input_levels.rms_db.load(),
                    10.0 * std::log10(h * std::pow(1.0 - h, n)), 1e-3);
    }
    EXPECT_EQ(meters.snapshot().input.peak_db, telemetry_floor_db); // peak of the silent blocks
    // The maximum was set by the first block at about -10.21 dB and must not follow the decay.
    EXPECT_GT(meters.state->input_levels.max_rms_db.load(), -10.3f);
}

TEST(TelemetryAccumulatorTest, AnOverLandsInExactlyOneSnapshot) {
    Meters meters(48000.0, 64);
    // One sample on one channel is enough: 1.5 is 20 · log10(1.5) = 3.52 dB above full scale. The
    // group flags must rise with it while channel 0, at 0.25, stays clear.
    meters.block(64, 2, [](std::size_t channel, std::uint64_t frame) {
        const float v = (channel == 1 && frame == 7) ? 1.5f : 0.25f;
        return Sample{v, v, v};
    });
    const TelemetrySnapshot first = meters.snapshot();
    EXPECT_TRUE(first.input.over_dbfs);
    EXPECT_TRUE(first.output.over_dbfs);
    EXPECT_FALSE(first.input.channels[0].over_dbfs);
    EXPECT_TRUE(first.input.channels[1].over_dbfs);
    EXPECT_TRUE(first.output.channels[1].over_dbfs);
    EXPECT_NEAR(first.input.peak_db, 3.5218f, 1e-3);

    meters.silent_block(64);
    const TelemetrySnapshot second = meters.snapshot();
    EXPECT_FALSE(second.input.over_dbfs);
    EXPECT_FALSE(second.output.over_dbfs);
    EXPECT_FALSE(second.input.channels[1].over_dbfs);
    EXPECT_EQ(second.input.peak_db, telemetry_floor_db);
    EXPECT_NEAR(second.input.max_peak_db, 3.5218f, 1e-3); // held until reset
}

TEST(TelemetryAccumulatorTest, PeaksAreHeldUntilTheSnapshotAndMaximaUntilTheReset) {
    Meters meters(48000.0, 64);
    const auto level = [](float v) {
        return [v](std::size_t, std::uint64_t) { return Sample{v, v, v}; };
    };
    // Two blocks pass before the first snapshot, so the quieter second one must not replace the
    // 0.5 of the first. That snapshot takes the peak, and the next one therefore shows 0.25 while
    // the maximum keeps 0.5.
    meters.block(64, 2, level(0.5f));
    meters.block(64, 2, level(0.25f));
    TelemetrySnapshot s = meters.snapshot();
    EXPECT_FLOAT_EQ(s.input.peak_db, amplitude_to_db(0.5));
    EXPECT_FLOAT_EQ(s.output.channels[0].peak_db, amplitude_to_db(0.5));

    meters.block(64, 2, level(0.25f));
    s = meters.snapshot();
    EXPECT_FLOAT_EQ(s.input.peak_db, amplitude_to_db(0.25));
    EXPECT_FLOAT_EQ(s.input.max_peak_db, amplitude_to_db(0.5));
    EXPECT_FLOAT_EQ(s.output.channels[1].max_peak_db, amplitude_to_db(0.5));

    // The snapshot right after the reset has no new block behind it and must show the floor. The
    // later block at 0.125 then has to set the maxima itself, which proves that the old 0.5 is
    // gone.
    meters.state->reset_maxima();
    s = meters.snapshot();
    EXPECT_EQ(s.input.max_peak_db, telemetry_floor_db);
    EXPECT_EQ(s.output.channels[1].max_rms_db, telemetry_floor_db);
    meters.block(64, 2, level(0.125f));
    s = meters.snapshot();
    EXPECT_FLOAT_EQ(s.input.max_peak_db, amplitude_to_db(0.125));
    EXPECT_FLOAT_EQ(s.output.channels[0].max_peak_db, amplitude_to_db(0.125));
}

TEST(TelemetryAccumulatorTest, MonoBlockShowsChannelZeroOnBothChannels) {
    Meters meters(48000.0, 512);
    // The clip input is twice the input, so its peak at frame 10 is 1.0, or 0 dB. The block is
    // longer than the 400 samples of a bucket, so one trace entry is ready for both channels to
    // show.
    meters.block(512, 1, [](std::size_t, std::uint64_t frame) {
        const float v = frame == 10 ? 0.5f : 0.1f;
        return Sample{v, v * 0.5f, v * 2.0f};
    });
    const TelemetrySnapshot s = meters.snapshot();
    for (const MeterGroupSnapshot* group : {&s.input, &s.output}) {
        EXPECT_EQ(group->channels[1].peak_db, group->channels[0].peak_db);
        EXPECT_EQ(group->channels[1].rms_db, group->channels[0].rms_db);
        EXPECT_EQ(group->channels[1].max_peak_db, group->channels[0].max_peak_db);
        EXPECT_GT(group->channels[1].peak_db, telemetry_floor_db);
    }
    EXPECT_EQ(s.clip_trace.channels[0], (std::vector<ClipTraceEntry>{{0, amplitude_to_db(1.0)}}));
    EXPECT_EQ(s.clip_trace.channels[1], s.clip_trace.channels[0]);
    EXPECT_EQ(s.input.channels[1].name, "R");
}

TEST(TelemetryAccumulatorTest, BlockPublishesCurveStateAndAdvancesSeq) {
    Meters meters(48000.0, 64);
    const TelemetryAccumulator::BlockCurve curve{6.0f, -12.0f, 3, ProcessingState::bypassed};
    meters.block(
        64, 2,
        [](std::size_t, std::uint64_t) {
            return Sample{0.5f, 0.5f, 0.5f};
        },
        &curve);
    // A fresh state starts at `seq` 1, so one published block makes it 2.
    EXPECT_EQ(meters.state->seq.load(), 2u);
    const TelemetrySnapshot s = meters.snapshot();
    EXPECT_EQ(s.seq, 2u);
    EXPECT_EQ(s.curve_params.clip_type, 3);
    EXPECT_EQ(s.curve_params.saturation_db, 6.0f);
    EXPECT_EQ(s.curve_params.threshold_db, -12.0f);
    EXPECT_FLOAT_EQ(s.curve_marker.input_peak_db, amplitude_to_db(0.5));
    EXPECT_EQ(s.processing.state, "bypassed");
    // The next block begins active again unless the processor says otherwise.
    meters.silent_block(64);
    EXPECT_EQ(meters.snapshot().processing.state, "active");
}

TEST(TelemetryStateTest, ActivationStartsANewSessionAndDropsUnreadTrace) {
    TelemetryState state;
    // An unread entry is left in the ring first, because an empty ring would pass the check below
    // even if activation dropped nothing. Deactivation gets the same treatment with the other
    // ring.
    state.clip_trace_rings[0].push({5, -6.0f});
    state.mark_activated(44100.0);
    EXPECT_EQ(state.sample_rate.load(), 44100.0);
    EXPECT_EQ(state.processing_state.load(), 1u);
    EXPECT_EQ(state.session_id.load(), 1u);
    EXPECT_EQ(state.seq.load(), 2u);
    EXPECT_TRUE(drain_clip_trace_ring(state.clip_trace_rings[0]).empty());

    state.clip_trace_rings[1].push({6, -6.0f});
    state.mark_deactivated();
    EXPECT_EQ(state.processing_state.load(), 0u);
    EXPECT_EQ(state.session_id.load(), 2u);
    EXPECT_EQ(state.seq.load(), 3u);
    EXPECT_TRUE(drain_clip_trace_ring(state.clip_trace_rings[1]).empty());
}

TEST(TelemetryStateTest, ProcessingStateNames) {
    const struct {
        std::uint32_t state;
        const char* name;
    } cases[] = {
        {0, "inactive"}, {1, "active"}, {2, "bypassed"}, {3, "inactive"}, {99, "inactive"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(processing_state_name(c.state), c.name) << c.state;
    }
}

TEST(TelemetryStateTest, FreshStateSnapshotsTheInitialValues) {
    TelemetryState state;
    const TelemetrySnapshot s = take_telemetry_snapshot(state, state.seq.load());
    EXPECT_EQ(s.seq, 1u);
    EXPECT_EQ(s.processing.state, "inactive");
    EXPECT_EQ(s.curve_params.clip_type, 1);
    EXPECT_EQ(s.curve_params.threshold_db, -3.0f);
    EXPECT_EQ(s.clip_trace.bucket_hz, 120.0);
    EXPECT_EQ(s.input.channels[0].name, "L");
    EXPECT_EQ(s.output.rms_db, telemetry_floor_db);
}

TEST(ClipTraceRingTest, KeepsTheNewestEntriesWhenTheReaderFallsBehind) {
    auto ring = std::make_unique<ClipTraceRing>();
    // 904 more entries are pushed than the ring holds, so the oldest 904 are lost and the first
    // one drained has index 904 and value 4.
    for (std::uint64_t i = 0; i < 5000; ++i) {
        ring->push({i, static_cast<float>(i % 100)});
    }
    const auto entries = drain_clip_trace_ring(*ring);
    ASSERT_EQ(entries.size(), ClipTraceRing::capacity);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].bucket_index, 5000 - 4096 + i);
        ASSERT_EQ(entries[i].original_db, static_cast<float>(entries[i].bucket_index % 100));
    }
    EXPECT_TRUE(drain_clip_trace_ring(*ring).empty());
    ring->push({5000, 1.0f});
    EXPECT_EQ(drain_clip_trace_ring(*ring), (std::vector<ClipTraceEntry>{{5000, 1.0f}}));
}

// The audio thread writes the ring and raises a peak while the main thread drains and takes
// the peak. No entry may come out torn or out of order, the newest entry must arrive, and no
// raised peak may be lost between two takes.
TEST(ClipTraceRingTest, TwoThreadStressLosesNoNewestEntryAndNoPeak) {
    constexpr std::uint64_t total = 200000;
    auto ring = std::make_unique<ClipTraceRing>();
    AtomicF32 peak{telemetry_floor_db};
    std::atomic<std::uint64_t> written{0}; // the last value whose raise has completed
    // The value can be recomputed from the index, so an entry mixed from two pushes is caught:
    // entries one ring length of 4096 apart have different values. Whole numbers up to 200000 are
    // exact in a float, so equality is a fair test here and for the peaks.
    const auto db_of = [](std::uint64_t i) { return static_cast<float>(i % 1000) - 500.0f; };

    std::thread writer([&] {
        for (std::uint64_t i = 1; i <= total; ++i) {
            ring->push({i, db_of(i)});
            peak.raise_to(static_cast<float>(i));
            // Stored after the push and the raise, with release order. A reader that loads `i`
            // with acquire order is thus sure that both have happened for `i`.
            written.store(i, std::memory_order_release);
        }
    });

    std::vector<ClipTraceEntry> entries;
    std::uint64_t last_index = 0;
    std::uint64_t drained = 0;
    // Raises grow, so every value raised before a take must show in that take or an earlier
    // one; a lost raise (a take that is not one atomic exchange) breaks this at some point,
    // and always at the final take.
    float highest_take = telemetry_floor_db;
    const auto check_take = [&](float take, std::uint64_t written_before) {
        highest_take = std::max(highest_take, take);
        if (written_before > 0) {
            ASSERT_GE(highest_take, static_cast<float>(written_before));
        }
    };
    const auto drain = [&] {
        entries.clear();
        ring->drain_into(entries);
        for (const ClipTraceEntry& e : entries) {
            // Indices start at 1 and `last_index` at 0, so the first entry passes. Gaps are
            // allowed, since the writer may overwrite entries before they are read; going back or
            // repeating is not.
            ASSERT_GT(e.bucket_index, last_index);
            ASSERT_EQ(e.original_db, db_of(e.bucket_index));
            last_index = e.bucket_index;
        }
        drained += entries.size();
    };
    while (written.load(std::memory_order_acquire) < total) {
        drain();
        // Read before the exchange, not after: a raise finished between the two would otherwise be
        // demanded of a take that came too early to see it.
        const std::uint64_t before = written.load(std::memory_order_acquire);
        check_take(peak.exchange(telemetry_floor_db), before);
        // A failed ASSERT inside a lambda leaves just that lambda, so the loop has to check for
        // it. It breaks instead of returning because the writer must still be joined: destroying a
        // joinable `std::thread` ends the program.
        if (testing::Test::HasFatalFailure()) {
            break;
        }
    }
    writer.join();
    // The loop can end with the last entries and the last raise still unread, so both are
    // collected once more after the join, when nothing is being written.
    drain();
    check_take(peak.exchange(telemetry_floor_db), total);
    EXPECT_EQ(last_index, total);
    // How many entries are overwritten depends on thread timing, so the count has only bounds: no
    // entry is read twice, and at least one full ring is received.
    EXPECT_LE(drained, total);
    EXPECT_GE(drained, ClipTraceRing::capacity);
}

} // namespace
} // namespace quorvane
