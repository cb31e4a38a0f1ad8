// Spawned tasks: first poll, wakes from other threads, failures, abort at teardown.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "loop_fixture.hpp"
#include "run_loop/promise.hpp"

namespace vartel::run_loop {
namespace {

using testing::LoopScope;
using testing::pump_until;

// Drives tasks through hand-written poll closures that count their calls or keep the waker they
// are given. Spawning does not poll; the first poll comes when the loop is pumped. An empty result
// leaves the task waiting, and a wake, from the loop thread or another one, brings it back for a
// further poll on the loop. A task is over once its poll returns a value or throws, or when the
// loop is torn down; wakes after that have no effect.
TEST(Tasks, SpawnDoesNotPollAndAPoolThreadWakeCompletesTheTask) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto [promise, future] = make_promise<int>();
    int polls = 0;
    int result = 0;
    std::weak_ptr<Task> watch;
    {
        TaskHandle handle = loop->spawn(Future<Unit>::from_poll(
            [&, f = std::move(future)](const Waker& waker) mutable -> std::optional<Unit> {
                ++polls;
                // Passing on the task's own waker ties the promise to the task: setting the value
                // later wakes the task, not just the inner future.
                auto value = f.poll(waker);
                if (!value) {
                    return std::nullopt;
                }
                result = value->value_or(-1);
                return Unit{};
            }));
        watch = handle.task();
        EXPECT_EQ(polls, 0);
    } // the handle is dropped at once, as every user does
    // Waiting for the first poll makes the count exact. If the value were set earlier, the first
    // poll could already find it and the total would be 1 instead of 2.
    ASSERT_TRUE(pump_until([&] { return polls == 1; }));
    std::thread pool([p = std::move(promise)]() mutable { p.set_value(5); });
    pool.join();
    EXPECT_TRUE(pump_until([&] { return result == 5; }));
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(watch.expired()); // released when its last run closure ended
    EXPECT_EQ(loop->live_task_count(), 0u);
}

TEST(Tasks, AFailedTaskIsNeverPolledAgainAndTheLoopGoesOn) {
    LoopScope scope;
    auto loop = RunLoop::current();
    int polls = 0;
    TaskHandle handle =
        loop->spawn(Future<Unit>::from_poll([&](const Waker&) -> std::optional<Unit> {
            ++polls;
            throw std::runtime_error("task failure");
        }));
    bool next_ran = false;
    // Sent after the spawn, so once this closure has run, the task's first poll is over and its
    // outcome can be read.
    loop->platform_sender().send([&] { next_ran = true; });
    ASSERT_TRUE(pump_until([&] { return next_ran; }));
    EXPECT_EQ(handle.task()->outcome(), Task::Outcome::failed);
    handle.task()->wake();
    handle.task()->wake();
    testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_EQ(polls, 1);
}

TEST(Tasks, AWakeAfterTeardownIsLostSilently) {
    Waker kept;
    {
        LoopScope scope;
        auto loop = RunLoop::current();
        bool polled = false;
        (void)loop->spawn(Future<Unit>::from_poll([&](const Waker& waker) -> std::optional<Unit> {
            // The copy outlives the loop, so the wake below reaches for a task whose loop is gone,
            // and does so from a foreign thread.
            kept = waker;
            polled = true;
            return std::nullopt;
        }));
        ASSERT_TRUE(pump_until([&] { return polled; }));
    }
    std::thread([&] { kept.wake(); }).join();
    kept = Waker();
}

TEST(Tasks, ATaskWokenWhileItsOwnPollWaitsIsNotPolledReentrantly) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto [promise, future] = make_promise<int>();
    int depth = 0;
    int max_depth = 0;
    bool finished = false;
    // Doubles as the first-poll flag: engaged during the first poll and emptied at its end, so the
    // next poll takes the other branch.
    std::optional<Promise<int>> gate(std::move(promise));
    Waker own;
    // The task's first poll waits (block_on) for a closure that wakes the task itself.
    (void)loop->spawn(Future<Unit>::from_poll(
        [&, f = std::move(future)](const Waker& waker) mutable -> std::optional<Unit> {
            // Raised on entry and lowered on exit, so a poll nested inside another would record a
            // depth of 2.
            max_depth = std::max(max_depth, ++depth);
            own = waker;
            std::optional<Unit> answer;
            if (gate) {
                auto [inner_promise, inner] = make_promise<int>();
                loop->platform_sender().send([&, p = std::move(inner_promise)]() mutable {
                    own.wake(); // the task is still inside its poll
                    p.set_value(1);
                });
                (void)loop->block_on(std::move(inner));
                // The outer future has not been polled yet and holds no waker, so this wakes
                // nothing. The second poll comes only from the wake made during block_on, which
                // must therefore be remembered until this poll returns.
                gate->set_value(1);
                gate.reset();
            } else if (f.poll(waker)) {
                finished = true;
                answer = Unit{};
            }
            --depth;
            return answer;
        }));
    EXPECT_TRUE(pump_until([&] { return finished; }));
    EXPECT_EQ(max_depth, 1);
}

} // namespace
} // namespace vartel::run_loop
