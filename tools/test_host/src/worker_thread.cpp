// The host's worker threads.
#include "test_host/worker_thread.hpp"

#include <chrono>
#include <exception>
#include <memory>

namespace quorvane::test_host {

// Runs jobs one at a time, in the order queued, on a thread that lives as long as the object. The
// caller of run() queues a job, then waits while pumping messages until it has finished, and gets
// its exception rethrown. The queue and stop flag are shared under one mutex; destruction joins
// the thread.
WorkerThread::WorkerThread()
    : thread_([this] { loop(); }) {}

WorkerThread::~WorkerThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WorkerThread::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping ends the loop only once the queue is empty, so jobs already queued still
            // run.
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void WorkerThread::run(std::function<void()> job) {
    struct Completion {
        std::mutex mutex;
        std::condition_variable done_signal;
        bool done = false;
        std::exception_ptr failure;
    };
    // Shared ownership lets the worker finish notifying even if the caller has already seen done
    // and returned.
    auto completion = std::make_shared<Completion>();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back([completion, job = std::move(job)] {
            try {
                job();
            } catch (...) {
                completion->failure = std::current_exception();
            }
            {
                std::lock_guard done_lock(completion->mutex);
                completion->done = true;
            }
            completion->done_signal.notify_all();
        });
    }
    wake_.notify_all();
    std::unique_lock lock(completion->mutex);
    // The lock is released while pumping so the job can report completion. Calling run() from the
    // worker itself would wait forever.
    while (!completion->done) {
        lock.unlock();
        pump_pending_messages();
        lock.lock();
        completion->done_signal.wait_for(lock, std::chrono::milliseconds(1),
                                         [&] { return completion->done; });
    }
    if (completion->failure) {
        std::rethrow_exception(completion->failure);
    }
}

} // namespace quorvane::test_host
