#pragma once
// Counts, on one watched thread, the calls a loaded plug-in module makes to the C runtime's
// allocation functions and to the Win32 functions that make a thread wait. A separately
// linked plug-in keeps its own allocator (an operator new replaced in the test executable
// never sees it), but its heap and its waits still go through its import table: the counter
// points those entries at counting stand-ins that forward to the originals.
//
// Counted: malloc, calloc, realloc (msvcrt.dll); EnterCriticalSection, WaitForSingleObject,
// WaitForMultipleObjects, Sleep (KERNEL32.dll); MsgWaitForMultipleObjectsEx (USER32.dll).
// A lock whose uncontended path needs no call (an atomic exchange) is not seen.
//
// Windows only. [main-thread] install and destruction; watch and stop_watching on any thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "test_host/plugin_library.hpp"

namespace quorvane::test_host {

class BlockingCallCounter {
public:
    // Hooks the library's imports; one counter at a time in a process.
    static std::expected<std::unique_ptr<BlockingCallCounter>, std::string>
    install(const PluginLibrary& library);

    BlockingCallCounter(const BlockingCallCounter&) = delete;
    BlockingCallCounter& operator=(const BlockingCallCounter&) = delete;
    // Puts the original entries back.
    ~BlockingCallCounter();

    // Counts calls made on the calling thread from now on (and zeroes the counts).
    void watch_current_thread() noexcept;
    void stop_watching() noexcept;

    std::uint64_t allocations() const noexcept;
    std::uint64_t waits() const noexcept;
    // How many of the listed imports the module has (those it lacks cannot be counted).
    int hooked_imports() const noexcept { return hooked_; }

private:
    BlockingCallCounter() = default;
    struct Patch {
        void** slot;
        void* original;
    };
    Patch patches_[16]{};
    int hooked_ = 0;
};

} // namespace quorvane::test_host
