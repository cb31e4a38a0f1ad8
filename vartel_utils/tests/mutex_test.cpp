/*
 * Exercises a mutex that owns its value and hands it out through a guard. Lock results carry
 * either a guard or an error, and a poisoned state, once set, shows up in both lock and try_lock.
 * The tests separate what poisons from what does not, and check a per-thread count of
 * acquisitions.
 */
#include "vartel_utils/mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(Mutex, GuardsItsValue) {
    vartel::Mutex<int> counter(0);
    std::thread a([&] {
        // The first star unwraps the lock result and the second reaches the int. The temporary
        // guard lives to the end of the statement, so the whole increment runs under the lock.
        for (int i = 0; i < 10000; ++i) {
            **counter.lock() += 1;
        }
    });
    for (int i = 0; i < 10000; ++i) {
        **counter.lock() += 1;
    }
    a.join();
    EXPECT_EQ(**counter.lock(), 20000);
}

TEST(Mutex, ExceptionWhileHeldPoisons) {
    vartel::Mutex<int> value(1);
    try {
        auto guard = value.lock();
        **guard = 2;
        // Unwinding destroys the guard before the handler runs, so the poison is already set when
        // the checks below look.
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.is_poisoned());
    EXPECT_EQ(value.lock().error(), vartel::LockError::poisoned);
    EXPECT_EQ(value.try_lock().error(), vartel::LockError::poisoned);
}

TEST(Mutex, ExplicitPoisonAndCleanRelease) {
    vartel::Mutex<int> value;
    { auto guard = value.lock(); }
    EXPECT_FALSE(value.is_poisoned());
    value.lock()->poison();
    EXPECT_TRUE(value.is_poisoned());
}

TEST(Mutex, GuardDestroyedDuringUnrelatedUnwindingDoesNotPoison) {
    // A guard taken while an exception is already in flight (inside a destructor called by
    // unwinding) must not poison on its normal release.
    vartel::Mutex<int> value;
    struct TakesLockOnDestruction {
        vartel::Mutex<int>* m;
        ~TakesLockOnDestruction() { auto g = m->lock(); }
    };
    try {
        TakesLockOnDestruction t{&value};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(value.is_poisoned());
}

TEST(Mutex, TryLockDoesNotWaitAndEveryCallIsCounted) {
    vartel::Mutex<int> value;
    auto held = value.lock();
    // Read after held is taken, so the later difference of 1 comes from the unrelated mutex alone;
    // the other thread's attempt leaves this thread's count unchanged.
    const auto before = vartel::lock_acquisitions_on_this_thread();
    std::thread other([&] { EXPECT_EQ(value.try_lock().error(), vartel::LockError::would_block); });
    other.join();
    EXPECT_EQ(vartel::lock_acquisitions_on_this_thread(), before);
    {
        vartel::Mutex<> unrelated;
        auto g = unrelated.lock();
    }
    EXPECT_EQ(vartel::lock_acquisitions_on_this_thread(), before + 1);
}

} // namespace
