/*
 * Keeps one crash report client in step with two conditions: the user's consent and the number of
 * live plugin instances. Each change of either one is made under the state_ lock and then passes
 * through reconfigure_crash_reporting, which starts or closes the client as needed. A started
 * client is also published in current_, so current_client can hand out a shared copy without
 * taking state_. Where both locks are held, state_ is taken first and current_ second. The free
 * functions at the end forward to the single process-wide object.
 */
#include "quorvane_plugin/diagnostics_state.hpp"

#include <chrono>

#include "diagnostics_platform.hpp"
#include "sentry_client/built_in_dsn.hpp"
#include "sentry_client/dsn.hpp"

namespace quorvane {
namespace {

using vartel::log::Level;

// The same version is written as aax_plugin_version in wrapper_info_records.cpp, so a version
// change has to touch both.
constexpr std::string_view k_release = "quorvane@1.0.6";
constexpr auto k_close_timeout = std::chrono::milliseconds(200);

void log_to_logger(Level level, std::string_view message) {
    if (vartel::log::enabled(level, k_diagnostics_log_target)) {
        vartel::log::write(level, k_diagnostics_log_target, message);
    }
}

} // namespace

// Supplies the hooks used in the real process. A Diagnostics object also works with hooks left
// empty: start_client and log test each one before calling it.
DiagnosticsConfig DiagnosticsConfig::production() {
    DiagnosticsConfig config;
    config.dsn = std::string(sentry_client::built_in_dsn());
    config.make_transport = [](const sentry_client::Dsn& dsn) {
        return std::make_unique<sentry_client::BackgroundTransport>(
            dsn, sentry_client::make_platform_http_sender(), sentry_client::TransportOptions{});
    };
    config.read_environment = [](const char* name) {
        return diagnostics_platform::read_environment_variable(name);
    };
    config.log = log_to_logger;
    return config;
}

Diagnostics::Diagnostics(DiagnosticsConfig config)
    : config_(std::move(config)) {}

Diagnostics::~Diagnostics() {
    // A zero timeout keeps destruction from waiting for queued reports. The object from process()
    // is not destroyed, so this runs for other Diagnostics objects.
    if (auto guard = state_.lock(); guard && guard.value()->client) {
        guard.value()->client->close(std::chrono::milliseconds(0));
    }
}

Diagnostics& Diagnostics::process() {
    // Leaked on purpose: a flush thread or a host thread may still report while the
    // process's static objects are being destroyed.
    static Diagnostics* const instance = new Diagnostics(DiagnosticsConfig::production());
    return *instance;
}

// Several callers hold state_ while they log, so the sink runs inside that lock and must not call
// back into a method that takes it.
void Diagnostics::log(Level level, std::string_view message) const noexcept {
    if (!config_.log) {
        return;
    }
    try {
        config_.log(level, message);
    } catch (...) {
        // A log sink that fails must not take diagnostics down with it.
    }
}

// Returns true only for a change from off to on: false then true gives true, a second true gives
// false. The result speaks of the consent alone and stays true even if no client could be started.
bool Diagnostics::set_crash_reporting_consent(bool consent) noexcept {
    auto guard = state_.lock();
    if (!guard) {
        log(Level::error, "Quorvane Sentry state mutex poisoned");
        return false;
    }
    State& state = **guard;
    const bool old = state.crash_reporting_consent;
    state.crash_reporting_consent = consent;
    reconfigure_crash_reporting(state);
    return consent && !old;
}

void Diagnostics::reconfigure_crash_reporting(State& state) noexcept {
    // With consent given and no instance the client stays closed; the first instance_created
    // starts it and the last instance_destroyed closes it. When the present client already
    // matches, nothing happens, so repeated calls are harmless.
    const bool wanted = state.crash_reporting_consent && state.instance_count > 0;
    if (wanted && !state.client) {
        start_client(state);
    } else if (!wanted && state.client) {
        close_client(state);
    }
}

// Each early return and each caught exception leaves state.client empty, so the next consent or
// instance change that still wants reporting tries again.
void Diagnostics::start_client(State& state) noexcept {
    try {
        // Read anew at every start attempt; only exactly "0" turns reporting off.
        if (config_.read_environment) {
            if (auto value = config_.read_environment("QUORVANE_SENTRY"); value && *value == "0") {
                return;
            }
        }
        // An empty endpoint is how a build goes without crash reports: off, said once.
        if (config_.dsn.empty()) {
            // Start attempts repeat while no client exists, so without this flag the message would
            // return with each new instance.
            if (!state.reported_no_endpoint) {
                state.reported_no_endpoint = true;
                log(Level::info, "Quorvane Sentry diagnostics off: no endpoint built in");
            }
            return;
        }
        auto dsn = sentry_client::parse_dsn(config_.dsn);
        if (!dsn) {
            log(Level::error, "Quorvane Sentry DSN is invalid");
            return;
        }
        sentry_client::ClientOptions options;
        options.dsn = *dsn;
        options.release = std::string(k_release);
        options.sample_rate = 1.0;
        options.max_breadcrumbs = 100;
        options.shutdown_timeout = k_close_timeout;
        options.before_send = strip_host_identity;
        std::unique_ptr<sentry_client::Transport> transport;
        if (config_.make_transport) {
            transport = config_.make_transport(*dsn);
        }
        auto client =
            std::make_shared<sentry_client::Client>(std::move(options), std::move(transport));
        // Tags are set before the client is published below, so a caller that gets it from
        // current_client finds them in place. A client that is not enabled is still stored, which
        // stops further start attempts until it is closed.
        if (client->is_enabled()) {
            client->set_tag("product", "quorvane");
            client->set_tag("stack", "wrac");
            client->set_tag("diagnostic_session_id", diagnostic_session_id());
            if (state.host_info) {
                apply_host_tags(*client, *state.host_info);
            }
            log(Level::info, "Quorvane Sentry diagnostics enabled");
        }
        if (auto current = current_.lock()) {
            **current = client;
        }
        // The move comes last because it empties the local pointer; current_ needs its copy first.
        state.client = std::move(client);
    } catch (const std::exception& error) {
        // No transport thread or no memory: reporting stays off, the host goes on.
        log(Level::error, std::string("Quorvane Sentry diagnostics start failed: ") + error.what());
    } catch (...) {
        log(Level::error, "Quorvane Sentry diagnostics start failed");
    }
}

// Expects a non-null state.client, which reconfigure_crash_reporting has checked. The client is
// withdrawn from current_ before it is closed, so new callers no longer receive it, while a caller
// that already holds a copy keeps the object alive.
void Diagnostics::close_client(State& state) noexcept {
    std::shared_ptr<sentry_client::Client> client = std::move(state.client);
    state.client.reset();
    if (auto current = current_.lock()) {
        (*current)->reset();
    }
    try {
        // The caller still holds state_ here, so other consent and instance calls wait until this
        // close, given 200 ms, returns.
        client->close(k_close_timeout);
    } catch (...) {
        log(Level::error, "Quorvane Sentry diagnostics shutdown panicked");
    }
    log(Level::info, "Quorvane Sentry diagnostics disabled");
}

std::shared_ptr<sentry_client::Client> Diagnostics::current_client() const noexcept {
    auto current = current_.lock();
    return current ? **current : nullptr;
}

void Diagnostics::instance_created() noexcept {
    auto guard = state_.lock();
    if (!guard) {
        log(Level::error, "Quorvane Sentry state mutex poisoned");
        return;
    }
    State& state = **guard;
    // Stops at the maximum instead of wrapping to 0, which would read as no instances and close
    // the client.
    if (state.instance_count != UINT64_MAX) {
        ++state.instance_count;
    }
    reconfigure_crash_reporting(state);
}

void Diagnostics::instance_destroyed() noexcept {
    auto guard = state_.lock();
    if (!guard) {
        log(Level::error, "Quorvane Sentry state mutex poisoned");
        return;
    }
    State& state = **guard;
    // An unmatched call leaves the count at 0. Decrementing would wrap to the largest value and
    // make reporting look wanted.
    if (state.instance_count == 0) {
        log(Level::error, "Quorvane Sentry diagnostics instance count underflow");
        return;
    }
    --state.instance_count;
    reconfigure_crash_reporting(state);
}

void Diagnostics::set_host_info(HostInfo info) noexcept {
    auto guard = state_.lock();
    if (!guard) {
        log(Level::error, "Quorvane Sentry state mutex poisoned");
        return;
    }
    State& state = **guard;
    try {
        // Stored even when no client runs, so start_client can apply the tags later; a running
        // client gets them at once. The order of host info and client start therefore does not
        // matter.
        state.host_info = std::move(info);
        if (state.client) {
            apply_host_tags(*state.client, *state.host_info);
        }
    } catch (...) {
        // Out of memory while copying two short texts: keep the previous host.
    }
}

// Zero also stands for a state lock that could not be taken.
std::uint64_t Diagnostics::instance_count() const noexcept {
    auto guard = state_.lock();
    return guard ? guard.value()->instance_count : 0;
}

// A failed lock reads as no consent.
bool Diagnostics::consent() const noexcept {
    auto guard = state_.lock();
    return guard && guard.value()->crash_reporting_consent;
}

void Diagnostics::break_state_lock_for_testing() noexcept {
    if (auto guard = state_.lock()) {
        guard->poison();
    }
}

void apply_host_tags(sentry_client::Client& client, const HostInfo& info) {
    client.set_tag("host_name", info.host_name);
    client.set_tag("plugin_format", info.plugin_format);
}

// Runs as before_send, edits the event it was given and returns it, so it drops no event. A device
// context of {"name": "PC", "arch": "x"} loses only its name; one whose "type" is "os" is left as
// it is.
std::optional<sentry_client::Event> strip_host_identity(sentry_client::Event event) {
    event.server_name.reset();
    if (event.contexts.is_object()) {
        auto device = event.contexts.find("device");
        // The key names the context's kind unless a "type" says otherwise.
        if (device != event.contexts.end() && device->is_object() &&
            device->value("type", std::string("device")) == "device") {
            device->erase("name");
        }
    }
    return event;
}

bool set_crash_reporting_consent(bool consent) noexcept {
    return Diagnostics::process().set_crash_reporting_consent(consent);
}

void send_consent_test_event() noexcept {
    Diagnostics::process().send_consent_test_event();
}

void log_session_header() noexcept {
    Diagnostics::process().log_session_header();
}

void log_session_end() noexcept {
    Diagnostics::process().log_session_end();
}

} // namespace quorvane
