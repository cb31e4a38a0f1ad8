#pragma once
// Meter levels in decibels and the lock-free 32-bit float cell the meters are kept in.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvane {

// The floor of every meter level.
inline constexpr float telemetry_floor_db = -120.0f;

// 20 × log10(amplitude), −120 for amplitudes of 0.000001 or less (and for NaN), never below
// −120. The logarithm is our own (within 1e-15 of the maths library's), quick in every build.
// [any thread] no allocation.
float amplitude_to_db(double amplitude) noexcept;

// A 32-bit float kept as its bit pattern in an atomic word. Raised only by compare-and-swap
// (`raise_to`), lowered only by `exchange` or `store`, so that a raise racing a reset lands
// either before it (and is reported by it) or after it.
class AtomicF32 {
public:
    explicit AtomicF32(float initial = 0.0f) noexcept
        : bits_(std::bit_cast<std::uint32_t>(initial)) {}

    [[nodiscard]] float load() const noexcept {
        return std::bit_cast<float>(bits_.load(std::memory_order_relaxed));
    }
    void store(float value) noexcept {
        bits_.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
    }
    float exchange(float value) noexcept {
        return std::bit_cast<float>(
            bits_.exchange(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed));
    }
    // Stores `value` when it is greater than the value held (a held NaN is replaced).
    void raise_to(float value) noexcept {
        std::uint32_t expected = bits_.load(std::memory_order_relaxed);
        const std::uint32_t desired = std::bit_cast<std::uint32_t>(value);
        while (true) {
            const float held = std::bit_cast<float>(expected);
            if (!(value > held) && !std::isnan(held)) {
                return;
            }
            if (bits_.compare_exchange_weak(expected, desired, std::memory_order_relaxed)) {
                return;
            }
        }
    }

private:
    std::atomic<std::uint32_t> bits_;
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace quorvane
