#pragma once
// Helpers for tests that run a loop on the test's thread: an RAII init/shutdown pair and a
// stand-in for the host's message loop, always with a time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "run_loop/run_loop.hpp"

namespace vartel::run_loop::testing {

class LoopScope {
public:
    LoopScope() {
        auto result = RunLoop::init();
        EXPECT_TRUE(result.has_value());
        initialised_ = result.has_value();
    }
    ~LoopScope() { end(); }
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;
    void end() {
        if (initialised_) {
            initialised_ = false;
            RunLoop::shutdown();
        }
    }

private:
    bool initialised_ = false;
};

// Dispatches the loop's messages until `done` holds; false after `limit`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    auto loop = RunLoop::current();
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        loop->pump_once();
    }
    return true;
}

// Dispatches for a while (for checks that something does not happen).
inline void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    auto loop = RunLoop::current();
    while (std::chrono::steady_clock::now() < end) {
        loop->pump_once();
    }
}

} // namespace vartel::run_loop::testing
