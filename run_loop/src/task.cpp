#include "run_loop/task.hpp"

#include "vartel_log/log.hpp"

namespace vartel::run_loop {

namespace {
constexpr const char* k_target = "brisomade_run_loop::run_loop";
}

void Task::wake() noexcept {
    std::shared_ptr<Task> self = weak_from_this().lock();
    if (!self) {
        return; // the task is being released: nothing left to poll
    }
    sender_.send([self = std::move(self)]() mutable { self->run(); });
}

void Task::run() noexcept {
    if (outcome_ != Outcome::unfinished || aborted_) {
        return;
    }
    if (polling_) {
        // The task's own poll is waiting in the loop (it pumps messages) and this run closure
        // came up inside it. A future must not be polled re-entrantly; poll again once the
        // current poll has returned.
        woken_in_poll_ = true;
        return;
    }
    polling_ = true;
    woken_in_poll_ = false;
    try {
        if (future_.poll(Waker(shared_from_this()))) {
            outcome_ = Outcome::completed;
        }
    } catch (const std::exception& e) {
        outcome_ = Outcome::failed;
        failure_ = std::current_exception();
        VARTEL_LOG_ERROR(k_target, "task failed: {}", e.what());
    } catch (...) {
        outcome_ = Outcome::failed;
        failure_ = std::current_exception();
        VARTEL_LOG_ERROR(k_target, "task failed with a non-standard exception");
    }
    polling_ = false;
    if (outcome_ != Outcome::unfinished) {
        // Its captured state goes now rather than with the last handle or waker.
        future_ = Future<Unit>();
    } else if (woken_in_poll_ && !aborted_) {
        wake();
    }
}

void Task::abort() {
    aborted_ = true;
    Future<Unit> released = std::move(future_); // its captured state goes here
}

} // namespace vartel::run_loop
