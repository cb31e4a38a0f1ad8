#pragma once
// The platform part of a run loop: the window, the callback queue, the one-shot timers and
// the closures held back while a `block_on` is active. Everything but the queue is touched
// only on the run-loop thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

#include "callback_queue.hpp"
#include "message_window.hpp"

namespace vartel::run_loop {

class PlatformRunLoop final : public MessageHandler {
public:
    // [main-thread] Null when the window cannot be made.
    static std::unique_ptr<PlatformRunLoop> create();

    // [main-thread] In order: timer thread stopped and window destroyed, pending timers,
    // held-back closures and (when no send is in flight) queued closures released unrun.
    ~PlatformRunLoop() override;
    PlatformRunLoop(const PlatformRunLoop&) = delete;
    PlatformRunLoop& operator=(const PlatformRunLoop&) = delete;

    [[nodiscard]] std::weak_ptr<CallbackQueue> queue() const noexcept { return queue_; }

    // [main-thread] One-shot timer; answers its id (never reused in this loop).
    std::uint64_t schedule(std::chrono::nanoseconds delay, Closure closure);
    // [main-thread] Removes a pending timer (its closure is released unrun); an id that has
    // fired or been removed changes nothing.
    void unschedule(std::uint64_t id) noexcept;
    // [main-thread] One pump step for `block_on`.
    void pump() noexcept;
    // [main-thread] Does now what the destructor does (idempotent): teardown ends the window,
    // the timer thread and all pending work even while a pump or a `block_on` still holds a
    // reference to this object.
    void close() noexcept;
    [[nodiscard]] bool closed() const noexcept { return window_ == nullptr; }
    // [main-thread] Called when the outermost `block_on` ends: the held-back closures go back
    // to the front of the queue, to run at the next dispatch.
    void release_held_back() noexcept;

    [[nodiscard]] std::size_t pending_timers() const noexcept { return timers_.size(); }

    // The handler interface (the window's messages).
    void on_work_message() noexcept override;
    void on_timer_message() noexcept override;

    PlatformRunLoop() = default; // use create()

private:
    using Clock = std::chrono::steady_clock;
    struct TimerEntry {
        Closure closure;
        Clock::time_point deadline;
    };

    void rearm() noexcept;

    std::shared_ptr<CallbackQueue> queue_;
    std::uint64_t next_timer_id_ = 1;
    std::unordered_map<std::uint64_t, TimerEntry> timers_;
    std::deque<QueuedClosure> held_back_;
    // Cleared by the destructor; closures and timers running when the loop is released
    // (a closure that tears the loop down) see it and stop touching the loop.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<MessageWindow> window_;
};

// True while a `RunLoop::block_on` is active anywhere in the process.
bool block_on_active() noexcept;

// Runs one closure of the loop; a failure escaping it is logged and goes no further.
void run_contained(Closure& closure, const char* what) noexcept;

} // namespace vartel::run_loop
