#pragma once
// A spawned future (`RunLoop::spawn`). Each wake posts one run closure through the loop's
// queue; the closure polls the task on the run-loop thread while it is unfinished. A failure
// inside a poll ends only that task (outcome failed) and is logged.

#include <exception>
#include <memory>

#include "run_loop/future.hpp"
#include "run_loop/run_loop_sender.hpp"

namespace vartel::run_loop {

class Task final : public Wakeable, public std::enable_shared_from_this<Task> {
public:
    enum class Outcome { unfinished, completed, failed };

    Task(RunLoopSender sender, Future<Unit> future) noexcept
        : sender_(std::move(sender))
        , future_(std::move(future)) {}

    // [any-thread] posts one run closure; lost silently when the loop is gone
    void wake() noexcept override;

    // [main-thread] the body of a run closure: polls once when unfinished and not aborted
    void run() noexcept;

    // [main-thread] teardown only: releases the future (and its captured state) at once; the
    // task is never polled again.
    void abort();

    // [main-thread]
    [[nodiscard]] Outcome outcome() const noexcept { return outcome_; }
    [[nodiscard]] bool aborted() const noexcept { return aborted_; }
    [[nodiscard]] std::exception_ptr failure() const noexcept { return failure_; }

private:
    RunLoopSender sender_;
    Future<Unit> future_;
    Outcome outcome_ = Outcome::unfinished;
    std::exception_ptr failure_;
    bool aborted_ = false;
    bool polling_ = false;       // a poll is running (it may pump the loop, see run())
    bool woken_in_poll_ = false; // a run closure found the task polling
};

// Dropping it neither cancels the task nor waits for it.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<Task> task) noexcept
        : task_(std::move(task)) {}
    [[nodiscard]] const std::shared_ptr<Task>& task() const noexcept { return task_; }

private:
    std::shared_ptr<Task> task_;
};

} // namespace vartel::run_loop
