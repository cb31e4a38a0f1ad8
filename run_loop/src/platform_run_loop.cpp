/*
 * Turns window messages into closure calls on the run-loop thread: a work message drains the
 * callback queue, a timer message runs the timers that are due. Closures marked as waiting are set
 * aside while a `block_on` is active and return to the queue's front when it ends. One window
 * timer serves the whole timer map, so scheduling, unscheduling and a timer dispatch each end by
 * rearming it. A closure may close the loop it runs on, so both dispatchers keep their own copy of
 * the alive flag and check it after each closure they run.
 */
#include "platform_run_loop.hpp"

#include <exception>
#include <limits>
#include <vector>

#include "fatal.hpp"
#include "vartel_log/log.hpp"

namespace vartel::run_loop {

namespace {
constexpr const char* k_target = "brisomade_run_loop::run_loop";
// Upper limit for arming the window timer, used even with no timers pending; when it fires with
// nothing due, the handler only rearms.
constexpr std::chrono::hours k_idle_rearm{1};
} // namespace

void run_contained(Closure& closure, const char* what) noexcept {
    try {
        closure();
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_target, "{} failed: {}", what, e.what());
    } catch (...) {
        VARTEL_LOG_ERROR(k_target, "{} failed with a non-standard exception", what);
    }
}

std::unique_ptr<PlatformRunLoop> PlatformRunLoop::create() {
    auto loop = std::make_unique<PlatformRunLoop>();
    loop->window_ = MessageWindow::create(*loop);
    if (!loop->window_) {
        return nullptr;
    }
    // The queue needs the window's poster, so the window has to exist first.
    loop->queue_ = std::make_shared<CallbackQueue>(loop->window_->poster());
    return loop;
}

PlatformRunLoop::~PlatformRunLoop() {
    close();
}

void PlatformRunLoop::close() noexcept {
    // A null `window_` marks the loop as closed, so the destructor does nothing after an explicit
    // close.
    if (!window_) {
        return;
    }
    *alive_ = false;
    window_.reset(); // the timer thread is joined, then the window destroyed
    timers_.clear();
    held_back_.clear();
    queue_.reset();
}

std::uint64_t PlatformRunLoop::schedule(std::chrono::nanoseconds delay, Closure closure) {
    const std::uint64_t id = next_timer_id_++;
    if (!window_) {
        return id; // closed: the closure is released unrun
    }
    const Clock::time_point now = Clock::now();
    if (delay < std::chrono::nanoseconds::zero()) {
        delay = std::chrono::nanoseconds::zero();
    }
    // Compared by subtraction because `now + delay` could overflow before a check on the sum.
    if (delay > Clock::time_point::max() - now) {
        fatal_error("RunLoop::schedule delay does not fit the monotonic clock");
    }
    timers_.insert_or_assign(id, TimerEntry{std::move(closure), now + delay});
    rearm();
    return id;
}

void PlatformRunLoop::unschedule(std::uint64_t id) noexcept {
    timers_.erase(id);
    rearm();
}

void PlatformRunLoop::rearm() noexcept {
    if (!window_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // With timers due in 5 ms and 2 h this ends at 5 ms; with only the 2 h one it stays at 1 h and
    // the next firing rearms.
    Clock::time_point deadline = now + k_idle_rearm;
    for (const auto& [id, entry] : timers_) {
        if (entry.deadline < deadline) {
            deadline = entry.deadline;
        }
    }
    window_->arm_timer(deadline > now ? deadline - now : std::chrono::nanoseconds::zero());
}

void PlatformRunLoop::on_work_message() noexcept {
    std::deque<QueuedClosure> batch = queue_->take_all();
    const std::shared_ptr<bool> alive = alive_;
    while (!batch.empty()) {
        QueuedClosure item = std::move(batch.front());
        batch.pop_front();
        if (item.waits && block_on_active()) {
            try {
                held_back_.push_back(std::move(item));
            } catch (...) {
                VARTEL_LOG_ERROR(k_target, "could not hold back a marshalled closure");
            }
            continue;
        }
        run_contained(item.run, "posted closure");
        item.run = nullptr; // its captured state goes before the next closure runs
        if (!*alive) {
            return; // the closure released this loop; the rest of the batch goes unrun
        }
    }
}

void PlatformRunLoop::on_timer_message() noexcept {
    const std::shared_ptr<bool> alive = alive_;
    std::vector<std::uint64_t> due;
    for (;;) {
        const Clock::time_point now = Clock::now();
        due.clear();
        try {
            // Ids are collected first because a timer closure may schedule or unschedule, which
            // changes the map.
            for (const auto& [id, entry] : timers_) {
                if (entry.deadline <= now) {
                    due.push_back(id);
                }
            }
        } catch (...) {
            VARTEL_LOG_ERROR(k_target, "could not collect due timers");
        }
        if (due.empty()) {
            rearm();
            return;
        }
        for (std::uint64_t id : due) {
            auto found = timers_.find(id);
            if (found == timers_.end()) {
                continue; // an earlier timer closure of this round removed it
            }
            // Moved out and erased before the call, so the closure can unschedule its own id
            // without destroying itself while running.
            Closure closure = std::move(found->second.closure);
            timers_.erase(found);
            run_contained(closure, "timer closure");
            // Released before the flag is read, since dropping captured state can also close the
            // loop.
            closure = nullptr;
            if (!*alive) {
                return;
            }
        }
    }
}

void PlatformRunLoop::release_held_back() noexcept {
    if (queue_) {
        queue_->push_front(std::exchange(held_back_, {}));
    }
}

void PlatformRunLoop::pump() noexcept {
    if (window_) {
        window_->pump();
    }
}

} // namespace vartel::run_loop
