#include <thread>

#include "run_loop/run_loop.hpp"
#include "vexa_channel/view_thread.hpp"

namespace vexa {
namespace {

class RunLoopViewThread final : public ViewThread {
public:
    explicit RunLoopViewThread(vartel::run_loop::RunLoopSender sender) noexcept
        : sender_(std::move(sender))
        , thread_(std::this_thread::get_id()) {}

    bool is_current() const noexcept override { return std::this_thread::get_id() == thread_; }

    bool post(std::move_only_function<void()> work) noexcept override {
        // A direct sender never keeps the loop alive and answers false once it is gone.
        return sender_.send(std::move(work));
    }

private:
    vartel::run_loop::RunLoopSender sender_;
    std::thread::id thread_;
};

} // namespace

std::shared_ptr<ViewThread> run_loop_view_thread() {
    return std::make_shared<RunLoopViewThread>(
        vartel::run_loop::RunLoop::current()->platform_sender());
}

} // namespace vexa
