// Lifecycle, senders and the facilitator.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "loop_fixture.hpp"
#include "run_loop/call_on_loop.hpp"
#include "run_loop/main_thread.hpp"
#include "run_loop/run_loop.hpp"
#include "run_loop/thread_wait.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {
namespace {

using testing::LoopScope;
using testing::pump_until;

// Checks the run loop's lifetime, its direct and facilitated senders, and calls from other
// threads. The test's thread normally plays the loop thread: a scope or a bare init starts the
// loop, closures are sent from here or from helper threads, and pumping dispatches them until a
// flag or counter shows the outcome. Weak pointers to captured state show when a closure is
// released without having run. Successful inits and shutdowns must balance within a test, because
// the instance count and the thread binding are process-wide and would carry over into the next
// one.
template <class F>
auto on_other_thread(F f) {
    // The result type must be default-constructible and assignable. The join orders the write
    // before the read; an exception leaving f would end the process, as it would escape a
    // std::thread.
    decltype(f()) out{};
    std::thread([&] { out = f(); }).join();
    return out;
}

TEST(RunLoopLifecycle, InitIsCountedAndBoundToTheFirstThread) {
    EXPECT_FALSE(RunLoop::is_run_loop_thread());
    ASSERT_TRUE(RunLoop::init().has_value());
    ASSERT_TRUE(RunLoop::init().has_value()); // a second instance on the same thread

    // The count stands at 2 and the loop belongs to this thread, so the call fails and leaves the
    // count alone: two shutdowns remain due, not three.
    auto other = on_other_thread([] { return RunLoop::init(); });
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error(), RunLoopError::NotRunLoopThread);
    EXPECT_STREQ(run_loop_error_text(other.error()),
                 "RunLoop::init() must be called from the run loop thread.");
    EXPECT_FALSE(on_other_thread([] { return RunLoop::is_run_loop_thread(); }));

    RunLoop::shutdown();
    // One instance is left: the loop still works.
    EXPECT_TRUE(RunLoop::is_run_loop_thread());
    bool ran = false;
    RunLoop::sender().send([&] { ran = true; });
    EXPECT_TRUE(pump_until([&] { return ran; }));

    RunLoop::shutdown(); // the failed init owed none
    EXPECT_FALSE(RunLoop::is_run_loop_thread());

    // A new loop may start on another thread, which then is the run-loop thread.
    const bool other_thread_ran_loop = on_other_thread([] {
        // The scope ends on this same thread on either return path, so the binding is gone before
        // the test's thread checks it again.
        LoopScope scope;
        if (!RunLoop::is_run_loop_thread()) {
            return false;
        }
        bool ran_there = false;
        RunLoop::sender().send([&] { ran_there = true; });
        return pump_until([&] { return ran_there; });
    });
    EXPECT_TRUE(other_thread_ran_loop);
    EXPECT_FALSE(RunLoop::is_run_loop_thread());
}

TEST(RunLoopLifecycle, UnmatchedShutdownIsIgnored) {
    RunLoop::shutdown(); // logged, no underflow
    // Had the extra shutdown pushed the count below zero, this init would not bring it to one.
    LoopScope scope;
    EXPECT_TRUE(RunLoop::is_run_loop_thread());
}

TEST(RunLoopSenders, KindDependsOnTheCallingThread) {
    LoopScope scope;
    EXPECT_EQ(RunLoop::sender().kind(), RunLoopSender::Kind::direct);
    EXPECT_EQ(on_other_thread([] { return RunLoop::sender().kind(); }),
              RunLoopSender::Kind::facilitated);
    EXPECT_TRUE(MainThreadFacilitator::is_main_thread());
    EXPECT_FALSE(on_other_thread([] { return MainThreadFacilitator::is_main_thread(); }));
}

