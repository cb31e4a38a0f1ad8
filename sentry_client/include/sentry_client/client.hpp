#pragma once
// The crash-report client: options, the client's scope (tags and the last breadcrumbs), message
// capture with a temporary scope, flush and close. Every call is safe from any thread: the scope
// is behind the client's own lock, which is never held while the network is used.
//
// The client never installs a process-wide unhandled-exception filter or signal handler: inside
// a host such a filter would take over the host's own crash handling.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sentry_client/dsn.hpp"
#include "sentry_client/event.hpp"
#include "sentry_client/transport.hpp"
#include "vartel_utils/mutex.hpp"

namespace sentry_client {

inline constexpr std::string_view k_sdk_name = "quorvane-sentry";
inline constexpr std::string_view k_sdk_version = "0.1.0";

struct ClientOptions {
    Dsn dsn;                                          // where events go
    std::string release;                              // "product@version"; empty: not sent
    std::string environment = "production";           // the event's environment
    double sample_rate = 1.0;                         // share of events sent, 0..1
    std::size_t max_breadcrumbs = 100;                // the oldest beyond this are forgotten
    std::chrono::milliseconds shutdown_timeout{2000}; // close() without an argument
    // Runs on every event before it leaves; answering none drops the event.
    std::function<std::optional<Event>(Event)> before_send;
};

// Additions for one capture only; they come on top of the client's scope (a tag here wins).
struct TemporaryScope {
    std::map<std::string, std::string> tags;
    Json extra = Json::object();
    std::vector<std::string> fingerprint;
};

class Client {
public:
    Client(ClientOptions options, std::unique_ptr<Transport> transport);
    ~Client(); // closes without waiting when not closed yet
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Whether events can still be sent: true until close.
    [[nodiscard]] bool is_enabled() const noexcept;

    void set_tag(std::string key, std::string value) noexcept;
    void add_breadcrumb(Breadcrumb breadcrumb) noexcept;

    // Builds the event from the message, the scope and `scope`, runs the before-send hook and
    // queues it. Answers the event id, or none when the event was not queued (closed, sampled
    // out, dropped by the hook or by the transport).
    std::optional<Uuid> capture_message(std::string_view message, Level level,
                                        const TemporaryScope& scope = {}) noexcept;

    // Waits up to `timeout` for queued events; true when all were sent (or dropped) in time.
    bool flush(std::chrono::milliseconds timeout) noexcept;
    // Stops the client; waits up to `timeout` (default: the shutdown time-out) for queued
    // events. The first call answers whether everything went out; later calls answer true.
    bool close(std::optional<std::chrono::milliseconds> timeout = std::nullopt) noexcept;

    [[nodiscard]] const ClientOptions& options() const noexcept { return options_; }
    [[nodiscard]] std::map<std::string, std::string> tags() const;

private:
    struct Scope {
        std::map<std::string, std::string> tags;
        std::deque<Breadcrumb> breadcrumbs;
        bool closed = false;
    };

    const ClientOptions options_;
    const std::unique_ptr<Transport> transport_;
    mutable vartel::Mutex<Scope> scope_;
};

} // namespace sentry_client
