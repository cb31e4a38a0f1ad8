#pragma once
// A scripted HTTP sender: records every request and answers from a queue of responses; it can
// be told to hold every request until released, like a server that does not answer.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sentry_client/http_sender.hpp"

namespace sentry_client::testing {

struct FakeHttpLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HttpRequest> requests;
    std::deque<HttpResponse> responses; // answered in order; then 200
    bool hold = false;                  // requests wait until released
    int waiting = 0;                    // requests currently held

    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return requests.size() >= count; });
    }
};

class FakeHttpSender final : public HttpSender {
public:
    explicit FakeHttpSender(std::shared_ptr<FakeHttpLog> log)
        : log_(std::move(log)) {}

    std::expected<HttpResponse, std::string> send(const HttpRequest& request) noexcept override {
        std::unique_lock lock(log_->mutex);
        log_->requests.push_back(request);
        log_->changed.notify_all();
        ++log_->waiting;
        log_->changed.wait(lock, [&] { return !log_->hold; });
        --log_->waiting;
        log_->changed.notify_all();
        if (log_->responses.empty()) {
            return HttpResponse{200, std::nullopt, std::nullopt};
        }
        HttpResponse response = log_->responses.front();
        log_->responses.pop_front();
        return response;
    }

private:
    std::shared_ptr<FakeHttpLog> log_;
};

} // namespace sentry_client::testing
