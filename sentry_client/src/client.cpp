/*
 * Turns a message and the client's stored tags and breadcrumbs into an event and hands it to the
 * transport as an envelope. Capturing copies the scope under the lock and does the rest without
 * it: sampling, merging, the hook, serialising and queueing. Failures end as a dropped event
 * rather than an exception, since callers get only an id or none. Closing marks the scope first
 * and the transport second, so later captures stop before any work is done.
 */
#include "sentry_client/client.hpp"

#include <random>

#include "sentry_client/envelope.hpp"
#include "vartel_log/log.hpp"

namespace sentry_client {
namespace {
constexpr const char* k_log_target = "sentry_client::client";

bool sampled_in(double rate) {
    if (rate >= 1.0) {
        return true;
    }
    // Written as a negation so that NaN also counts as a rate of zero.
    if (!(rate > 0.0)) {
        return false;
    }
    // One engine per thread needs no lock and is seeded once. A rate of 0.25 lets through about
    // one event in four.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine) < rate;
}
} // namespace

Client::Client(ClientOptions options, std::unique_ptr<Transport> transport)
    : options_(std::move(options))
    , transport_(std::move(transport)) {}

Client::~Client() {
    close(std::chrono::milliseconds(0));
}

bool Client::is_enabled() const noexcept {
    auto guard = scope_.lock();
    return guard && !guard.value()->closed && transport_ != nullptr;
}

void Client::set_tag(std::string key, std::string value) noexcept {
    if (auto guard = scope_.lock()) {
        try {
            guard.value()->tags.insert_or_assign(std::move(key), std::move(value));
        } catch (...) {
            VARTEL_LOG_DEBUG(k_log_target, "tag dropped: out of memory");
        }
    }
}

void Client::add_breadcrumb(Breadcrumb breadcrumb) noexcept {
    if (options_.max_breadcrumbs == 0) {
        return;
    }
    if (auto guard = scope_.lock()) {
        Scope& scope = **guard;
        if (scope.closed) {
            return;
        }
        try {
            scope.breadcrumbs.push_back(std::move(breadcrumb));
        } catch (...) {
            return;
        }
        // Trimmed after the push: with a maximum of 100, the 101st breadcrumb pushes out the
        // first.
        while (scope.breadcrumbs.size() > options_.max_breadcrumbs) {
            scope.breadcrumbs.pop_front();
        }
    }
}

std::optional<Uuid> Client::capture_message(std::string_view message, Level level,
                                            const TemporaryScope& temporary) noexcept {
    try {
        Event event;
        {
            // The lock covers only the copy, so the before-send hook can call back into this
            // client without deadlocking.
            auto guard = scope_.lock();
            if (!guard || guard.value()->closed || transport_ == nullptr) {
                return std::nullopt;
            }
            const Scope& scope = **guard;
            event.tags = scope.tags;
            event.breadcrumbs.assign(scope.breadcrumbs.begin(), scope.breadcrumbs.end());
        }
        if (!sampled_in(options_.sample_rate)) {
            return std::nullopt;
        }
        event.event_id = Uuid::random();
        event.level = level;
        event.message = std::string(message);
        event.release = options_.release;
        event.environment = options_.environment;
        for (const auto& [key, value] : temporary.tags) {
            // Replaces a scope tag of the same key: scope a=1 with temporary a=2 sends a=2, and
            // the scope keeps a=1.
            event.tags.insert_or_assign(key, value);
        }
        // Anything but a JSON object, such as an array or null, is replaced by an empty object.
        event.extra = temporary.extra.is_object() ? temporary.extra : Json::object();
        event.fingerprint = temporary.fingerprint;

        if (options_.before_send) {
            std::optional<Event> kept = options_.before_send(std::move(event));
            if (!kept) {
                return std::nullopt;
            }
            event = std::move(*kept);
        }
        // Taken after the hook, so an id changed there is the one sent and returned.
        const std::string event_id = event.event_id.to_simple();
        Envelope envelope = build_event_envelope(event_to_json(event, k_sdk_name, k_sdk_version),
                                                 event_id, options_.dsn, Clock::now());
        if (!transport_->enqueue(std::move(envelope))) {
            return std::nullopt;
        }
        return event.event_id;
    } catch (const std::exception& error) {
        VARTEL_LOG_DEBUG(k_log_target, "event dropped: {}", error.what());
        return std::nullopt;
    } catch (...) {
        VARTEL_LOG_DEBUG(k_log_target, "event dropped: unknown failure");
        return std::nullopt;
    }
}

bool Client::flush(std::chrono::milliseconds timeout) noexcept {
    return transport_ == nullptr || transport_->flush(timeout);
}

bool Client::close(std::optional<std::chrono::milliseconds> timeout) noexcept {
    {
        auto guard = scope_.lock();
        if (!guard || guard.value()->closed) {
            return true;
        }
        // A capture that passed its own check before this point may still reach the transport,
        // which decides for itself whether to take it.
        guard.value()->closed = true;
        guard.value()->breadcrumbs.clear();
    }
    return transport_ == nullptr || transport_->close(timeout.value_or(options_.shutdown_timeout));
}

std::map<std::string, std::string> Client::tags() const {
    auto guard = scope_.lock();
    return guard ? guard.value()->tags : std::map<std::string, std::string>{};
}

} // namespace sentry_client
