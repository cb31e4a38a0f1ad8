#pragma once
// Counts heap allocations made by the calling thread while a scope is open.
//
// Linking this library replaces the global operator new and delete forms of the test
// executable. Only code linked statically into that executable is seen: a DLL carries its
// own runtime and allocator, which is why the project's libraries stay static.

#include <cstddef>
#include <cstdint>

namespace test_support {

class AllocationScope {
public:
    // Starts counting on the calling thread; scopes nest.
    AllocationScope() noexcept;
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations (every operator new form) on this thread since the scope opened.
    [[nodiscard]] std::uint64_t allocations() const noexcept;
    // Deallocations (every operator delete form) on this thread since the scope opened.
    [[nodiscard]] std::uint64_t deallocations() const noexcept;

private:
    std::uint64_t allocations_at_start_;
    std::uint64_t deallocations_at_start_;
};

// Totals for the calling thread since it started (counted whether or not a scope is open).
std::uint64_t thread_allocation_count() noexcept;
std::uint64_t thread_deallocation_count() noexcept;

} // namespace test_support
