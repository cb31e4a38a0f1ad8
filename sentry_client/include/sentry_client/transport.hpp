#pragma once
// How envelopes leave the client. `Transport` is what the client calls; `BackgroundTransport`
// is the real one: a bounded queue drained by one thread of its own that posts each envelope
// through an `HttpSender` and honours the service's rate limits.
//
// The transport thread holds a reference on the library's module for its whole life, so a
// host that unloads the plug-in while a request is still out does not pull the code from under
// the thread. `close` never waits on the network longer than it was told to: a request still
// out when the time is up finishes (or times out) on the detached thread, which then ends.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "sentry_client/dsn.hpp"
#include "sentry_client/envelope.hpp"
#include "sentry_client/http_sender.hpp"

namespace sentry_client {

class Transport {
public:
    virtual ~Transport() = default;
    // Any thread. Never blocks on the network; false when the envelope was dropped (queue
    // full, closed, or its category is rate-limited).
    virtual bool enqueue(Envelope envelope) noexcept = 0;
    // Waits up to `timeout` until everything queued before the call was sent (or dropped);
    // true when it was.
    virtual bool flush(std::chrono::milliseconds timeout) noexcept = 0;
    // Stops taking envelopes, waits up to `timeout` for the queue to drain, then lets the
    // thread go; true when everything was sent in time. Later calls do nothing and answer true.
    virtual bool close(std::chrono::milliseconds timeout) noexcept = 0;
};

struct TransportOptions {
    std::size_t queue_capacity = 64;                   // envelopes waiting; more are dropped
    std::chrono::milliseconds request_timeout{5000};   // per request phase
    std::string client_name = "quorvane-sentry/0.1.0"; // sentry_client and User-Agent
};

class BackgroundTransport final : public Transport {
public:
    // Starts the transport thread. Throws std::system_error when no thread can be started.
    BackgroundTransport(Dsn dsn, std::unique_ptr<HttpSender> sender, TransportOptions options);
    ~BackgroundTransport() override; // close with no wait
    BackgroundTransport(const BackgroundTransport&) = delete;
    BackgroundTransport& operator=(const BackgroundTransport&) = delete;

    bool enqueue(Envelope envelope) noexcept override;
    bool flush(std::chrono::milliseconds timeout) noexcept override;
    bool close(std::chrono::milliseconds timeout) noexcept override;

    // For tests and logs: envelopes handed to the sender so far, and those dropped.
    [[nodiscard]] std::size_t sent_count() const noexcept;
    [[nodiscard]] std::size_t dropped_count() const noexcept;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace sentry_client
