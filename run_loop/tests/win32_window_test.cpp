// The Windows window, driven the way a host drives it: by the thread's own message loop.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <set>
#include <thread>

#include "loop_fixture.hpp"
#include "platform/win32/window_class.hpp"
#include "run_loop/promise.hpp"

namespace vartel::run_loop {
namespace {

using namespace std::chrono_literals;
using testing::LoopScope;

// The host's loop: every message of the thread, for every window, until `done` or `limit`.
bool host_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    MSG message;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

TEST(Win32Window, TheHostLoopRunsPostedClosuresTimersAndTasks) {
    LoopScope scope;
    auto loop = RunLoop::current();
    std::set<std::string> done;
    std::thread([sender = RunLoop::sender(), &done] {
        sender.send([&] { done.insert("closure from a thread"); });
    }).join();
    loop->schedule(16ms, [&] { done.insert("timer"); }).detach();
    auto [promise, future] = make_promise<int>();
    (void)loop->spawn(map(std::move(future), [&](auto) {
        done.insert("task");
        return Unit{};
    }));
    std::thread pool([p = std::move(promise)]() mutable { p.set_value(1); });
    pool.join();
    EXPECT_TRUE(host_loop_until([&] { return done.size() == 3; }));
}

TEST(Win32Window, APumpStepLeavesTheHostsMessagesQueued) {
    LoopScope scope;
    auto loop = RunLoop::current();
    constexpr UINT k_host_message = WM_APP + 7;
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), k_host_message, 1, 2));
    bool ran = false;
    loop->platform_sender().send([&] { ran = true; });
    loop->pump_once(); // returns at once: messages are queued
    EXPECT_TRUE(ran);
    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, nullptr, k_host_message, k_host_message, PM_REMOVE));
}

// A step waits at most 7 ms for a message; the bound checked here only tells a step that
// returns from one that blocks the caller for good, with room for a loaded Wine.
TEST(Win32Window, APumpStepWithNothingQueuedReturns) {
    LoopScope scope;
    auto loop = RunLoop::current();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        loop->pump_once();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "step " << i;
    }
}

TEST(Win32Window, ATakenClassNameIsRetriedWithAnother) {
    const std::string base = "QuorvaneRunLoopTestClass_" + std::to_string(GetCurrentProcessId());
    auto first = register_window_class(base);
    ASSERT_TRUE(first.has_value());
    auto second = register_window_class(base); // as a second copy of the library would
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->size(), base.size());
}

TEST(Win32Window, LoopsMadeOneAfterAnotherEachWork) {
    for (int round = 0; round < 3; ++round) {
        LoopScope scope;
        bool ran = false;
        RunLoop::current()->schedule(0ms, [&] { ran = true; }).detach();
        EXPECT_TRUE(host_loop_until([&] { return ran; })) << round;
    }
}

} // namespace
} // namespace vartel::run_loop
