/*
 * Replaces everything a Diagnostics object reaches outside itself, so that tests can read back
 * what it sent and logged. DiagnosticsRig hands three lambdas over through DiagnosticsConfig, and
 * each captures a shared_ptr, so the records live as long as the rig, a transport or the
 * Diagnostics object still uses them. Events pass through FakeTransport into TransportRecord, and
 * log lines land in LogRecord. Both records guard their data with their own mutex and give out
 * copies; the environment map has no lock, so it must not be changed while another thread may read
 * it.
 */
#pragma once
// Stand-ins for the outside world of the diagnostics: a transport that keeps every event it
// is given, a log that keeps every line, and an environment of our own.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quorvane_plugin/diagnostics_state.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;
using Json = sentry_client::Json;

// Everything every transport of one test saw.
struct TransportRecord {
    std::mutex mutex;
    std::vector<Json> events;
    int transports_made = 0;
    int closes = 0;
    // Stays at -1 ms until the first close, so a close that never came cannot be taken for one
    // with a zero time-out.
    std::chrono::milliseconds last_close_timeout{-1};

    std::vector<Json> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

class FakeTransport final : public sentry_client::Transport {
public:
    explicit FakeTransport(std::shared_ptr<TransportRecord> record)
        : record_(std::move(record)) {}
    // With the body "H\nI\nP\n" the newlines are at 1, 3 and 5, so substr(4, 1) yields "P". If the
    // third newline is missing, the length computed from npos is still huge and substr stops at
    // the end of the body. The function is noexcept, so a payload that does not parse ends the
    // test program through std::terminate.
    bool enqueue(sentry_client::Envelope envelope) noexcept override {
        // The event payload is the envelope's third line.
        const auto first = envelope.body.find('\n');
        const auto second = envelope.body.find('\n', first + 1);
        const auto third = envelope.body.find('\n', second + 1);
        std::lock_guard lock(record_->mutex);
        record_->events.push_back(
            Json::parse(envelope.body.substr(second + 1, third - second - 1)));
        return true;
    }
    bool flush(std::chrono::milliseconds) noexcept override { return true; }
    bool close(std::chrono::milliseconds timeout) noexcept override {
        std::lock_guard lock(record_->mutex);
        ++record_->closes;
        record_->last_close_timeout = timeout;
        return true;
    }

private:
    std::shared_ptr<TransportRecord> record_;
};

struct LogRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines; // "<LEVEL> <message>"

    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
    void clear() {
        std::lock_guard lock(mutex);
        lines.clear();
    }
    // Waits for a line starting with `prefix` and answers it, or "" after the time-out.
    std::string wait_for(const std::string& prefix, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex);
        std::string found;
        // The predicate runs under the mutex and before the first wait, so a line logged earlier
        // is found at once. After a time-out `found` is still empty, which is why the result of
        // the wait is not needed.
        changed.wait_for(lock, timeout, [&] {
            for (const auto& line : lines) {
                // Searching backwards from position 0 can match only at the start of the line.
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

inline const char* level_name(vartel::log::Level level) {
    switch (level) {
    case vartel::log::Level::error:
        return "ERROR";
    case vartel::log::Level::warn:
        return "WARN";
    case vartel::log::Level::info:
        return "INFO";
    case vartel::log::Level::debug:
        return "DEBUG";
    default:
        return "TRACE";
    }
}

inline constexpr const char* k_test_dsn = "http://0123abcd@127.0.0.1:9/42";

// A diagnostics object wired to the fakes.
struct DiagnosticsRig {
    std::shared_ptr<TransportRecord> transport = std::make_shared<TransportRecord>();
    std::shared_ptr<LogRecord> log = std::make_shared<LogRecord>();
    std::shared_ptr<std::map<std::string, std::string>> environment =
        std::make_shared<std::map<std::string, std::string>>();
    std::unique_ptr<Diagnostics> diagnostics;

    explicit DiagnosticsRig(std::string dsn = k_test_dsn) {
        DiagnosticsConfig config;
        config.dsn = std::move(dsn);
        // Runs each time Diagnostics wants a transport, so transports_made tells the tests how
        // many clients got as far as being built.
        config.make_transport = [record = transport](const sentry_client::Dsn&) {
            {
                std::lock_guard lock(record->mutex);
                ++record->transports_made;
            }
            return std::make_unique<FakeTransport>(record);
        };
        config.read_environment = [env = environment](const char* name) {
            auto it = env->find(name);
            // A missing name gives nullopt while an empty value gives "", so tests can tell an
            // unset variable from an empty one.
            return it == env->end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        config.log = [record = log](vartel::log::Level level, std::string_view message) {
            std::lock_guard lock(record->mutex);
            record->lines.push_back(std::string(level_name(level)) + " " + std::string(message));
            record->changed.notify_all();
        };
        diagnostics = std::make_unique<Diagnostics>(std::move(config));
    }

    bool running() const { return diagnostics->current_client() != nullptr; }
};

} // namespace quorvane::testing
