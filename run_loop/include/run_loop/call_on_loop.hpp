#pragma once
// Runs a function on the run-loop thread and answers a future of its result: the one-shot
// channel of `make_promise` with the promise end inside the posted closure.
//
//   // a host call that arrived on another thread:
//   auto answer = wait_on_this_thread(call_marshalled(sender, [&] { return save_state(); }));
//
// The future answers `PromiseError::broken` when the closure never runs (the loop is gone) or
// when the function fails with an exception (logged by the loop). A function answering void
// gives `Unit`.

#include <expected>
#include <type_traits>
#include <utility>

#include "run_loop/future.hpp"
#include "run_loop/promise.hpp"
#include "run_loop/run_loop_sender.hpp"

namespace vartel::run_loop {

namespace detail {
template <class F>
using CallResult =
    std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Unit, std::invoke_result_t<F&>>;

template <class F>
auto call_on_loop(const RunLoopSender& sender, F f, bool marshalled)
    -> Future<std::expected<CallResult<F>, PromiseError>> {
    using R = CallResult<F>;
    auto [promise, future] = make_promise<R>();
    Closure closure = [f = std::move(f), promise = std::move(promise)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            f();
            promise.set_value(Unit{});
        } else {
            promise.set_value(f());
        }
    };
    if (marshalled) {
        sender.send_marshalled(std::move(closure));
    } else {
        sender.send(std::move(closure));
    }
    return std::move(future);
}
} // namespace detail

// [any-thread] `f` runs on the run-loop thread like a closure passed to `send`.
template <class F>
auto call_on_loop(const RunLoopSender& sender, F f) {
    return detail::call_on_loop(sender, std::move(f), false);
}

// [any-thread] `f` runs like a closure passed to `send_marshalled`: it may wait in
// `RunLoop::block_on` itself, and is held back while another wait is active.
template <class F>
auto call_marshalled(const RunLoopSender& sender, F f) {
    return detail::call_on_loop(sender, std::move(f), true);
}

} // namespace vartel::run_loop
