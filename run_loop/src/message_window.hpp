#pragma once
// The platform leaf of a loop: the window that receives the posted-work and timer messages,
// the kernel timer with the thread that turns its expiry into a timer message, and the pump.
// Win32: a message-only window, a waitable timer and a timer thread. Natively (tests only):
// the same messages on a condition-variable queue.

#include <chrono>
#include <cstdint>
#include <memory>

#include "callback_queue.hpp"

namespace vartel::run_loop {

// What the window does with its two messages; implemented by `PlatformRunLoop`.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // [main-thread] posted-work message: run all closures queued at this moment
    virtual void on_work_message() noexcept = 0;
    // [main-thread] timer message: fire every due timer
    virtual void on_timer_message() noexcept = 0;
};

class MessageWindow {
public:
    // [main-thread] Null when the window cannot be made. Failures to make the timer, the
    // stop event or the timer thread stop the program.
    static std::unique_ptr<MessageWindow> create(MessageHandler& handler);

    // [main-thread] Stops and joins the timer thread, then destroys the window.
    virtual ~MessageWindow() = default;

    // [any-thread] what senders post through
    virtual std::shared_ptr<WorkPoster> poster() noexcept = 0;
    // [main-thread] (re-)arms the kernel timer `remaining` ahead (at least 100 ns)
    virtual void arm_timer(std::chrono::nanoseconds remaining) noexcept = 0;
    // [main-thread] waits at most 7 ms for a message (returns at once when one is queued),
    // then dispatches every message of this window; other windows' messages stay queued.
    virtual void pump() noexcept = 0;
};

// The OS identity of the calling thread (GetCurrentThreadId on Windows).
std::uint64_t current_os_thread_id() noexcept;

} // namespace vartel::run_loop
