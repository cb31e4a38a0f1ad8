#pragma once
// One loopback TCP connection to the browser relay: frames of a 32-bit little-endian byte
// count followed by that many bytes of UTF-8 JSON, in both directions.
//
// [any-thread] `send` may be called from any thread (frames never interleave). Frames that
// arrive are handed to `on_frame` on the connection's own reader thread, which also calls
// `on_idle` every `idle_interval_ms` while `want_idle` answers true, and `on_closed` once when
// the relay goes. `stop` ends the reader (joined) and is final.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace webview2_fake {

class RelayConnection {
public:
    struct Callbacks {
        std::function<void(nlohmann::json frame)> on_frame;
        std::function<void()> on_closed;
        std::function<bool()> want_idle;
        std::function<void()> on_idle;
    };

    // Connects to "host:port" (numeric IPv4) with TCP_NODELAY; the error text on failure.
    static std::expected<std::unique_ptr<RelayConnection>, std::string>
    connect(std::string_view address);

    ~RelayConnection();
    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

    // Starts the reader thread; called once.
    void start(Callbacks callbacks);
    // Sends one frame; false once the connection is broken or stopped.
    bool send(const nlohmann::json& frame);
    void stop();

    static constexpr unsigned idle_interval_ms = 2;

private:
    explicit RelayConnection(std::uintptr_t socket) noexcept;
    void read_loop();

    std::uintptr_t socket_;
    std::mutex send_mutex_;
    std::atomic<bool> stopping_{false};
    Callbacks callbacks_;
    std::thread reader_;
};

} // namespace webview2_fake
