/*
 * Replaces the global operator new and delete so that each call bumps a counter of the calling
 * thread. The operators are thin wrappers: the throwing forms go through allocate_or_throw, the
 * nothrow forms through allocate, and the deletes through release. An AllocationScope copies the
 * counters when it opens and reports the difference. Both sides must choose the same allocator for
 * a given alignment, or memory would go back to the wrong heap function.
 */
#include "test_support/allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace test_support {
namespace {

// Plain thread_local integers: constant-initialised, so reading them never allocates.
thread_local std::uint64_t t_allocations = 0;
thread_local std::uint64_t t_deallocations = 0;

void* allocate(std::size_t size, std::size_t alignment) {
    // Counted before the attempt, so an allocation that fails counts too.
    ++t_allocations;
    // operator new must return a usable pointer even for size 0, while malloc(0) may return null,
    // which would look like a failure here.
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
#ifdef _WIN32
        // Such memory may only be freed with _aligned_free; release uses the same alignment
        // threshold to find it.
        p = _aligned_malloc(size, alignment);
#else
        // Rounds the size up to a multiple of the alignment, as C11 required for aligned_alloc: 40
        // bytes at alignment 32 become 71 / 32 * 32 = 64.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
#endif
    }
    return p;
}

void release(void* p, std::size_t alignment) noexcept {
    // Deleting null is legal and frees nothing, so it is not counted.
    if (p == nullptr) {
        return;
    }
    ++t_deallocations;
#ifdef _WIN32
    if (alignment > alignof(std::max_align_t)) {
        _aligned_free(p);
        return;
    }
#else
    (void)alignment;
#endif
    std::free(p);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) {
        // Throws at once; an installed new handler is not called.
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

// Only a snapshot is taken and the counters are never reset, which is what lets scopes nest.
AllocationScope::AllocationScope() noexcept
    : allocations_at_start_(t_allocations)
    , deallocations_at_start_(t_deallocations) {}

AllocationScope::~AllocationScope() = default;

std::uint64_t AllocationScope::allocations() const noexcept {
    // Reads the counter of the calling thread, so the result has meaning only on the thread that
    // opened the scope.
    return t_allocations - allocations_at_start_;
}

std::uint64_t AllocationScope::deallocations() const noexcept {
    return t_deallocations - deallocations_at_start_;
}

std::uint64_t thread_allocation_count() noexcept {
    return t_allocations;
}
std::uint64_t thread_deallocation_count() noexcept {
    return t_deallocations;
}

} // namespace test_support

using test_support::allocate;
using test_support::allocate_or_throw;
using test_support::release;

// Stands for the forms without an alignment argument; it sits exactly on the threshold, so they
// use plain malloc and free.
constexpr std::size_t default_alignment = alignof(std::max_align_t);

void* operator new(std::size_t size) {
    return allocate_or_throw(size, default_alignment);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size, default_alignment);
}
// Must not throw, so it hands the null from a failed allocation to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, default_alignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, default_alignment);
}
void* operator new(std::size_t size, std::align_val_t al) {
    return allocate_or_throw(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
    return allocate_or_throw(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(al));
}

void operator delete(void* p) noexcept {
    release(p, default_alignment);
}
void operator delete[](void* p) noexcept {
    release(p, default_alignment);
}
// The size is ignored, as free does not need it.
void operator delete(void* p, std::size_t) noexcept {
    release(p, default_alignment);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p, default_alignment);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p, default_alignment);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p, default_alignment);
}
// The alignment has to be the one given to operator new, because it alone decides how the block is
// freed on Windows.
void operator delete(void* p, std::align_val_t al) noexcept {
    release(p, static_cast<std::size_t>(al));
}
void operator delete[](void* p, std::align_val_t al) noexcept {
    release(p, static_cast<std::size_t>(al));
}
void operator delete(void* p, std::size_t, std::align_val_t al) noexcept {
    release(p, static_cast<std::size_t>(al));
}
void operator delete[](void* p, std::size_t, std::align_val_t al) noexcept {
    release(p, static_cast<std::size_t>(al));
}
void operator delete(void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
    release(p, static_cast<std::size_t>(al));
}
void operator delete[](void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
    release(p, static_cast<std::size_t>(al));
}
