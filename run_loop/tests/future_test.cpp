// The future model on its own: ready values, promises across threads, chaining, coroutines
// and the thread waiter.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "run_loop/future.hpp"
#include "run_loop/promise.hpp"
#include "run_loop/thread_wait.hpp"

namespace vartel::run_loop {
namespace {

// Polls futures by hand with a waker that counts its calls, so a test can check both what a poll
// returns and how many wakes led to it. No run loop takes part: a first poll leaves the waker with
// the pending promise, setting or releasing the promise calls it, and a second poll fetches the
// outcome. The thread test blocks its own thread instead, and the coroutine tests drive whole
// bodies through the same poll calls. The count is a plain int, so wakes have to come from the
// thread that reads it.
class CountingWaker final : public Wakeable {
public:
    void wake() noexcept override { ++wakes; }
    int wakes = 0;
};

TEST(Future, ReadyMapAndThenCompose) {
    Future<int> ready = make_ready_future(20);
    Future<std::string> chained =
        then(map(std::move(ready), [](int v) { return v + 1; }),
             [](int v) { return make_ready_future(std::to_string(v * 2)); });
    // 20 becomes 21 in map and 42 in the chained step. Nothing is pending, so a single poll with
    // an empty waker is enough.
    EXPECT_EQ(chained.poll(Waker()), std::optional<std::string>("42"));
}

TEST(Promise, PendingUntilSetThenWakesOnceAndYieldsValue) {
    auto [promise, future] = make_promise<int>();
    auto counter = std::make_shared<CountingWaker>();
    Waker waker(counter);
    // This poll is what hands the waker over; without it set_value would have nobody to wake and
    // the count would stay 0.
    EXPECT_FALSE(future.poll(waker).has_value());
    EXPECT_EQ(counter->wakes, 0);
    EXPECT_TRUE(promise.set_value(7));
    EXPECT_EQ(counter->wakes, 1);
    auto value = future.poll(waker);
    ASSERT_TRUE(value.has_value());
    // Two layers: the optional tells ready from pending, the expected inside it tells a value from
    // a broken promise.
    EXPECT_EQ(value->value(), 7);
    EXPECT_FALSE(promise.set_value(8)); // one shot
}

TEST(Promise, ReleasedWithoutValueBreaksTheFutureAndWakesIt) {
    auto pair = make_promise<int>();
    auto counter = std::make_shared<CountingWaker>();
    EXPECT_FALSE(pair.future.poll(Waker(counter)).has_value());
    { Promise<int> dropped = std::move(pair.promise); }
    EXPECT_EQ(counter->wakes, 1);
    auto value = pair.future.poll(Waker(counter));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->error(), PromiseError::broken);
}

TEST(ThreadWait, WaitsForAPromiseCompletedOnAnotherThread) {
    auto [promise, future] = make_promise<std::string>();
    std::thread producer([p = std::move(promise)]() mutable {
        // The pause makes it likely that the waiting thread already sleeps when the value arrives;
        // the result is the same in either order.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        p.set_value("done");
    });
    auto value = wait_on_this_thread(std::move(future));
    producer.join();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, "done");
}

// Takes both futures by value so that they live in the coroutine frame across suspensions. A
// broken first promise counts as -100, so with 2 from b the sum would be -98.
Future<int> add_later(Future<std::expected<int, PromiseError>> a, Future<int> b) {
    auto first = co_await std::move(a);
    int second = co_await std::move(b);
    co_return first.value_or(-100) + second;
}

Future<Unit> throws_after(Future<std::expected<int, PromiseError>> gate) {
    (void)co_await std::move(gate);
    throw std::runtime_error("boom");
}

TEST(Coroutine, StartsLazilySuspendsOnPendingAwaitAndResumesAfterWake) {
    auto [promise, future] = make_promise<int>();
    Future<int> sum = add_later(std::move(future), make_ready_future(2));
    auto counter = std::make_shared<CountingWaker>();
    Waker waker(counter);
    EXPECT_FALSE(sum.poll(waker).has_value());
    EXPECT_FALSE(sum.poll(waker).has_value()); // still waiting: the awaited future is polled
    promise.set_value(40);
    EXPECT_EQ(counter->wakes, 1); // the coroutine's waker reached the promise
    EXPECT_EQ(sum.poll(waker), std::optional<int>(42));
}

TEST(Coroutine, AFailureInsideTheBodyComesOutOfPoll) {
    auto [promise, future] = make_promise<int>();
    Future<Unit> failing = throws_after(std::move(future));
    EXPECT_FALSE(failing.poll(Waker()).has_value());
    promise.set_value(1);
    EXPECT_THROW(failing.poll(Waker()), std::runtime_error);
}

Future<int> awaits_failing() {
    // The closure throws while it is being polled, so the exception surfaces at this co_await and
    // the co_return is not reached.
    int value = co_await Future<int>::from_poll(
        [](const Waker&) -> std::optional<int> { throw std::logic_error("inner"); });
    co_return value;
}

Future<int> catches_inner_failure() {
    try {
        co_return co_await awaits_failing();
    } catch (const std::logic_error&) {
        co_return -1;
    }
}

TEST(Coroutine, AFailureOfAnAwaitedFutureReachesTheAwaitingBody) {
    EXPECT_EQ(catches_inner_failure().poll(Waker()), std::optional<int>(-1));
}

} // namespace
} // namespace vartel::run_loop