TEST(RunLoopSenders, ClosuresFromSeveralThreadsRunInSendOrderOnTheLoopThread) {
    LoopScope scope;
    constexpr int k_threads = 4;
    constexpr int k_per_thread = 200;
    // Shared by threads 0 and 2; threads 1 and 3 fetch a sender of their own.
    const RunLoopSender direct = RunLoop::sender();
    const auto loop_thread = std::this_thread::get_id();
    // Only touched on the loop thread.
    std::vector<std::vector<int>> seen(k_threads);
    int wrong_thread = 0;
    int total = 0;

    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            // Half the threads use the sender made on the loop thread, half their own
            // facilitated one.
            const RunLoopSender sender = t % 2 == 0 ? direct : RunLoop::sender();
            for (int i = 0; i < k_per_thread; ++i) {
                // t and i are copied because the loop has moved on by the time the closure runs.
                // The references stay valid, since the test's locals outlive the pumping below.
                sender.send([&, t, i] {
                    wrong_thread += std::this_thread::get_id() == loop_thread ? 0 : 1;
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    // Joining before any pumping leaves all 4 * 200 = 800 closures queued at once. A send that
    // waited for the loop would hang here.
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(pump_until([&] { return total == k_threads * k_per_thread; }));
    EXPECT_EQ(wrong_thread, 0);
    // Order holds per sending thread only. Closures of different threads may interleave, hence one
    // list for each.
    for (int t = 0; t < k_threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(k_per_thread));
        for (int i = 0; i < k_per_thread; ++i) {
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
}

TEST(RunLoopSenders, AFailingClosureIsContainedAndTheNextOneRuns) {
    LoopScope scope;
    bool after = false;
    const RunLoopSender sender = RunLoop::sender();
    sender.send([] { throw std::runtime_error("closure failure"); });
    // An int is not a std::exception, so containment has to catch more than that type.
    sender.send([] { throw 42; });
    sender.send([&] { after = true; });
    EXPECT_TRUE(pump_until([&] { return after; }));
}

TEST(RunLoopSenders, DirectSenderKeptPastTeardownReleasesTheClosureUnrun) {
    std::optional<RunLoopSender> kept;
    {
        LoopScope scope;
        kept = RunLoop::sender();
    }
    // The closure becomes the sole owner of this state, so the weak pointer expires exactly when
    // the closure is destroyed.
    auto state = std::make_shared<int>(1);
    std::weak_ptr<int> watch = state;
    bool ran = false;
    EXPECT_FALSE(kept->send([&ran, state = std::move(state)] { ran = true; }));
    EXPECT_TRUE(watch.expired()); // released on this thread, at once
    EXPECT_FALSE(ran);
}

TEST(RunLoopSenders, ADirectSendTakesNoProcessWideLock) {
    LoopScope scope;
    int ran = 0;
    // Returns how many locks the calling thread took during one send. The closure itself runs
    // later, in the pump at the end, and so does not add to the difference.
    auto locks_taken = [&](const RunLoopSender& sender) {
        const std::uint64_t before = vartel::lock_acquisitions_on_this_thread();
        sender.send([&] { ++ran; });
        return vartel::lock_acquisitions_on_this_thread() - before;
    };
    const std::uint64_t direct = locks_taken(RunLoop::sender());
    const std::uint64_t facilitated = locks_taken(RunLoopSender::facilitated());
#ifdef _WIN32
    EXPECT_EQ(direct, 1u); // the queue lock; the post itself is PostMessageW
#endif
    EXPECT_EQ(facilitated, direct + 1); // plus the facilitator lock
    // Both closures refer to a local variable, so they are run before the test leaves its scope.
    EXPECT_TRUE(pump_until([&] { return ran == 2; }));
}

TEST(CallOnLoop, AnotherThreadGetsTheResultOrABrokenPromise) {
    std::optional<RunLoopSender> kept;
    {
        LoopScope scope;
        kept = RunLoop::sender();
        const auto loop_thread = std::this_thread::get_id();
        std::atomic<bool> answered{false};
        // The starting values are the opposite of what is expected below, so a result that was
        // never assigned fails the check.
        std::expected<bool, PromiseError> on_loop_thread = false;
        std::expected<Unit, PromiseError> failed = Unit{};
        std::thread caller([&] {
            on_loop_thread = wait_on_this_thread(
                call_marshalled(*kept, [&] { return std::this_thread::get_id() == loop_thread; }));
            // The exception is contained on the loop thread and does not travel to the caller; the
            // caller only sees that the promise was released without a value.
            failed = wait_on_this_thread(
                call_on_loop(*kept, [] { throw std::runtime_error("call failure"); }));
            answered = true;
        });
        // Pumping has to come before the join: the caller waits for closures that only this thread
        // can run, so joining first would hang both.
        EXPECT_TRUE(pump_until([&] { return answered.load(); }));
        caller.join();
        EXPECT_EQ(on_loop_thread, true);
        EXPECT_EQ(failed, std::unexpected(PromiseError::broken));
    }
    // The loop is gone: the call never runs and the caller is not left waiting.
    auto gone = wait_on_this_thread(call_on_loop(*kept, [] { return 1; }));
    EXPECT_EQ(gone, std::unexpected(PromiseError::broken));
}

TEST(RunLoopTeardown, LastShutdownReleasesTimersClosuresAndTasksUnrun) {
    ASSERT_TRUE(RunLoop::init().has_value());
    ASSERT_TRUE(RunLoop::init().has_value());
    // This reference keeps the loop object alive past teardown, so that its state can still be
    // queried below.
    auto loop = RunLoop::current();

    auto timer_state = std::make_shared<int>(0);
    auto closure_state = std::make_shared<int>(0);
    auto task_state = std::make_shared<int>(0);
    std::weak_ptr<int> timer_watch = timer_state, closure_watch = closure_state,
                       task_watch = task_state;
    int ran = 0;
    // A minute is far beyond the test's running time, so the timer is still pending at teardown.
    // Detaching it keeps the dropped handle from cancelling it earlier.
    loop->schedule(std::chrono::seconds(60), [&, s = std::move(timer_state)] { ++ran; }).detach();
    // A pending task: it never completes by itself.
    (void)loop->spawn(Future<Unit>::from_poll(
        [s = std::move(task_state)](const Waker&) -> std::optional<Unit> { return std::nullopt; }));
    ASSERT_TRUE(pump_until([&] { return loop->live_task_count() == 1; }));
    // Sent after the last pump, so it is still in the queue when the loop goes down.
    loop->platform_sender().send([&, s = std::move(closure_state)] { ++ran; });

    RunLoop::shutdown(); // not the last instance
    EXPECT_FALSE(timer_watch.expired());
    EXPECT_FALSE(task_watch.expired());

    RunLoop::shutdown();
    EXPECT_TRUE(timer_watch.expired());
    EXPECT_TRUE(closure_watch.expired());
    EXPECT_TRUE(task_watch.expired()); // aborted: its captured state went during teardown
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(loop->is_shut_down());
    EXPECT_FALSE(RunLoop::is_run_loop_thread());

    // The kept reference is a shut-down loop; a timer on it never runs.
    auto late = std::make_shared<int>(0);
    std::weak_ptr<int> late_watch = late;
    // On a live loop a zero delay would be due at the next dispatch. Here the closure is already
    // released when the statement ends.
    loop->schedule(std::chrono::milliseconds(0), [&, s = std::move(late)] { ++ran; }).detach();
    EXPECT_TRUE(late_watch.expired());
}

TEST(RunLoopTeardown, AClosureThatShutsTheLoopDownStopsItsBatch) {
    ASSERT_TRUE(RunLoop::init().has_value());
    auto loop = RunLoop::current();
    bool later_ran = false;
    bool shut = false;
    const RunLoopSender sender = loop->platform_sender();
    // Both closures are queued before any dispatch, so the second may already belong to the batch
    // being run when the first one tears the loop down.
    sender.send([&] {
        RunLoop::shutdown();
        shut = true;
    });
    sender.send([&] { later_ran = true; });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The flag ends the pumping as soon as the loop is shut down, and the local reference keeps
    // the loop object alive while its own closure calls shutdown inside pump_once.
    while (!shut && std::chrono::steady_clock::now() < give_up) {
        loop->pump_once();
    }
    EXPECT_TRUE(shut);
    EXPECT_FALSE(later_ran);
    EXPECT_FALSE(RunLoop::is_run_loop_thread());
}

// ---- fatal misuse ----------------------------------------------------------------------

class RunLoopDeathTest : public ::testing::Test {
protected:
    // In this style the child process runs the test binary afresh up to the death statement
    // instead of continuing from a fork, which matters when threads are involved.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RunLoopDeathTest, CurrentBeforeInit) {
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(RunLoop::current(), "RunLoop not initialized. Call RunLoop::init\\(\\) first");
}

TEST_F(RunLoopDeathTest, CurrentOffTheRunLoopThread) {
    // The loop is started inside the statement, so it exists only in the child process and the
    // parent has nothing to shut down.
    EXPECT_DEATH(
        {
            LoopScope scope;
            std::thread([] { (void)RunLoop::current(); }).join();
        },
        "RunLoop::current\\(\\) can only be called from the run loop thread");
}

TEST_F(RunLoopDeathTest, FacilitatedSendWithoutALoop) {
    EXPECT_DEATH(RunLoopSender::facilitated().send([] {}),
                 "MainThreadFacilitator is not initialized. Call RunLoop::init\\(\\) first.");
    EXPECT_DEATH(std::thread([] { (void)RunLoop::sender(); }).join(),
                 "MainThreadFacilitator is not initialized");
}

TEST_F(RunLoopDeathTest, SpawnAndBlockOnAShutDownLoop) {
    // The reference is declared outside the inner scope, so it outlives the shutdown and the call
    // reaches a loop object that still exists but is shut down.
    EXPECT_DEATH(
        {
            std::shared_ptr<RunLoop> kept;
            {
                LoopScope scope;
                kept = RunLoop::current();
            }
            kept->spawn(make_ready_future());
        },
        "Cannot spawn task on shut down RunLoop");
    EXPECT_DEATH(
        {
            std::shared_ptr<RunLoop> kept;
            {
                LoopScope scope;
                kept = RunLoop::current();
            }
            kept->block_on(make_ready_future(1));
        },
        "Cannot block on shut down RunLoop");
}

} // namespace
} // namespace vartel::run_loop
