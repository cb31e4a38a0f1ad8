#pragma once
// A one-thread HTTP server on 127.0.0.1 with an ephemeral port, for the sender's tests. It
// records each request exactly as it arrived and answers with a scripted response, or keeps
// the connection open without a word (a silent server) until it is stopped.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sentry_client::testing {

struct ReceivedRequest {
    std::string head; // request line and headers, up to and including the empty line
    std::string body;
};

class LoopbackServer {
public:
    LoopbackServer(); // listens at once; port() is valid afterwards
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }

    // Raw response bytes for the next requests, in order; none queued: the server stays silent.
    void push_response(std::string raw_response);

    std::vector<ReceivedRequest> requests();
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until the client has closed `count` connections it got no answer on (it gave up).
    bool wait_for_abandoned(std::size_t count, std::chrono::milliseconds timeout);

private:
    void run();

    std::uintptr_t listener_ = ~std::uintptr_t{0};
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> responses_;
    std::vector<ReceivedRequest> requests_;
    std::size_t abandoned_ = 0;
    std::thread thread_;
};

} // namespace sentry_client::testing
