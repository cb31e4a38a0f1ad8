#pragma once
// The thread a web view lives on, as seen from any other thread: a way to run work there.
// The web view itself may only be touched on that thread, so whatever reaches it from
// elsewhere (a channel send from a device thread) posts a closure through this.

#include <functional>
#include <memory>

namespace vexa {

class ViewThread {
public:
    virtual ~ViewThread() = default;
    // [any-thread] True on the web view's own thread.
    [[nodiscard]] virtual bool is_current() const noexcept = 0;
    // [any-thread] Runs `work` on the web view's thread later, in the order of posting. False
    // when that thread no longer takes work (the closure is released unrun).
    virtual bool post(std::move_only_function<void()> work) noexcept = 0;
};

// [main-thread] The thread of the current run loop, through the loop's direct sender.
std::shared_ptr<ViewThread> run_loop_view_thread();

} // namespace vexa
