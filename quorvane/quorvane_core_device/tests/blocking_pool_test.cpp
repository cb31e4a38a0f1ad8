/*
 * Checks the shared blocking pool: results and failures arrive through futures, and dropping a
 * future cancels a job that has not started. The second test parks two jobs on a gate so that a
 * third has to stay queued while its future is destroyed. Its jobs capture locals by reference, so
 * they must be finished or cancelled before the test returns.
 */
#include "quorvane_core_device/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "run_loop/thread_wait.hpp"

namespace q = quorvane;
using vartel::run_loop::wait_on_this_thread;

namespace {

// Holds jobs until opened. Not std::latch: its wait in the MinGW runtime (no futex to wait
// on) can miss the wake-up, and the test then hangs with both workers parked.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate lets a wait that begins after open() return at once, and it ignores
        // spurious wake-ups.
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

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
    Gate release;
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
    // Both jobs must be running before the third is queued; otherwise a free worker could start it
    // before its future is dropped.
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
    // Opened only after the scope above has destroyed the future, so the drop meets a job still in
    // the queue.
    release.open();
    EXPECT_EQ(wait_on_this_thread(std::move(busy1)).value(), 1);
    EXPECT_EQ(wait_on_this_thread(std::move(busy2)).value(), 2);
    // The queue drains; the cancelled job is skipped.
    while (pool.pending_jobs() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ran.load());
}

} // namespace
