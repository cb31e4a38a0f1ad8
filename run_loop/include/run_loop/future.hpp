#pragma once
// The asynchronous-operation model shared by the run loop, the device, the adapter and the
// editor bridge.
//
// A `Future<T>` is polled: `poll(waker)` answers the value when it is ready, or nothing while
// it is pending. A pending future keeps a copy of the waker it was polled with (or hands it to
// whatever will finish the work) and calls `wake()` once it can make progress; the executor
// (a run-loop task, `RunLoop::block_on`, or `wait_on_this_thread`) then polls it again.
//
// Rules:
// - A future is polled by one thread at a time and never again after it answered ready.
// - Wakers are cheap shared handles: copy, use and drop them on any thread.
// - A failure inside a poll is an exception; the executor catches it (a task ends as failed,
//   `block_on` passes it to its caller).
//
// Ways to make one:
// - `make_ready_future(value)`: ready at the first poll.
// - `Future<T>::from_poll(callable)`: any callable `std::optional<T>(const Waker&)`.
// - `make_promise<T>()` (promise.hpp): a one-shot channel; the promise end may be completed on
//   any thread (a pool job, a closure posted to the run loop).
// - A coroutine: a function returning `Future<T>` that uses `co_await` on other futures and
//   `co_return` (plain `co_return;` for `Future<vartel::Unit>`). It starts at the first poll.
// - `map(future, f)` and `then(future, f)` chain a plain function or a future-returning one.

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vartel_utils/mutex.hpp" // vartel::Unit, the value of a future that gives nothing

namespace vartel::run_loop {

using vartel::Unit;

// What a waker wakes. Implemented by tasks, `block_on` and the thread waiter.
class Wakeable {
public:
    virtual ~Wakeable() = default;
    // [any-thread] must not block; may be called many times.
    virtual void wake() noexcept = 0;
};

class Waker {
public:
    Waker() = default; // wakes nothing
    explicit Waker(std::shared_ptr<Wakeable> target) noexcept
        : target_(std::move(target)) {}

    // [any-thread]
    void wake() const noexcept {
        if (target_) {
            target_->wake();
        }
    }
    [[nodiscard]] bool wakes_same(const Waker& other) const noexcept {
        return target_ == other.target_;
    }

private:
    std::shared_ptr<Wakeable> target_;
};

template <class T>
class Future;

namespace detail {

template <class T>
class FutureState {
public:
    virtual ~FutureState() = default;
    virtual std::optional<T> poll(const Waker& waker) = 0;
};

template <class T, class F>
class PollFnState final : public FutureState<T> {
public:
    explicit PollFnState(F f)
        : f_(std::move(f)) {}
    std::optional<T> poll(const Waker& waker) override { return f_(waker); }

private:
    F f_;
};

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {};

// ---- coroutine support ----------------------------------------------------------------

// What a suspended coroutine waits for; polled by the coroutine's own poll before it resumes.
struct PendingAwait {
    bool (*poll)(void* awaiter, const Waker& waker) = nullptr;
    void* awaiter = nullptr;
};

struct PromiseBase {
    const Waker* waker = nullptr; // set only while the coroutine runs inside a poll
    PendingAwait pending;
    std::exception_ptr failure;

    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { failure = std::current_exception(); }
};

template <class U>
class FutureAwaiter {
public:
    FutureAwaiter(Future<U> future, PromiseBase& promise)
        : future_(std::move(future))
        , promise_(&promise) {}

    bool await_ready() {
        result_ = future_.poll(*promise_->waker);
        return result_.has_value();
    }
    void await_suspend(std::coroutine_handle<>) noexcept {
        promise_->pending = PendingAwait{&FutureAwaiter::poll_again, this};
    }
    U await_resume() {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return std::move(*result_);
    }

private:
    // A failure of the awaited future is handed to the coroutine at its co_await.
    static bool poll_again(void* self, const Waker& waker) {
        auto* awaiter = static_cast<FutureAwaiter*>(self);
        try {
            awaiter->result_ = awaiter->future_.poll(waker);
            return awaiter->result_.has_value();
        } catch (...) {
            awaiter->failure_ = std::current_exception();
            return true;
        }
    }

