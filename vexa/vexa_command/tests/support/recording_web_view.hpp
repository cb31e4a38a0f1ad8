/*
 * Stands in for a real web view and its thread in handle tests. make_recording_view wraps the view
 * in a WebviewRef; the test and the view share one ViewLog, through which the test reads results
 * and switches on failures. Posted work waits in the queue until run_posted is called.
 */
#pragma once
// A web view that records the scripts it runs; what it saw outlives it, so tests can look
// after the handle is gone.

#include <memory>
#include <string>
#include <vector>

#include "vexa_channel/view_thread.hpp"
#include "vexa_command/webview_ref.hpp"

namespace vexa::testing {

struct ViewLog {
    std::vector<std::string> scripts;
    bool closed = false;
    bool fail_scripts = false;
};

class RecordingWebView final : public BridgeWebView {
public:
    explicit RecordingWebView(std::shared_ptr<ViewLog> log)
        : log_(std::move(log)) {}
    ~RecordingWebView() override { log_->closed = true; }

    std::expected<void, std::string> evaluate_script(std::string_view script) override {
        // Tested before recording, so a refused script never enters the log.
        if (log_->fail_scripts) {
            return std::unexpected(std::string("script refused"));
        }
        log_->scripts.emplace_back(script);
        return {};
    }
    std::expected<void, std::string> set_bounds(const ViewBounds&) override { return {}; }
    std::expected<void, std::string> focus_parent() override {
        return std::unexpected(std::string("no parent"));
    }

private:
    std::shared_ptr<ViewLog> log_;
};

// Work posted from other threads runs when the test says so.
class QueuedViewThread final : public ViewThread {
public:
    bool is_current() const noexcept override { return std::this_thread::get_id() == owner_; }
    bool post(std::move_only_function<void()> work) noexcept override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        return true;
    }
    void run_posted() {
        std::vector<std::move_only_function<void()>> work;
        {
            // Only the swap is locked: work that posts again does not deadlock on the mutex, and
            // what it posts waits for the next run_posted.
            std::lock_guard lock(mutex_);
            work.swap(queue_);
        }
        for (auto& w : work) {
            w();
        }
    }

private:
    // The constructing thread counts as the view thread, so create this object where the view will
    // be used.
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<std::move_only_function<void()>> queue_;
};

inline WebviewRef
make_recording_view(std::shared_ptr<ViewLog> log,
                    std::shared_ptr<ViewThread> thread = std::make_shared<QueuedViewThread>()) {
    return WebviewRef::create(std::make_unique<RecordingWebView>(std::move(log)),
                              std::move(thread));
}

} // namespace vexa::testing
