#pragma once
// Stands in for the host's message loop in tests: pumps the run loop until a condition holds,
// with a time-out so a broken path fails instead of hanging.
#include <chrono>
#include <functional>

#include "run_loop/run_loop.hpp"

namespace adapter_test {

inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    auto loop = vartel::run_loop::RunLoop::current();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop->pump_once();
    }
    return true;
}

// Runs whatever is queued now (a few pump steps).
inline void pump_a_little(int steps = 5) {
    auto loop = vartel::run_loop::RunLoop::current();
    for (int i = 0; i < steps; ++i)
        loop->pump_once();
}

} // namespace adapter_test
