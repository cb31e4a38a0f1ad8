// One-shot timers: firing, cancelling, re-scheduling, containment.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "loop_fixture.hpp"

namespace vartel::run_loop {
namespace {

using namespace std::chrono_literals;
using testing::LoopScope;
using testing::pump_for;
using testing::pump_until;

// Schedules closures on a loop pumped by the test's thread and watches flags, counters and weak
// pointers to see which ran and which were released unrun. The handle returned by schedule
// controls the timer: dropping it cancels, while detach lets the timer go on without it. Closures
// run only while the loop is pumped, so the tests can change plain locals without locks.
TEST(Timers, ZeroAndShortDelaysFireOnALaterDispatch) {
    LoopScope scope;
    auto loop = RunLoop::current();
    std::set<int> fired;
    for (int delay_ms : {0, 0, 1, 5, 20}) {
        // Numbers the timers so that the two zero delays count separately. It is not reset when
        // the test repeats in one process, but the five labels of a run stay distinct.
        static int next = 0;
        const int label = next++;
        loop->schedule(std::chrono::milliseconds(delay_ms), [&, label] { fired.insert(label); })
            .detach();
    }
    EXPECT_TRUE(fired.empty()); // never inside schedule
    EXPECT_TRUE(pump_until([&] { return fired.size() == 5; }));
}

TEST(Timers, ATimerThatReschedulesItselfKeepsFiring) {
    LoopScope scope;
    auto loop = RunLoop::current();
    int ticks = 0;
    std::function<void()> tick = [&] {
        // The first timer is scheduled below and ticks 1 to 4 each schedule another, which makes
        // five in all.
        if (++ticks < 5) {
            loop->schedule(16ms, [&] { tick(); }).detach();
        }
    };
    loop->schedule(16ms, [&] { tick(); }).detach();
    EXPECT_TRUE(pump_until([&] { return ticks == 5; }));
}

TEST(Timers, DroppingTheHandleCancelsAndDetachingKeepsTheTimer) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto state = std::make_shared<int>(0);
    std::weak_ptr<int> watch = state;
    bool cancelled_ran = false;
    bool detached_ran = false;
    {
        TimerHandle handle =
            loop->schedule(5ms, [&, s = std::move(state)] { cancelled_ran = true; });
    }
    EXPECT_TRUE(watch.expired()); // released unrun at the drop
    loop->schedule(5ms, [&] { detached_ran = true; }).detach();
    EXPECT_TRUE(pump_until([&] { return detached_ran; }));
    // Pumps well past the cancelled timer's 5 ms, so that it would have shown itself by now.
    pump_for(20ms);
    EXPECT_FALSE(cancelled_ran);
}

TEST(Timers, AHandleDroppedOnAnotherThreadCancelsOnTheLoopThread) {
    LoopScope scope;
    auto loop = RunLoop::current();
    auto state = std::make_shared<int>(0);
    std::weak_ptr<int> watch = state;
    bool ran = false;
    // The long delay leaves time for the handle to be dropped elsewhere before the timer is due.
    TimerHandle handle = loop->schedule(200ms, [&, s = std::move(state)] { ran = true; });
    std::thread([h = std::move(handle)]() mutable { TimerHandle dropped = std::move(h); }).join();
    // The drop only asks for the cancellation; the loop thread has to be pumped before the closure
    // is released.
    EXPECT_TRUE(pump_until([&] { return watch.expired(); }));
    EXPECT_FALSE(ran);
}

TEST(Timers, AFailingTimerClosureIsContainedAndOthersStillFire) {
    LoopScope scope;
    auto loop = RunLoop::current();
    bool other = false;
    loop->schedule(0ms, [] { throw std::runtime_error("timer failure"); }).detach();
    loop->schedule(1ms, [&] { other = true; }).detach();
    EXPECT_TRUE(pump_until([&] { return other; }));
}

TEST(Timers, ATimerClosureMayCancelAnotherDueInTheSameRound) {
    LoopScope scope;
    auto loop = RunLoop::current();
    int ran = 0;
    std::optional<TimerHandle> a, b;
    // Both are due together; whichever fires first cancels the other.
    a = loop->schedule(2ms, [&] {
        // Whichever runs first raises the count to 1 and drops the other's handle. A round that
        // ran its due closures without checking for cancellation would reach 2.
        ++ran;
        b.reset();
    });
    b = loop->schedule(2ms, [&] {
        ++ran;
        a.reset();
    });
    pump_for(30ms);
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace vartel::run_loop
