// block_on: polling only after wakes, pumping the loop's own work, failures, and marshalled
// closures that arrive during a wait.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "loop_fixture.hpp"
#include "run_loop/promise.hpp"
#include "run_loop/thread_wait.hpp"

namespace vartel::run_loop {
namespace {

using testing::LoopScope;
using testing::pump_until;

template <class T>
Future<T> counting(Future<T> inner, int& polls) {
    return Future<T>::from_poll([inner = std::move(inner), &polls](const Waker& waker) mutable {
        ++polls;
        return inner.poll(waker);
    });
}

TEST(BlockOn, AReadyFutureIsPolledOnceAndNothingIsPumped) {
    LoopScope scope;
    auto loop = RunLoop::current();
    bool queued_ran = false;
    loop->platform_sender().send([&] { queued_ran = true; });
    int polls = 0;
    EXPECT_EQ(loop->block_on(counting(make_ready_future(3), polls)), 3);
    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(queued_ran);
    EXPECT_TRUE(pump_until([&] { return queued_ran; }));
}

TEST(BlockOn, AFutureCompletedByAPoolThreadIsPolledOnlyAfterItsWake) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto [promise, future] = make_promise<int>();
    std::thread pool([p = std::move(promise)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        p.set_value(11);
    });
    int polls = 0;
    auto value = loop->block_on(counting(std::move(future), polls));
    pool.join();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 11);
    EXPECT_EQ(polls, 2); // once at the start, once after the wake; the pump steps poll nothing
}

TEST(BlockOn, WorkQueuedBeforeTheWaitRunsDuringIt) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto [promise, future] = make_promise<int>();
    bool timer_fired = false;
    loop->schedule(std::chrono::milliseconds(1), [&] { timer_fired = true; }).detach();
    loop->platform_sender().send([&, p = std::move(promise)]() mutable { p.set_value(1); });
    auto value = loop->block_on(std::move(future)); // only the queued closure completes it
    EXPECT_TRUE(value.has_value());
    EXPECT_TRUE(pump_until([&] { return timer_fired; }));
}

TEST(BlockOn, AFailureOfThePollReachesTheCallerAndClearsTheWait) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto failing = Future<int>::from_poll(
        [](const Waker&) -> std::optional<int> { throw std::runtime_error("poll failure"); });
    EXPECT_THROW(loop->block_on(std::move(failing)), std::runtime_error);
    EXPECT_EQ(loop->block_on(make_ready_future(2)), 2); // not taken for a nested wait
}

TEST(BlockOn, ATimerFiresDuringTheWait) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto [promise, future] = make_promise<int>();
    loop->schedule(std::chrono::milliseconds(5),
                   [p = std::move(promise)]() mutable { p.set_value(9); })
        .detach();
    auto value = loop->block_on(std::move(future)); // only the timer completes it
    EXPECT_EQ(value.value_or(0), 9);
}

TEST(BlockOn, MarshalledCallsArrivingDuringAWaitRunRightAfterItInOrder) {
    LoopScope scope;
    auto loop = RunLoop::current();
    const RunLoopSender direct = loop->platform_sender();
    auto [outer_promise, outer] = make_promise<int>();
    std::vector<int> order; // touched on the loop thread only
    std::atomic<int> host_answer{0};

    // A host thread marshals two calls (each waits in block_on itself) while the main thread
    // waits; then the work the main thread waits for completes.
    std::thread host([&, p = std::move(outer_promise)]() mutable {
        auto [reply, answer] = make_promise<int>();
        direct.send_marshalled([&, r = std::move(reply)]() mutable {
            int inner = RunLoop::current()->block_on(make_ready_future(20));
            order.push_back(1);
            r.set_value(inner + 1);
        });
        // A sender made on this thread goes through the facilitator.
        RunLoopSender::facilitated().send_marshalled([&] { order.push_back(2); });
        direct.send([p = std::move(p)]() mutable { p.set_value(1); });
        auto result = wait_on_this_thread(std::move(answer)); // no deadline, like the host
        host_answer = result.value_or(-1);
    });

    auto value = loop->block_on(std::move(outer));
    EXPECT_TRUE(value.has_value());
    EXPECT_TRUE(order.empty()); // held back: neither nested nor lost
    EXPECT_TRUE(pump_until([&] { return order.size() == 2; }));
    host.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(host_answer, 21);

    // Without an active wait a marshalled call runs like any other.
    bool ran = false;
    direct.send_marshalled([&] { ran = true; });
    EXPECT_TRUE(pump_until([&] { return ran; }));
}

TEST(BlockOn, HeldBackCallsAreReleasedUnrunWhenTheLoopGoes) {
    auto [reply, answer] = make_promise<int>();
    {
        LoopScope scope;
        auto loop = RunLoop::current();
        auto [promise, future] = make_promise<int>();
        const RunLoopSender sender = loop->platform_sender();
        sender.send_marshalled([r = std::move(reply)]() mutable { r.set_value(1); });
        sender.send([p = std::move(promise)]() mutable { p.set_value(1); });
        (void)loop->block_on(std::move(future));
    } // torn down before the held-back call ran
    auto result = wait_on_this_thread(std::move(answer));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), PromiseError::broken);
}

TEST(BlockOnDeathTest, ANestedWaitFromAPlainClosureStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LoopScope scope;
            auto loop = RunLoop::current();
            auto pair = make_promise<int>();
            loop->platform_sender().send([loop, p = std::move(pair.promise)]() mutable {
                (void)loop->block_on(make_ready_future(1));
                p.set_value(1);
            });
            (void)loop->block_on(std::move(pair.future));
        },
        "Nested RunLoop::block_on is undefined behavior.");
}

} // namespace
} // namespace vartel::run_loop
