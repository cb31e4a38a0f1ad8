#pragma once
// Runs a future to completion on a thread that is not the run-loop thread, sleeping between
// polls until the future's waker is used. This is how a host call that arrives on another
// thread waits for the answer of work it marshalled to the run loop (the future of a
// `make_promise` pair whose promise travels in the posted closure).
//
// [any-thread except the run-loop thread] blocks without a deadline: the future must be one
// that is completed or broken by someone else (a promise end that is always set or released).

#include <condition_variable>
#include <memory>
#include <optional>

#include "run_loop/future.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {

namespace detail {
class ThreadParker final : public Wakeable {
public:
    void wake() noexcept override {
        if (auto guard = woken_.lock()) {
            **guard = true;
        }
        ready_.notify_all();
    }
    void park() {
        auto guard = woken_.lock();
        if (!guard) {
            return; // a broken lock: poll again rather than sleep forever
        }
        ready_.wait(guard->native(), [&] { return **guard; });
        **guard = false;
    }

private:
    vartel::Mutex<bool> woken_{false};
    std::condition_variable ready_;
};
} // namespace detail

template <class T>
T wait_on_this_thread(Future<T> future) {
    auto parker = std::make_shared<detail::ThreadParker>();
    Waker waker(parker);
    for (;;) {
        if (std::optional<T> value = future.poll(waker)) {
            return std::move(*value);
        }
        parker->park();
    }
}

} // namespace vartel::run_loop
