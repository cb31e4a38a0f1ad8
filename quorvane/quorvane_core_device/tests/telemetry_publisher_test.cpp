// The telemetry publisher, driven by a hand-run scheduler in place of the run loop.

#include "quorvane_core_device/telemetry_publisher.hpp"

#include <deque>
#include <stdexcept>

#include <gtest/gtest.h>

#include "quorvane_core_device/telemetry_accumulator.hpp"

namespace quorvane {
namespace {

// Keeps the closures it is given until a test calls tick(), so no time passes and no thread is
// involved. Delays are recorded but not waited for.
class ManualScheduler final : public TelemetryScheduler {
public:
    bool schedule_once(std::chrono::nanoseconds delay, std::function<void()> closure) override {
        if (refuse) {
            return false;
        }
        delays.push_back(delay);
        pending.push_back(std::move(closure));
        return true;
    }

    // Fires the oldest timer; false when none is pending.
    bool tick() {
        if (pending.empty()) {
            return false;
        }
        // The closure leaves the queue before it runs, because running it may schedule the next
        // one. Afterwards pending holds just what is still to come, and the closure with its
        // captures is destroyed when tick() returns.
        auto closure = std::move(pending.front());
        pending.pop_front();
        closure();
        return true;
    }

    bool refuse = false;
    std::deque<std::function<void()>> pending;
    std::vector<std::chrono::nanoseconds> delays;
};

class RecordingSink final : public TelemetrySink {
public:
    // A failing send throws before storing, so sent holds only the snapshots that got through.
    void send_telemetry(std::shared_ptr<const TelemetrySnapshot> snapshot) override {
        if (fail) {
            throw std::runtime_error("sink failed");
        }
        sent.push_back(std::move(snapshot));
    }
    bool fail = false;
    std::vector<std::shared_ptr<const TelemetrySnapshot>> sent;
};

struct PublisherFixture : testing::Test {
    // A pending closure holds the scheduler, which holds the closure: break the cycle, as a
    // run loop does when it drops its timers.
    ~PublisherFixture() override {
        // Moving the queue into a local first means the closures are destroyed while the fixture
        // still keeps the scheduler alive, not from inside the scheduler's own destructor.
        auto pending = std::move(scheduler->pending);
        pending.clear();
    }

    void start() { schedule_telemetry_publisher({state, sink, alive, scheduler}); }

    // Feeds one full block of constant level. The samples and the clip trace buckets are finished
    // before accumulate_block passes the result to the shared state, which is where the publisher
    // reads it.
    void process_block(float level) {
        accumulator.begin_block(512);
        for (std::uint64_t j = 0; j < 512; ++j) {
            accumulator.add_sample(0, level, level, level, j);
        }
        accumulator.finish_clip_trace_buckets();
        accumulator.accumulate_block(*state);
    }

    std::shared_ptr<TelemetryState> state = std::make_shared<TelemetryState>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    TelemetryAccumulator accumulator{48000.0, 512};
};

TEST_F(PublisherFixture, SendsOnlyWhenSeqChangedAndKeepsTicking) {
    start();
    ASSERT_EQ(scheduler->pending.size(), 1u);

    ASSERT_TRUE(scheduler->tick()); // seq 1 against published 0: the first tick always sends
    ASSERT_EQ(sink->sent.size(), 1u);
    EXPECT_EQ(sink->sent[0]->seq, 1u);
    EXPECT_EQ(sink->sent[0]->processing.state, "inactive");

    ASSERT_TRUE(scheduler->tick()); // nothing happened since
    EXPECT_EQ(sink->sent.size(), 1u);

    state->mark_activated(48000.0);
    process_block(0.5f);
    ASSERT_TRUE(scheduler->tick());
    ASSERT_EQ(sink->sent.size(), 2u);
    const TelemetrySnapshot& s = *sink->sent[1];
    // Activation and the block each raised seq by one, from 1 to 3, but one tick sends a single
    // snapshot carrying both changes.
    EXPECT_EQ(s.seq, 3u);
    EXPECT_EQ(s.sample_rate, 48000.0);
    EXPECT_EQ(s.processing.state, "active");
    EXPECT_EQ(s.processing.session_id, 1u);
    EXPECT_FLOAT_EQ(s.input.peak_db, amplitude_to_db(0.5));
    EXPECT_EQ(s.clip_trace.channels[0], (std::vector<ClipTraceEntry>{{0, amplitude_to_db(0.5)}}));
    EXPECT_EQ(state->published_seq.load(), 3u);
    // The peaks it reported were taken.
    EXPECT_EQ(state->input_levels.peak_db.load(), telemetry_floor_db);

    for (const auto delay : scheduler->delays) {
        EXPECT_EQ(delay, std::chrono::milliseconds(33));
    }
    EXPECT_EQ(scheduler->pending.size(), 1u); // exactly one timer in flight at any time
}

TEST_F(PublisherFixture, StopsAtTheFirstTickAfterTheDeviceIsGone) {
    start();
    // The block makes a send due, so an empty sink can only come from the alive flag.
    process_block(0.5f);
    alive->store(false);
    std::weak_ptr<TelemetryState> weak_state = state;
    // With the test's own reference gone, weak_state expires only if the publisher's chain lets go
    // of the state too.
    state.reset();
    ASSERT_TRUE(scheduler->tick());
    EXPECT_TRUE(sink->sent.empty());
    EXPECT_TRUE(scheduler->pending.empty());
    EXPECT_TRUE(weak_state.expired()); // the chain released its references
}

TEST_F(PublisherFixture, FailedSendIsLoggedAndTheChainGoesOn) {
    start();
    sink->fail = true;
    ASSERT_TRUE(scheduler->tick());
    // The exception does not leave the tick, and the next timer is still scheduled.
    EXPECT_EQ(scheduler->pending.size(), 1u);
    sink->fail = false;
    process_block(0.25f);
    ASSERT_TRUE(scheduler->tick());
    // The new block changes seq, so this send is due whether or not the failed snapshot counted as
    // published.
    EXPECT_EQ(sink->sent.size(), 1u);
}

TEST_F(PublisherFixture, RefusedTimerEndsTheChainQuietly) {
    scheduler->refuse = true;
    start();
    // Nothing was queued, so there is nothing to fire, and start() itself sent no snapshot.
    EXPECT_FALSE(scheduler->tick());
    EXPECT_TRUE(sink->sent.empty());
}

} // namespace
} // namespace quorvane
