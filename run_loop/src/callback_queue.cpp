/*
 * Closures are appended under the queue lock, and a window message is posted once that lock is
 * free; handling the message takes the whole queue out in one move. Closures taken out but not yet
 * run can be put back ahead of newer ones. A broken lock is logged and the closures concerned are
 * released unrun.
 */
#include "callback_queue.hpp"

#include "vartel_log/log.hpp"

namespace vartel::run_loop {

namespace {
constexpr const char* k_target = "brisomade_run_loop::run_loop";
}

bool CallbackQueue::push(QueuedClosure item) noexcept {
    try {
        auto guard = items_.lock();
        if (!guard) {
            VARTEL_LOG_ERROR(k_target, "run loop queue lock is broken; closure dropped");
            return false;
        }
        (*guard)->push_back(std::move(item));
    } catch (...) {
        // The append itself failed (out of memory): the guard has marked the lock broken.
        VARTEL_LOG_ERROR(k_target, "could not queue a closure for the run loop");
        return false;
    }
    poster_->post_work();
    return true;
}

std::deque<QueuedClosure> CallbackQueue::take_all() noexcept {
    auto guard = items_.lock();
    if (!guard) {
        VARTEL_LOG_ERROR(k_target, "run loop queue lock is broken; queued work not run");
        return {};
    }
    // The lock covers only this swap, so closures run from the returned batch can push again;
    // those wait for the next batch.
    return std::exchange(**guard, {});
}

void CallbackQueue::push_front(std::deque<QueuedClosure> items) noexcept {
    if (items.empty()) {
        return;
    }
    try {
        auto guard = items_.lock();
        if (!guard) {
            VARTEL_LOG_ERROR(k_target, "run loop queue lock is broken; held-back work dropped");
            return;
        }
        auto& queue = **guard;
        // Walking backwards keeps the order: held-back A, B before a queued C gives B C, then A B
        // C.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            queue.push_front(std::move(*it));
        }
    } catch (...) {
        VARTEL_LOG_ERROR(k_target, "could not re-queue held-back run loop work");
        return;
    }
    poster_->post_work();
}

} // namespace vartel::run_loop
