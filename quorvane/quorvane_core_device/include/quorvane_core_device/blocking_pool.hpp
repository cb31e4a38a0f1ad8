#pragma once
// The thread pool for blocking file and shell work (settings file, help, product page,
// support archive). A device command hands its work here and awaits the answer on the main
// thread without blocking it.
//
// Dropping the future before the work started cancels the work; work already running
// finishes and its result is discarded. Workers start on demand, hold a reference on the
// library for as long as they live (the host may unload us while a job still runs) and end
// after a short idle time, so that no thread of ours lingers in an unloaded library.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "run_loop/future.hpp"
#include "run_loop/promise.hpp"

namespace quorvane {

class BlockingPool {
public:
    // The process's pool.
    static BlockingPool& shared();

    // [any thread] Runs `job` on a worker; the future answers its result. A job that throws
    // answers the promise's broken error, as does a job cancelled by dropping the future.
    template <class F, class T = std::invoke_result_t<F&>>
    vartel::run_loop::Future<std::expected<T, vartel::run_loop::PromiseError>> run(F job);

    // Jobs queued or running; for tests.
    std::size_t pending_jobs() const noexcept;

private:
    struct Job {
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> work;
    };
    void enqueue(Job job);

    struct Impl;
    BlockingPool();
    std::shared_ptr<Impl> impl_;
};

template <class F, class T>
vartel::run_loop::Future<std::expected<T, vartel::run_loop::PromiseError>>
BlockingPool::run(F job) {
    auto [promise, future] = vartel::run_loop::make_promise<T>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // std::function needs a copyable callable: the promise rides in a shared holder.
    auto holder = std::make_shared<vartel::run_loop::Promise<T>>(std::move(promise));
    enqueue(Job{cancelled, [holder, job = std::move(job)]() mutable {
                    try {
                        holder->set_value(job());
                    } catch (...) {
                        // The promise breaks when the holder goes; the awaiting side learns of it.
                    }
                    holder.reset();
                }});
    struct CancelOnDrop {
        std::shared_ptr<std::atomic<bool>> flag;
        ~CancelOnDrop() {
            if (flag) {
                flag->store(true, std::memory_order_relaxed);
            }
        }
    };
    // Built in place: a temporary copy would cancel the job when it goes.
    auto guard = std::make_shared<CancelOnDrop>();
    guard->flag = std::move(cancelled);
    using Result = std::expected<T, vartel::run_loop::PromiseError>;
    return vartel::run_loop::Future<Result>::from_poll(
        [inner = std::move(future), guard](const vartel::run_loop::Waker& waker) mutable {
            auto result = inner.poll(waker);
            if (result) {
                guard->flag.reset(); // done: nothing left to cancel
            }
            return result;
        });
}

} // namespace quorvane