    Future<U> future_;
    PromiseBase* promise_;
    std::optional<U> result_;
    std::exception_ptr failure_;
};

template <class T>
struct ValuePromise : PromiseBase {
    std::optional<T> value;
    template <class V = T>
    requires std::convertible_to<V, T>
    void return_value(V&& v) { value.emplace(std::forward<V>(v)); }
};

struct UnitPromise : PromiseBase {
    std::optional<Unit> value;
    void return_void() noexcept { value.emplace(); }
};

template <class T>
using PromiseFor = std::conditional_t<std::is_same_v<T, Unit>, UnitPromise, ValuePromise<T>>;

template <class T, class P>
class CoroutineState final : public FutureState<T> {
public:
    explicit CoroutineState(std::coroutine_handle<P> handle) noexcept
        : handle_(handle) {}
    ~CoroutineState() override { handle_.destroy(); }
    CoroutineState(const CoroutineState&) = delete;
    CoroutineState& operator=(const CoroutineState&) = delete;

    std::optional<T> poll(const Waker& waker) override {
        P& promise = handle_.promise();
        if (promise.pending.poll != nullptr) {
            if (!promise.pending.poll(promise.pending.awaiter, waker)) {
                return std::nullopt;
            }
            promise.pending = {};
        }
        promise.waker = &waker;
        handle_.resume();
        promise.waker = nullptr;
        if (!handle_.done()) {
            return std::nullopt;
        }
        if (promise.failure) {
            std::rethrow_exception(std::exchange(promise.failure, nullptr));
        }
        return std::move(promise.value);
    }

private:
    std::coroutine_handle<P> handle_;
};

} // namespace detail

// A boxed, move-only future. An empty (moved-from or default) future must not be polled.
template <class T>
class Future {
public:
    using Output = T;

    Future() = default;
    explicit Future(std::unique_ptr<detail::FutureState<T>> state) noexcept
        : state_(std::move(state)) {}

    template <class F>
    requires std::is_invocable_r_v<std::optional<T>, F&, const Waker&> static Future
    from_poll(F f) {
        return Future(std::make_unique<detail::PollFnState<T, F>>(std::move(f)));
    }

    std::optional<T> poll(const Waker& waker) { return state_->poll(waker); }
    [[nodiscard]] bool valid() const noexcept { return state_ != nullptr; }

    struct promise_type : detail::PromiseFor<T> {
        Future get_return_object() {
            return Future(std::make_unique<detail::CoroutineState<T, promise_type>>(
                std::coroutine_handle<promise_type>::from_promise(*this)));
        }
        template <class U>
        detail::FutureAwaiter<U> await_transform(Future<U> future) {
            return detail::FutureAwaiter<U>(std::move(future), *this);
        }
    };

private:
    std::unique_ptr<detail::FutureState<T>> state_;
};

template <class T>
Future<std::decay_t<T>> make_ready_future(T&& value) {
    using V = std::decay_t<T>;
    return Future<V>::from_poll(
        [v = std::optional<V>(std::forward<T>(value))](const Waker&) mutable {
            return std::exchange(v, std::nullopt);
        });
}

inline Future<Unit> make_ready_future() {
    return make_ready_future(Unit{});
}

// Applies `f` to the value: Future<T> -> Future<f(T)>.
template <class T, class F>
auto map(Future<T> future, F f) -> Future<std::invoke_result_t<F&, T>> {
    using U = std::invoke_result_t<F&, T>;
    return Future<U>::from_poll([future = std::move(future),
                                 f = std::move(f)](const Waker& waker) mutable -> std::optional<U> {
        std::optional<T> value = future.poll(waker);
        if (!value) {
            return std::nullopt;
        }
        return f(std::move(*value));
    });
}

// Runs the future that `f` makes from the value: Future<T> -> Future<U> for f: T -> Future<U>.
template <class T, class F>
requires detail::IsFuture<std::invoke_result_t<F&, T>>::value auto then(Future<T> future, F f)
    -> std::invoke_result_t<F&, T> {
    using Next = std::invoke_result_t<F&, T>;
    using U = typename Next::Output;
    return Future<U>::from_poll(
        [first = std::move(future), f = std::move(f),
         next = std::optional<Next>()](const Waker& waker) mutable -> std::optional<U> {
            if (!next) {
                std::optional<T> value = first.poll(waker);
                if (!value) {
                    return std::nullopt;
                }
                next.emplace(f(std::move(*value)));
            }
            return next->poll(waker);
        });
}

} // namespace vartel::run_loop
