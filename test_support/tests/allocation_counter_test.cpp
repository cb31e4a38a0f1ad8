/*
 * Checks that an AllocationScope reports the heap allocations and frees made since its
 * construction, on its own thread alone. In each test a scope is opened directly before the work
 * of interest and its counters are read afterwards as running totals. Scopes may overlap: what
 * happens while an inner one is alive still counts towards the outer one.
 */
#include "test_support/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(AllocationCounter, CountsEachAllocationFormOnThisThread) {
    test_support::AllocationScope scope;
    auto single = std::make_unique<int>(1);
    auto array = std::make_unique<int[]>(8);
    // Over-aligned beyond what plain new usually promises, so make_unique takes the aligned forms
    // of operator new and delete.
    struct alignas(64) Wide {
        char bytes[64];
    };
    auto wide = std::make_unique<Wide>();
    EXPECT_EQ(scope.allocations(), 3u);
    single.reset();
    array.reset();
    wide.reset();
    EXPECT_EQ(scope.deallocations(), 3u);
}

TEST(AllocationCounter, ReservedPushDoesNotAllocate) {
    std::vector<int> values;
    values.reserve(16);
    // Opened after reserve, so that the reservation's own allocation stays out of the count.
    test_support::AllocationScope scope;
    for (int i = 0; i < 16; ++i) {
        values.push_back(i);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    values.push_back(16); // past the reservation: grows
    EXPECT_GE(scope.allocations(), 1u);
}

TEST(AllocationCounter, OtherThreadsAreNotCounted) {
    test_support::AllocationScope scope;
    std::uint64_t seen_on_worker = 0;
    const std::uint64_t before_thread = scope.allocations();
    std::thread worker([&] {
        test_support::AllocationScope worker_scope;
        std::string long_text(1000, 'x');
        seen_on_worker = worker_scope.allocations();
    });
    worker.join();
    EXPECT_EQ(seen_on_worker, 1u);
    // Starting the thread allocates on this thread; the string on the worker is not seen here.
    EXPECT_LE(scope.allocations() - before_thread, 3u);
}

TEST(AllocationCounter, ScopesNest) {
    test_support::AllocationScope outer;
    auto a = std::make_unique<int>(1);
    {
        test_support::AllocationScope inner;
        auto b = std::make_unique<int>(2);
        EXPECT_EQ(inner.allocations(), 1u);
    }
    EXPECT_EQ(outer.allocations(), 2u);
}

} // namespace
