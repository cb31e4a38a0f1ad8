#pragma once
// `RunLoopSender`: posts one-shot closures to the run-loop thread from any thread.
//
// Two kinds:
// - direct: made on the run-loop thread (`RunLoop::sender`, `RunLoop::platform_sender`); it
//   appends to its loop's queue and posts the loop window's posted-work message. It does not
//   keep the loop alive: once the loop is gone every send answers false and releases the
//   closure unrun on the calling thread.
// - facilitated: made on any other thread; each send goes through the process-wide
//   `MainThreadFacilitator`, that is to the loop that is current at the time of the send.
//
// Closures posted through one sender from any number of threads run in the order in which
// their sends appended them.

#include <cstdint>
#include <functional>
#include <memory>

namespace vartel::run_loop {

// A one-shot closure that owns its captured state and may travel to the run-loop thread.
using Closure = std::move_only_function<void()>;

class CallbackQueue;

class RunLoopSender {
public:
    enum class Kind : std::uint32_t { direct = 0, facilitated = 1 };

    // [any-thread] A sender that forwards to the facilitator.
    static RunLoopSender facilitated() noexcept { return RunLoopSender(Kind::facilitated, {}); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }

    // [any-thread] Runs `closure` on the run-loop thread, at the latest when the loop window
    // next handles its posted-work message. False: the loop no longer exists and the closure
    // was released unrun. A facilitated sender always answers true (its facilitator stops the
    // program when no loop exists).
    bool send(Closure closure) const noexcept;

    // [any-thread] Like `send`, for a closure that may itself wait in `RunLoop::block_on` (a
    // host call marshalled from another thread). When it comes up while a `block_on` is
    // active, it is held back and runs right after the outermost wait has ended, instead of
    // starting a nested wait.
    bool send_marshalled(Closure closure) const noexcept;

    // [any-thread] Posts a closure that does nothing, only to make the loop window handle its
    // posted-work message (it ends a waiting pump).
    void post_wakeup() const noexcept;

    // Internal: the sender of a loop's queue. Users get senders from `RunLoop`.
    RunLoopSender(Kind kind, std::weak_ptr<CallbackQueue> queue) noexcept
        : kind_(kind)
        , queue_(std::move(queue)) {}

private:
    bool post(Closure closure, bool waits) const noexcept;

    Kind kind_;
    std::weak_ptr<CallbackQueue> queue_; // direct kind only
};

} // namespace vartel::run_loop
