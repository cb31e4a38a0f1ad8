/*
 * Runs blocking jobs on at most two detached threads that are started on demand and end after two
 * idle seconds. Enqueue and the workers share one locked queue with its counters, and a condition
 * variable wakes a waiting worker.
 */
#include "quorvane_core_device/blocking_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "vartel_log/log.hpp"
#include "vartel_utils/module_pin.hpp"
#include "vartel_utils/mutex.hpp"

namespace quorvane {
namespace {

constexpr std::size_t max_workers = 2;
constexpr auto idle_time = std::chrono::seconds(2);
constexpr const char* log_target = "quorvane_core_device::blocking_pool";

} // namespace

struct BlockingPool::Impl {
    struct Queue {
        std::deque<Job> jobs;
        // Counts threads started and not yet retired. It is raised before the thread exists, so
        // that concurrent calls to enqueue cannot exceed max_workers.
        std::size_t workers = 0;
        std::size_t idle = 0;
        std::size_t running = 0;
    };
    vartel::Mutex<Queue> queue;
    std::condition_variable wake;

    // Each worker keeps the pool state and the library alive until it ends.
    static void worker(std::shared_ptr<Impl> self, vartel::ModulePin pin) {
        for (;;) {
            Job job;
            {
                auto guard = self->queue.lock();
                if (!guard) {
                    break;
                }
                ++(*guard)->idle;
                // The wait gives up the lock and returns the predicate's final value, so false
                // means the queue is still empty at the timeout. The worker retires under that
                // same lock, so a job cannot slip in between the check and the lowered count.
                const bool woke = self->wake.wait_for(guard->native(), idle_time,
                                                      [&] { return !(*guard)->jobs.empty(); });
                --(*guard)->idle;
                if (!woke) {
                    --(*guard)->workers;
                    break;
                }
                job = std::move((*guard)->jobs.front());
                (*guard)->jobs.pop_front();
                ++(*guard)->running;
            }
            // The flag is looked at once, before the work starts. Setting it later does not stop a
            // running job.
            if (!job.cancelled->load(std::memory_order_relaxed)) {
                try {
                    job.work();
                } catch (...) {
                    VARTEL_LOG_ERROR(log_target, "blocking job failed");
                }
            }
            // The job and whatever it holds are destroyed outside the lock and before running
            // drops, so pending_jobs still counts the job until its resources are released.
            job = {};
            if (auto guard = self->queue.lock()) {
                --(*guard)->running;
            }
        }
        self.reset();
        vartel::ModulePin::exit_thread(std::move(pin));
    }
};

BlockingPool::BlockingPool()
    : impl_(std::make_shared<Impl>()) {}

BlockingPool& BlockingPool::shared() {
    // Never destroyed: workers may still run while the process or the library goes away.
    static BlockingPool* pool = new BlockingPool();
    return *pool;
}

void BlockingPool::enqueue(Job job) {
    bool start_worker = false;
    {
        auto guard = impl_->queue.lock();
        if (!guard) {
            VARTEL_LOG_ERROR(log_target, "blocking pool queue lock poisoned; job dropped");
            return;
        }
        (*guard)->jobs.push_back(std::move(job));
        // Two quick calls on an empty pool start two workers; a third job then waits in the queue.
        if ((*guard)->idle == 0 && (*guard)->workers < max_workers) {
            ++(*guard)->workers;
            start_worker = true;
        }
    }
    if (start_worker) {
        try {
            std::thread(&Impl::worker, impl_, vartel::ModulePin::acquire()).detach();
        } catch (const std::exception& e) {
            VARTEL_LOG_ERROR(log_target, "could not start a blocking worker: {}", e.what());
            // Takes back the count raised above, so that a later enqueue may try to start a worker
            // again.
            if (auto guard = impl_->queue.lock()) {
                --(*guard)->workers;
            }
        }
    }
    impl_->wake.notify_one();
}

std::size_t BlockingPool::pending_jobs() const noexcept {
    auto guard = impl_->queue.lock();
    return guard ? (*guard)->jobs.size() + (*guard)->running : 0;
}

} // namespace quorvane
