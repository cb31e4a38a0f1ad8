// The diagnostic session id, the session header and end lines, and the consent test event.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "diagnostics_platform.hpp"
#include "quorvane_plugin/diagnostics_state.hpp"
#include "vartel_utils/module_pin.hpp"

namespace quorvane {
namespace {

using vartel::log::Level;

std::string make_session_id() {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return fmt::format("qv-{:x}", millis > 0 ? static_cast<unsigned long long>(millis) : 0ULL);
}

// What the flush thread owns; handed over as one allocation so that nothing of ours is left
// behind when the thread ends through `exit_thread`.
struct FlushJob {
    std::shared_ptr<sentry_client::Client> client;
    std::string event_id;
    DiagnosticsConfig::LogSink log;
    vartel::ModulePin pin;
};

void flush_consent_test_event(FlushJob* raw_job) noexcept {
    vartel::ModulePin pin;
    {
        std::unique_ptr<FlushJob> job(raw_job);
        pin = std::move(job->pin);
        diagnostics_platform::name_current_thread(L"quorvane-sentry-beta-test");
        const bool flushed = job->client->flush(std::chrono::milliseconds(500));
        try {
            if (job->log) {
                job->log(Level::info, fmt::format("Quorvane Sentry diagnostics test event captured "
                                                  "event_id={} flushed={}",
                                                  job->event_id, flushed));
            }
        } catch (...) {
            // Nothing left to tell: the line is all this thread reports.
        }
    }
    vartel::ModulePin::exit_thread(std::move(pin));
}

} // namespace

const std::string& diagnostic_session_id() {
    // Never destroyed: a format wrapper may drop the entry from a static destructor at unload,
    // after this function's statics would otherwise be gone.
    static const std::string* const id = new std::string(make_session_id());
    return *id;
}

void Diagnostics::log_session_header() noexcept {
    try {
        log(Level::info, "Quorvane diagnostic_session_id=" + diagnostic_session_id());
        log(Level::info, "Quorvane session_header product=quorvane stack=wrac plugin_version=1.0.6 "
                         "target_os=windows target_arch=x86_64 os_version=unknown");
    } catch (...) {
    }
}

std::string session_end_text(std::string_view session_id) {
    return "Quorvane session_end status=normal diagnostic_session_id=" + std::string(session_id);
}

void Diagnostics::log_session_end() noexcept {
    try {
        log(Level::info, session_end_text(diagnostic_session_id()));
    } catch (...) {
    }
}

void Diagnostics::send_consent_test_event() noexcept {
    auto client = current_client();
    if (!client) {
        log(Level::error,
            "Quorvane Sentry diagnostics test event skipped because client is unavailable");
        return;
    }
    try {
        sentry_client::TemporaryScope scope;
        scope.tags["quorvane.diagnostic_event"] = "consent_enabled_test";
        scope.extra["reason"] = "user_enabled_crash_reporting_consent";
        const auto id = client->capture_message("Quorvane diagnostic consent enabled test",
                                                sentry_client::Level::info, scope);
        // An event the client refused still gets its flush and line, with the nil id.
        const std::string event_id =
            id ? id->to_hyphenated() : sentry_client::Uuid{}.to_hyphenated();
        auto job = std::make_unique<FlushJob>(
            FlushJob{std::move(client), event_id, config_.log, vartel::ModulePin::acquire()});
        std::thread thread(flush_consent_test_event, job.get());
        job.release();
        thread.detach();
    } catch (...) {
        log(Level::error, "Quorvane Sentry diagnostics test event flush thread spawn failed");
    }
}

} // namespace quorvane
