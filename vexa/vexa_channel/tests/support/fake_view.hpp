#pragma once
// A web view as the channel transport sees it: a thread that queues posted work until the
// test runs it, and a script target that records what it ran.

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexa_channel/webview_transport.hpp"

namespace vexa::testing {

class ManualViewThread final : public ViewThread {
public:
    bool is_current() const noexcept override { return std::this_thread::get_id() == owner_; }
    bool post(std::move_only_function<void()> work) noexcept override {
        std::lock_guard lock(mutex_);
        if (!accepting) {
            return false;
        }
        queue_.push_back(std::move(work));
        return true;
    }
    // Runs what was posted, in order, on the calling thread.
    void run_posted() {
        for (;;) {
            std::move_only_function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }
    std::size_t posted() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    bool accepting = true;

private:
    std::thread::id owner_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::deque<std::move_only_function<void()>> queue_;
};

class RecordingTarget final : public ScriptTarget {
public:
    std::expected<void, std::string> run_script(std::string_view script) override {
        if (fail) {
            return std::unexpected(std::string("view is busy"));
        }
        scripts.emplace_back(script);
        threads.push_back(std::this_thread::get_id());
        return {};
    }
    std::vector<std::string> scripts;
    std::vector<std::thread::id> threads;
    bool fail = false;
};

} // namespace vexa::testing
