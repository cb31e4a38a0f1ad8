#include "quorvane_core_device/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "run_loop/thread_wait.hpp"

namespace q = quorvane;
using vartel::run_loop::wait_on_this_thread;

namespace {

TEST(BlockingPool, RunsJobsAndAnswersTheirResults) {
    auto a = q::BlockingPool::shared().run([] { return 41 + 1; });
    auto b = q::BlockingPool::shared().run([] { return std::string("file work"); });
    EXPECT_EQ(wait_on_this_thread(std::move(a)).value(), 42);
    EXPECT_EQ(wait_on_this_thread(std::move(b)).value(), "file work");
    auto failing = q::BlockingPool::shared().run([]() -> int { throw std::runtime_error("disk"); });
    EXPECT_FALSE(wait_on_this_thread(std::move(failing)).has_value())
        << "a failed job breaks its answer";
}

TEST(BlockingPool, DroppingTheFutureCancelsWorkNotYetStarted) {
    std::latch release(1);
    std::atomic<int> started{0};
    auto& pool = q::BlockingPool::shared();
    // Occupy every worker.
    auto busy1 = pool.run([&] {
        ++started;
        release.wait();
        return 1;
    });
    auto busy2 = pool.run([&] {
        ++started;
        release.wait();
        return 2;
    });
    while (started.load() < 2) {
        std::this_thread::yield();
    }
    std::atomic<bool> ran{false};
    {
        auto dropped = pool.run([&] {
            ran = true;
            return 3;
        });
    }
    release.count_down();
    EXPECT_EQ(wait_on_this_thread(std::move(busy1)).value(), 1);
    EXPECT_EQ(wait_on_this_thread(std::move(busy2)).value(), 2);
    // The queue drains; the cancelled job is skipped.
    while (pool.pending_jobs() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ran.load());
}

} // namespace
