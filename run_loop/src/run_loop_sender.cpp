#include "run_loop/run_loop_sender.hpp"

#include "callback_queue.hpp"
#include "run_loop/main_thread.hpp"

namespace vartel::run_loop {

bool RunLoopSender::post(Closure closure, bool waits) const noexcept {
    if (kind_ == Kind::facilitated) {
        return waits ? MainThreadFacilitator::send_marshalled(std::move(closure))
                     : MainThreadFacilitator::send(std::move(closure));
    }
    std::shared_ptr<CallbackQueue> queue = queue_.lock();
    if (!queue) {
        // The loop is gone: the closure's captured state is released here, on the caller's
        // thread, and nothing is posted.
        Closure released = std::move(closure);
        return false;
    }
    return queue->push(QueuedClosure{std::move(closure), waits});
}

bool RunLoopSender::send(Closure closure) const noexcept {
    return post(std::move(closure), false);
}

bool RunLoopSender::send_marshalled(Closure closure) const noexcept {
    return post(std::move(closure), true);
}

void RunLoopSender::post_wakeup() const noexcept {
    send([] {});
}

} // namespace vartel::run_loop
