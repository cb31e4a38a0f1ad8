// Import-table hooks that count a plug-in module's allocations and waits on one thread.
#include <windows.h>

#include <atomic>

#include "test_host/blocking_call_counter.hpp"
#include "test_host/import_slots.hpp"

namespace quorvane::test_host {
namespace {

// Redirects entries of a plug-in module's import table to functions that count a call when it
// comes from the watched thread and then forward it to the original. Install saves each original
// before patching its slot, and the destructor writes them back. The counters, the watched thread
// and the saved originals are process-wide, because the replacements are plain functions without a
// context argument; this flag therefore admits one installed counter at a time. Calls are seen
// only when they go through the patched module's own import slots.
std::atomic<bool> g_installed{false};
std::atomic<DWORD> g_watched_thread{0};
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_waits{0};

// Zero means that no thread is watched. Calls from other threads are forwarded uncounted.
bool watched() noexcept {
    const DWORD thread = g_watched_thread.load(std::memory_order_relaxed);
    return thread != 0 && thread == GetCurrentThreadId();
}

// The originals, filled in when the hooks go in.
using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using EnterCsFn = void(WINAPI*)(LPCRITICAL_SECTION);
using WaitOneFn = DWORD(WINAPI*)(HANDLE, DWORD);
using WaitManyFn = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD);
using SleepFn = void(WINAPI*)(DWORD);
using MsgWaitFn = DWORD(WINAPI*)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);

MallocFn g_malloc = nullptr;
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
EnterCsFn g_enter_cs = nullptr;
WaitOneFn g_wait_one = nullptr;
WaitManyFn g_wait_many = nullptr;
SleepFn g_sleep = nullptr;
MsgWaitFn g_msg_wait = nullptr;

void* counting_malloc(size_t size) {
    if (watched()) {
        ++g_allocations;
    }
    return g_malloc(size);
}
void* counting_calloc(size_t count, size_t size) {
    if (watched()) {
        ++g_allocations;
    }
    return g_calloc(count, size);
}
// Counts one per call, whether the block grows, shrinks or stays in place.
void* counting_realloc(void* block, size_t size) {
    if (watched()) {
        ++g_allocations;
    }
    return g_realloc(block, size);
}
// Counts every entry, including those that find the section free, so the figure shows calls that
// might block, not actual blocking. The wait functions and Sleep are counted the same way, even
// with a timeout of 0.
void WINAPI counting_enter_cs(LPCRITICAL_SECTION section) {
    if (watched()) {
        ++g_waits;
    }
    g_enter_cs(section);
}
DWORD WINAPI counting_wait_one(HANDLE handle, DWORD timeout) {
    if (watched()) {
        ++g_waits;
    }
    return g_wait_one(handle, timeout);
}
DWORD WINAPI counting_wait_many(DWORD count, const HANDLE* handles, BOOL all, DWORD timeout) {
    if (watched()) {
        ++g_waits;
    }
    return g_wait_many(count, handles, all, timeout);
}
void WINAPI counting_sleep(DWORD milliseconds) {
    if (watched()) {
        ++g_waits;
    }
    g_sleep(milliseconds);
}
DWORD WINAPI counting_msg_wait(DWORD count, const HANDLE* handles, DWORD timeout, DWORD mask,
                               DWORD flags) {
    if (watched()) {
        ++g_waits;
    }
    return g_msg_wait(count, handles, timeout, mask, flags);
}

// One import to replace: where to find it, what to put there and which pointer receives the
// original for forwarding.
struct Hook {
    const char* dll;
    const char* function;
    void* replacement;
    void** original;
};

// A new entry needs a replacement with exactly the original's signature and calling convention, as
// the casts hide any mismatch, and room in patches_.
const Hook k_hooks[] = {
    {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&counting_malloc),
     reinterpret_cast<void**>(&g_malloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&counting_calloc),
     reinterpret_cast<void**>(&g_calloc)},
    {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&counting_realloc),
     reinterpret_cast<void**>(&g_realloc)},
    {"kernel32.dll", "EnterCriticalSection", reinterpret_cast<void*>(&counting_enter_cs),
     reinterpret_cast<void**>(&g_enter_cs)},
    {"kernel32.dll", "WaitForSingleObject", reinterpret_cast<void*>(&counting_wait_one),
     reinterpret_cast<void**>(&g_wait_one)},
    {"kernel32.dll", "WaitForMultipleObjects", reinterpret_cast<void*>(&counting_wait_many),
     reinterpret_cast<void**>(&g_wait_many)},
    {"kernel32.dll", "Sleep", reinterpret_cast<void*>(&counting_sleep),
     reinterpret_cast<void**>(&g_sleep)},
    {"user32.dll", "MsgWaitForMultipleObjectsEx", reinterpret_cast<void*>(&counting_msg_wait),
     reinterpret_cast<void**>(&g_msg_wait)},
};

} // namespace

std::expected<std::unique_ptr<BlockingCallCounter>, std::string>
BlockingCallCounter::install(const PluginLibrary& library) {
    if (library.module() == nullptr) {
        return std::unexpected("the plug-in is not a loaded module");
    }
    // The exchange tests and claims the flag in one step, so of two simultaneous installs only one
    // goes on.
    if (g_installed.exchange(true)) {
        return std::unexpected("a blocking-call counter is already installed");
    }
    auto counter = std::unique_ptr<BlockingCallCounter>(new BlockingCallCounter);
    auto module = static_cast<HMODULE>(library.module()->native_handle());
    for (const auto& hook : k_hooks) {
        void** slot = find_import_slot(module, hook.dll, hook.function);
        // A function the module does not import has no slot and is skipped; the remaining hooks
        // still go in.
        if (slot == nullptr) {
            continue;
        }
        *hook.original = *slot;
        // The original is stored before the slot changes, because another thread may enter the
        // replacement at once and needs somewhere to forward to.
        if (!write_import_slot(slot, hook.replacement)) {
            // Returning destroys the counter, whose destructor restores the slots patched so far
            // and releases the flag.
            return std::unexpected(std::string("cannot hook ") + hook.function);
        }
        // Recorded only after a successful write and without gaps, so the first hooked_ entries
        // are exactly the slots to restore.
        counter->patches_[counter->hooked_++] = Patch{slot, *hook.original};
    }
    return counter;
}

BlockingCallCounter::~BlockingCallCounter() {
    stop_watching();
    for (int i = 0; i < hooked_; ++i) {
        write_import_slot(patches_[i].slot, patches_[i].original);
    }
    // Released last, so a new install cannot take a replacement for an original while slots are
    // still being restored.
    g_installed = false;
}

// Resets both counts before naming the thread, so each watch starts from zero. A second call moves
// the watch to the new caller.
void BlockingCallCounter::watch_current_thread() noexcept {
    g_allocations = 0;
    g_waits = 0;
    g_watched_thread = GetCurrentThreadId();
}

// Leaves the counts in place, to be read after the watched section ends.
void BlockingCallCounter::stop_watching() noexcept {
    g_watched_thread = 0;
}

std::uint64_t BlockingCallCounter::allocations() const noexcept {
    return g_allocations.load();
}

std::uint64_t BlockingCallCounter::waits() const noexcept {
    return g_waits.load();
}

} // namespace quorvane::test_host
