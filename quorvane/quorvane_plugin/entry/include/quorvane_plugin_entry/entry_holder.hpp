#pragma once
// The process-wide holder behind the CLAP entry record: a lock, the optional plug-in entry and
// an init count. The first `init` (or a `get_factory` before any `init`) builds the entry and
// sets the count to 1; every later `init` adds 1; `deinit` takes 1 away and drops the entry at
// the last one. A `get_factory` that built the entry counts as one `init`, so it then takes
// one `deinit` more than there were `init` calls.
//
// The lock breaks ("poisons") when an exception leaves an operation holding it; from then on
// `init` answers false, `get_factory` null and `deinit` does nothing, without a log line. A
// failed build is not such a case: it is caught, answered as failure, and tried again by the
// next call.
//
// [main-thread] for init and deinit by the CLAP rules; every operation is safe from any thread
// (all serialise on the lock, so two threads calling `init` at once build one entry).
#include <cstdint>
#include <new>
#include <optional>

#include "quorvane_plugin_entry/plugin_entry.hpp"
#include "vartel_utils/mutex.hpp"

namespace quorvane {

class EntryHolder {
public:
    EntryHolder() noexcept = default;

    // True when an entry exists afterwards. An empty or null path counts as no path; when an
    // entry is already stored the path is not looked at.
    bool init(const char* plugin_path, const EntryEnvironment& environment) noexcept;

    // The requested factory table inside the stored entry (built without a path when none is
    // stored yet), or null. A null id answers null at once without taking the lock.
    const void* get_factory(const char* factory_id, const EntryEnvironment& environment) noexcept;

    void deinit() noexcept;

    // What the holder holds, for tests and checks.
    struct Status {
        bool poisoned = false;
        bool has_entry = false;
        std::uint64_t init_count = 0;
    };
    [[nodiscard]] Status status() noexcept;

    // Breaks the lock as an operation failing under it would (tests only).
    void poison_for_testing() noexcept;

private:
    struct State {
        std::optional<PluginEntry> entry;
        std::uint64_t init_count = 0;
    };
    vartel::Mutex<State> state_;
};

// Keeps an object alive for the whole process: its destructor never runs, so code that runs
// during static destruction (a wrapper's `deinit` at unload) still finds it.
template <class T>
union NeverDestroyed {
    NeverDestroyed() noexcept
        : value() {}
    ~NeverDestroyed() {}
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    T value;
};

// The one holder of the process: made by the first call (thread-safe; the standard library's
// mutex of the MinGW build cannot be constant-initialised) and never destroyed.
EntryHolder& process_entry_holder() noexcept;

} // namespace quorvane
