#pragma once
// Crash-report diagnostics: the process-wide state, the rule that switches the crash-report
// client on and off, the session id and header lines, and the test event sent when the user
// switches consent on.
//
// Reporting is on exactly when the user has consented and at least one plug-in instance exists,
// unless QUORVANE_SENTRY is "0". Every line below is logged with the target
// "quorvane_plugin::diagnostics".
//
// Threads: the callers are the entry, the custom-event converter and the hooks, on the host's
// main thread in a conforming host; every operation is safe from any thread all the same. The
// state lock is held while the client starts or closes (a close waits at most 200 ms).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sentry_client/client.hpp"
#include "sentry_client/transport.hpp"
#include "vartel_clavo_device_adapter/plugin/diagnostics_hooks.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/mutex.hpp"

namespace quorvane {

inline constexpr std::string_view k_diagnostics_log_target = "quorvane_plugin::diagnostics";

using vartel::clavo_device_adapter::HostInfo;

// Where the diagnostics get their outside world from; tests replace each piece.
struct DiagnosticsConfig {
    using TransportFactory =
        std::function<std::unique_ptr<sentry_client::Transport>(const sentry_client::Dsn&)>;
    using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
    using LogSink = std::function<void(vartel::log::Level level, std::string_view message)>;

    std::string dsn;                    // the endpoint; empty or one that does not parse: off
    TransportFactory make_transport;    // builds the client's transport for a start
    EnvironmentReader read_environment; // a variable's value, none when unset or not Unicode
    LogSink log;                        // where the lines of this module go

    // The program's own: the built-in DSN, the transport thread over the platform's HTTP
    // sender, the process environment and the logger.
    static DiagnosticsConfig production();
};

class Diagnostics {
public:
    explicit Diagnostics(DiagnosticsConfig config);
    ~Diagnostics(); // closes a running client without waiting
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // The one per process, created on first use with the production configuration and never
    // destroyed (threads of ours may still reach it while the process ends).
    static Diagnostics& process();

    // Stores the consent and applies the switching rule. True only when the consent went from
    // false to true with this call; false when the state lock is broken.
    bool set_crash_reporting_consent(bool consent) noexcept;

    // Captures the consent test event on the current client and flushes it on a short thread
    // of its own ("quorvane-sentry-beta-test"), which logs the event id and whether it went out.
    void send_consent_test_event() noexcept;

    // Instance counting and the host (used by the diagnostics hooks).
    void instance_created() noexcept;
    void instance_destroyed() noexcept;
    void set_host_info(HostInfo info) noexcept;

    // The running client, none while reporting is off. Never waits for the state lock, so the
    // report hooks stay prompt while a close is under way.
    [[nodiscard]] std::shared_ptr<sentry_client::Client> current_client() const noexcept;

    // The two session header lines and the session end line (info level).
    void log_session_header() noexcept;
    void log_session_end() noexcept;

    // What the state holds, for the entry's tests and logs.
    [[nodiscard]] std::uint64_t instance_count() const noexcept;
    [[nodiscard]] bool consent() const noexcept;
    // Breaks the state lock as an operation failing under it would (tests only).
    void break_state_lock_for_testing() noexcept;

    void log(vartel::log::Level level, std::string_view message) const noexcept;

private:
    struct State {
        std::optional<HostInfo> host_info;
        std::shared_ptr<sentry_client::Client> client;
        std::uint64_t instance_count = 0;
        bool crash_reporting_consent = false;
        bool reported_no_endpoint = false; // the one line a build without an endpoint logs
    };

    void reconfigure_crash_reporting(State& state) noexcept;
    void start_client(State& state) noexcept;
    void close_client(State& state) noexcept;

    const DiagnosticsConfig config_;
    mutable vartel::Mutex<State> state_;
    mutable vartel::Mutex<std::shared_ptr<sentry_client::Client>> current_;
};

// "qv-" and the milliseconds since 1970 in lower-case hexadecimal, fixed at first use.
const std::string& diagnostic_session_id();

// Sets "host_name" and "plugin_format" on the client's scope.
void apply_host_tags(sentry_client::Client& client, const HostInfo& info);

// The before-send hook: no event leaves the process with the computer's name in it.
std::optional<sentry_client::Event> strip_host_identity(sentry_client::Event event);

// The process-wide operations the entry and the custom-event converter call.
bool set_crash_reporting_consent(bool consent) noexcept;
void send_consent_test_event() noexcept;
void log_session_header() noexcept;
void log_session_end() noexcept;

// The line that ends a session in the log, for the id given: written by log_session_end, and
// by the entry with its own copy of the id when it may run after the diagnostics are gone.
std::string session_end_text(std::string_view session_id);

} // namespace quorvane
