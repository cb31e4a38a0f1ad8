// The loop's window in the native build, which exists so that the loop's logic runs under the
// sanitizers: a queue of the two message kinds behind a condition variable, and a timer thread
// that posts the timer message when the armed deadline passes. There is no host message loop
// natively; `pump` is the only dispatcher.

#include "message_window.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <thread>

#include "fatal.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {

namespace {

enum class Message { work, timer };

// Shared by the window, its poster and a running pump, so a post made after the window is gone
// only lands in a queue that nobody reads.
struct MessageQueue {
    vartel::Mutex<std::deque<Message>> messages;
    std::condition_variable arrived;

    void post(Message message) noexcept {
        try {
            if (auto guard = messages.lock()) {
                (*guard)->push_back(message);
            }
        } catch (...) {
            return; // like a failed PostMessageW: not reported
        }
        arrived.notify_all();
    }
};

class PosixPoster final : public WorkPoster {
public:
    explicit PosixPoster(std::shared_ptr<MessageQueue> queue) noexcept
        : queue_(std::move(queue)) {}
    void post_work() noexcept override { queue_->post(Message::work); }

private:
    std::shared_ptr<MessageQueue> queue_;
};

struct TimerState {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool stop = false;
};

class PosixMessageWindow final : public MessageWindow {
public:
    explicit PosixMessageWindow(MessageHandler& handler)
        : handler_(&handler)
        , queue_(std::make_shared<MessageQueue>())
        , poster_(std::make_shared<PosixPoster>(queue_)) {
        // Started in the body, not the initializer list, because the thread uses `timer_` and
        // `timer_changed_`, which are declared after `poster_` and must exist first.
        try {
            thread_ = std::thread([this] { timer_thread(); });
        } catch (const std::exception&) {
            fatal_error("failed to spawn thread");
        }
    }

    // Clearing the flag first makes a pump further up the stack stop after its current handler.
    // The join has to end before the members go, since the timer thread uses the timer state and
    // the queue.
    ~PosixMessageWindow() override {
        *alive_ = false;
        if (auto guard = timer_.lock()) {
            (*guard)->stop = true;
        }
        timer_changed_.notify_all();
        thread_.join();
    }

    std::shared_ptr<WorkPoster> poster() noexcept override { return poster_; }

    // One deadline is kept, so arming replaces a pending one: 10 ms armed, then 20 ms at 4 ms,
    // gives a single expiry at 24 ms.
    void arm_timer(std::chrono::nanoseconds remaining) noexcept override {
        if (remaining < std::chrono::nanoseconds(100)) {
            remaining = std::chrono::nanoseconds(100);
        }
        if (auto guard = timer_.lock()) {
            (*guard)->deadline = std::chrono::steady_clock::now() + remaining;
        }
        timer_changed_.notify_all();
    }

    // Handlers run from a local batch with no queue lock held, so they can post and even pump
    // again; what they post waits for a later pump. The locals stand in for members because a
    // handler may destroy this window.
    void pump() noexcept override {
        const std::shared_ptr<bool> alive = alive_;
        const std::shared_ptr<MessageQueue> queue = queue_;
        MessageHandler* handler = handler_;
        std::deque<Message> batch;
        if (auto guard = queue->messages.lock()) {
            // The wait releases the lock so that posters can get in. After 7 ms without a message
            // the batch is empty and nothing is dispatched.
            queue->arrived.wait_for(guard->native(), std::chrono::milliseconds(7),
                                    [&] { return !(*guard)->empty(); });
            batch = std::exchange(**guard, {});
        }
        for (Message message : batch) {
            if (!*alive) {
                return; // a closure released the loop
            }
            if (message == Message::work) {
                handler->on_work_message();
            } else {
                handler->on_timer_message();
            }
        }
    }

private:
    // The timer lock is held except during the waits, so an arm or a stop cannot fall unnoticed
    // between a check and its wait.
    void timer_thread() {
        auto guard = timer_.lock();
        if (!guard) {
            return;
        }
        for (;;) {
            if ((*guard)->stop) {
                return;
            }
            if (!(*guard)->deadline) {
                timer_changed_.wait(guard->native());
                continue;
            }
            // Copied out because `arm_timer` can overwrite the stored deadline while the wait
            // still refers to it.
            const auto deadline = *(*guard)->deadline;
            if (std::chrono::steady_clock::now() < deadline) {
                timer_changed_.wait_until(guard->native(), deadline);
                continue; // re-armed, stopped, or due: look again
            }
            (*guard)->deadline.reset();
            // The deadline is already cleared, so each arming posts at most once. This takes the
            // queue lock inside the timer lock; `pump` drops the queue lock before handlers can
            // arm the timer, so the reverse order does not occur.
            queue_->post(Message::timer);
        }
    }

    MessageHandler* handler_;
    std::shared_ptr<MessageQueue> queue_;
    std::shared_ptr<PosixPoster> poster_;
    // A plain bool is enough: it is written and read on the run-loop thread alone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    vartel::Mutex<TimerState> timer_;
    std::condition_variable timer_changed_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<MessageWindow> MessageWindow::create(MessageHandler& handler) {
    return std::make_unique<PosixMessageWindow>(handler);
}

// Kernel thread ids are positive, so none equals the 0 of a cleared facilitator record.
std::uint64_t current_os_thread_id() noexcept {
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

} // namespace vartel::run_loop
