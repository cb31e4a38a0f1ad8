#pragma once
// A linear glide of one normalised parameter towards its latest value over a fixed number of
// samples. [audio-thread] no allocation, no lock.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvane {

// clamp(value, 0, 1) with NaN taken as the lowest value: a value from outside is made safe
// before any use.
inline double clamp_unit(double value) noexcept {
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::clamp(value, 0.0, 1.0);
}

// Glide length in samples for a duration: max(1, round(seconds × sample rate)), halves away
// from zero.
inline std::uint64_t glide_length_samples(double seconds, double sample_rate) noexcept {
    const double length = std::round(seconds * sample_rate);
    if (!(length >= 1.0)) {
        return 1;
    }
    return length >= 1.0e18 ? static_cast<std::uint64_t>(1.0e18)
                            : static_cast<std::uint64_t>(length);
}

struct ParamSmoother {
    double current = 0.0; // the value in force
    double target = 0.0;
    double step = 0.0;           // added per sample while gliding
    std::uint64_t remaining = 0; // samples left in the glide; 0 at rest

    static ParamSmoother at_rest(double value) noexcept { return {value, value, 0.0, 0}; }

    [[nodiscard]] bool gliding() const noexcept { return remaining > 0; }

    // Starts a glide to clamp(value) over `length` samples unless it differs from the target by
    // less than the 64-bit epsilon; with a length below 2 it jumps.
    void set_target(double value, std::uint64_t length) noexcept {
        const double next = clamp_unit(value);
        if (!(std::fabs(next - target) >= std::numeric_limits<double>::epsilon())) {
            return;
        }
        target = next;
        if (length >= 2) {
            step = (target - current) / static_cast<double>(length);
            remaining = length;
        } else {
            current = target;
            step = 0.0;
            remaining = 0;
        }
    }

    // One sample on; the last step lands exactly on the target.
    void advance() noexcept {
        if (remaining == 0) {
            return;
        }
        current += step;
        --remaining;
        if (remaining == 0) {
            current = target;
            step = 0.0;
        }
    }

    // The value to map: clamp(current, 0, 1).
    [[nodiscard]] double value() const noexcept { return clamp_unit(current); }
};

} // namespace quorvane
