#pragma once
// A thread of the host other than its main thread (the audio thread, or a worker a careless
// host calls from). `run` hands it a job and waits for it; while the caller waits it keeps
// dispatching its own thread's messages, so a plug-in that posts work to its main thread
// (and waits for it from the worker) is served, as a DAW's message loop would serve it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvane::test_host {

// Dispatches the calling thread's pending window messages (nothing where there are none).
void pump_pending_messages() noexcept;

class WorkerThread {
public:
    WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Finishes the queued jobs, then joins.
    ~WorkerThread();

    std::thread::id id() const noexcept { return thread_.get_id(); }

    // Runs the job on the worker and returns when it is done. An exception the job throws
    // is rethrown here.
    void run(std::function<void()> job);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quorvane::test_host
