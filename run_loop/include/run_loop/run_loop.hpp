#pragma once
// The process's main-thread run loop.
//
// One loop per process, bound to the thread of the first successful `init` (the host's main
// thread) and counted: every plug-in instance calls `init` once and `shutdown` once, and the
// last shutdown tears the loop down (pending tasks aborted, pending timers and queued closures
// released unrun, the window and the timer thread gone). The loop has no message loop of its
// own: the host's loop dispatches its message-only window, and only `block_on` pumps it.
//
// Misuse is a programming error that stops the process with a fixed text: `current` off the
// run-loop thread, before init or after shutdown; `spawn` or `block_on` on a shut-down loop; a
// nested `block_on`; a facilitated send while no loop exists. Callers test the thread first.
//
// Locks, outermost first: the init lock, the facilitator lock, the thread-identity lock; then
// a loop's task-list lock and its queue lock. No run-loop lock is held while a closure, a
// timer closure or a task's poll runs, so such work may send, schedule and spawn.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "run_loop/future.hpp"
#include "run_loop/run_loop_sender.hpp"
#include "run_loop/task.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {

enum class RunLoopError : std::uint8_t {
    AlreadyInitialized = 0,
    NotInitialized = 1,
    NotRunLoopThread = 2,
    WindowUnavailable = 3, // the loop's message-only window could not be made
};

// "RunLoop was already initialized", ...
const char* run_loop_error_text(RunLoopError error) noexcept;

class RunLoop;
class PlatformRunLoop;

// Answer of `RunLoop::schedule`. Dropping it cancels the timer (its closure is released
// unrun); `detach` gives it up and the timer fires once.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::move_only_function<void()> cancel) noexcept
        : cancel_(std::move(cancel)) {}
    TimerHandle(TimerHandle&&) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle();

    void detach() && noexcept { cancel_ = nullptr; }

private:
    void cancel() noexcept;
    std::move_only_function<void()> cancel_;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    struct Passkey {}; // only for make_shared inside the library

    // [any-thread] Succeeds on the run-loop thread, or when it creates the loop (the calling
    // thread becomes the run-loop thread). A failed init leaves the count unchanged and owes
    // no shutdown.
    static std::expected<void, RunLoopError> init() noexcept;

    // [main-thread] Once per successful init; the last one tears the loop down.
    static void shutdown() noexcept;

    // [main-thread] A new reference to the current loop (fatal when misused, see above).
    static std::shared_ptr<RunLoop> current() noexcept;

    // [any-thread] True when a run-loop thread is recorded and it is the calling thread.
    static bool is_run_loop_thread() noexcept;

    // [any-thread] On the run-loop thread a direct sender of the current loop; elsewhere a
    // facilitated one (fatal when no loop exists).
    static RunLoopSender sender() noexcept;

    // [any-thread] A direct sender of this loop; no thread check.
    [[nodiscard]] RunLoopSender platform_sender() const noexcept;

    // [main-thread] Runs `closure` once on the run-loop thread after `delay`, unless the
    // handle is dropped first. On a shut-down loop the closure is released unrun.
    TimerHandle schedule(std::chrono::nanoseconds delay, Closure closure);

    // [main-thread] Starts `future` as a task; its first poll comes from a posted closure,
    // never from inside spawn. Fatal on a shut-down loop.
    TaskHandle spawn(Future<Unit> future);

    // [main-thread] Runs `future` to completion: polls it whenever its waker was used and
    // otherwise pumps this loop's window (waiting at most 7 ms per step), so posted closures,
    // task polls and timers go on meanwhile. Only one wait may be active in the process;
    // closures sent with `send_marshalled` that come up during it are held and run right
    // after it ends. A failure raised by the future's poll is passed to the caller.
    template <class T>
    T block_on(Future<T> future);

    // [main-thread] One pump step as `block_on` makes it (wait at most 7 ms, then dispatch
    // this loop's window messages). For code that stands in for the host's message loop.
    void pump_once() noexcept;

    [[nodiscard]] bool is_shut_down() const noexcept {
        return shut_down_.load(std::memory_order_acquire);
    }

    // [main-thread] live tasks in the task list (for diagnostics and tests)
    [[nodiscard]] std::size_t live_task_count() noexcept;

    RunLoop(Passkey, std::shared_ptr<PlatformRunLoop> platform) noexcept;
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    using PollStep = bool (*)(void* context, const Waker& waker); // true: ready

    void block_on_erased(PollStep poll, void* context);

public:
    // Internal steps of creation and teardown; not for users.
    void set_as_main_thread() noexcept;
    void begin_teardown() noexcept;
    void release_platform() noexcept;

private:
    // Shared so that a pump or a `block_on` in progress keeps the object valid when teardown
    // closes it under them (they then stop); closed and released on the run-loop thread.
    std::shared_ptr<PlatformRunLoop> platform_;
    std::weak_ptr<CallbackQueue> queue_;
    vartel::Mutex<std::vector<std::weak_ptr<Task>>> tasks_;
    std::atomic<bool> shut_down_{false};
};

template <class T>
T RunLoop::block_on(Future<T> future) {
    struct Context {
        Future<T>* future;
        std::optional<T> output;
    } context{&future, std::nullopt};
    block_on_erased(
        [](void* raw, const Waker& waker) {
            auto* ctx = static_cast<Context*>(raw);
            ctx->output = ctx->future->poll(waker);
            return ctx->output.has_value();
        },
        &context);
    future = Future<T>(); // the future goes before its answer is handed on
    return std::move(*context.output);
}

} // namespace vartel::run_loop
