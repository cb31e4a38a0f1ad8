#pragma once
// A one-shot channel between a producer on any thread and a `Future` consumer.
//
//   auto [promise, future] = make_promise<Answer>();
//   pool.run([promise = std::move(promise)]() mutable { promise.set_value(compute()); });
//   co_await std::move(future);   // or RunLoop::block_on / wait_on_this_thread
//
// The future answers `std::expected<T, PromiseError>`: the value, or `PromiseError::broken`
// when the promise was released without a value (for example a closure that the run loop
// released unrun because the loop was gone). The consumer therefore never waits forever on
// work that was dropped.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "run_loop/future.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {

enum class PromiseError : std::uint8_t {
    broken, // the promise end was released without a value
};

inline const char* promise_error_text(PromiseError) noexcept {
    return "the promise was released without a value";
}

namespace detail {
template <class T>
struct OneShotSlot {
    std::optional<T> value;
    bool closed = false; // the promise end is gone (with or without a value)
    Waker waker;
};
template <class T>
using OneShot = vartel::Mutex<OneShotSlot<T>>;
} // namespace detail

template <class T>
class Promise {
public:
    explicit Promise(std::shared_ptr<detail::OneShot<T>> shared) noexcept
        : shared_(std::move(shared)) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise() { close(); }

    // [any-thread] Completes the future. A second call, or a call on a moved-from promise,
    // does nothing. Answers false when the value could not be stored.
    bool set_value(T value) {
        if (!shared_) {
            return false;
        }
        Waker waker;
        bool stored = false;
        if (auto guard = shared_->lock()) {
            if (!(*guard)->closed) {
                (*guard)->value.emplace(std::move(value));
                (*guard)->closed = true;
                waker = std::exchange((*guard)->waker, Waker());
                stored = true;
            }
        }
        shared_.reset();
        waker.wake(); // outside the lock: the waker may post to the run loop
        return stored;
    }

private:
    void close() noexcept {
        if (!shared_) {
            return;
        }
        Waker waker;
        if (auto guard = shared_->lock()) {
            (*guard)->closed = true;
            waker = std::exchange((*guard)->waker, Waker());
        }
        shared_.reset();
        waker.wake();
    }

    std::shared_ptr<detail::OneShot<T>> shared_;
};

template <class T>
struct PromisePair {
    Promise<T> promise;
    Future<std::expected<T, PromiseError>> future;
};

template <class T>
PromisePair<T> make_promise() {
    auto shared = std::make_shared<detail::OneShot<T>>();
    auto future = Future<std::expected<T, PromiseError>>::from_poll(
        [shared](const Waker& waker) -> std::optional<std::expected<T, PromiseError>> {
            auto guard = shared->lock();
            if (!guard) {
                return std::unexpected(PromiseError::broken);
            }
            auto& slot = **guard;
            if (slot.value) {
                std::expected<T, PromiseError> out(std::move(*slot.value));
                slot.value.reset();
                return out;
            }
            if (slot.closed) {
                return std::unexpected(PromiseError::broken);
            }
            slot.waker = waker;
            return std::nullopt;
        });
    return PromisePair<T>{Promise<T>(shared), std::move(future)};
}

} // namespace vartel::run_loop
