#pragma once
// The one lock type of the project: a mutex that owns the data it guards and that breaks
// ("poisons") itself when an exception leaves a guard's scope, or when the holder says that
// its operation failed half-way. Later users then learn that the guarded state may be
// inconsistent instead of silently working on it.
//
// Every acquisition also bumps a per-thread counter, so tests can prove that a thread (the
// audio thread above all) took no lock at all.

#include <cstdint>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace vartel {

enum class LockError : std::uint8_t {
    poisoned,    // an earlier holder failed while holding the lock
    would_block, // try_lock only: another thread holds it
};

// Number of lock and try_lock calls made by the calling thread on any `Mutex`.
inline thread_local std::uint64_t t_lock_acquisitions = 0;
inline std::uint64_t lock_acquisitions_on_this_thread() noexcept {
    return t_lock_acquisitions;
}

struct Unit {};

template <class T = Unit>
class Mutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr))
            , lock_(std::move(other.lock_))
            , exceptions_at_entry_(other.exceptions_at_entry_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_->poisoned_ = true;
            }
        }

        T& operator*() const noexcept { return owner_->value_; }
        T* operator->() const noexcept { return &owner_->value_; }

        // Marks the lock broken: the operation that holds it failed and left the state
        // half-changed.
        void poison() noexcept { owner_->poisoned_ = true; }

        // For waiting on a std::condition_variable with this guard.
        std::unique_lock<std::mutex>& native() noexcept { return lock_; }

    private:
        friend class Mutex;
        Guard(Mutex* owner, std::unique_lock<std::mutex> lock) noexcept
            : owner_(owner)
            , lock_(std::move(lock))
            , exceptions_at_entry_(std::uncaught_exceptions()) {}

        Mutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    Mutex() = default;
    template <class... Args>
    explicit Mutex(std::in_place_t, Args&&... args)
        : value_(std::forward<Args>(args)...) {}
    explicit Mutex(T value)
        : value_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Blocks until the lock is held; fails (after releasing it again) when it is poisoned.
    std::expected<Guard, LockError> lock() {
        ++t_lock_acquisitions;
        std::unique_lock<std::mutex> lock(mutex_);
        if (poisoned_) {
            return std::unexpected(LockError::poisoned);
        }
        return Guard(this, std::move(lock));
    }

    // Never blocks.
    std::expected<Guard, LockError> try_lock() {
        ++t_lock_acquisitions;
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::unexpected(LockError::would_block);
        }
        if (poisoned_) {
            return std::unexpected(LockError::poisoned);
        }
        return Guard(this, std::move(lock));
    }

    [[nodiscard]] bool is_poisoned() const noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

} // namespace vartel
