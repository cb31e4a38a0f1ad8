#pragma once
// The queue that every direct sender appends to, shared with any thread; the loop window's
// posted-work message drains it on the run-loop thread.

#include <deque>
#include <memory>

#include "run_loop/run_loop_sender.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {

struct QueuedClosure {
    Closure run;
    bool waits = false; // may call RunLoop::block_on: held back while a wait is active
};

// Posts the loop window's posted-work message. Implemented by the platform leaf.
class WorkPoster {
public:
    virtual ~WorkPoster() = default;
    // [any-thread] a failed post is ignored: the closure stays queued and runs with the next
    // posted-work message.
    virtual void post_work() noexcept = 0;
};

class CallbackQueue {
public:
    explicit CallbackQueue(std::shared_ptr<WorkPoster> poster) noexcept
        : poster_(std::move(poster)) {}

    // [any-thread] Appends under the queue lock, then posts one message after releasing it.
    // False only when the lock is broken; the closure is then released unrun.
    bool push(QueuedClosure item) noexcept;

    // [main-thread] Moves everything queued out (the queue is left empty).
    std::deque<QueuedClosure> take_all() noexcept;

    // [main-thread] Puts held-back closures in front of whatever arrived since, and posts one
    // message so that they run at the next dispatch.
    void push_front(std::deque<QueuedClosure> items) noexcept;

private:
    vartel::Mutex<std::deque<QueuedClosure>> items_;
    std::shared_ptr<WorkPoster> poster_;
};

} // namespace vartel::run_loop
