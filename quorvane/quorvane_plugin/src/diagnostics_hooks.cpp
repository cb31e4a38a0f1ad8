/*
 * Passes the adapter's hook calls on to one Diagnostics object. Instance and host calls go
 * straight through, while the reporting calls fetch the current client at the time of each send
 * and send nothing when none is enabled. A thread violation leaves a breadcrumb and then an event,
 * both filled from the same extras; a GUI failure sends an event only. Exceptions thrown while a
 * report is built or sent are swallowed here, because the hooks are noexcept and run inside the
 * host.
 */
#include "quorvane_plugin/diagnostics_hooks.hpp"

#include <algorithm>
#include <charconv>

namespace quorvane {
namespace {

// The addition is done in int, so a level of 255 becomes 256 and is capped at fatal instead of
// wrapping round to 0. The cast relies on the numeric order of sentry_client::Level, with fatal as
// its highest value.
sentry_client::Level event_level_for(std::uint8_t report_level) {
    // The event sits one step above the report's level: tolerated 1 -> warning, strict 2 ->
    // error.
    const int level =
        std::min<int>(report_level + 1, static_cast<int>(sentry_client::Level::fatal));
    return static_cast<sentry_client::Level>(level);
}

// The client, when one runs and can still send.
std::shared_ptr<sentry_client::Client> sending_client(const Diagnostics& diagnostics) {
    // The shared pointer keeps the client object alive through the caller's send, even if another
    // thread switches reporting off in the meantime.
    auto client = diagnostics.current_client();
    return client && client->is_enabled() ? client : nullptr;
}

void record_breadcrumb(const Diagnostics& diagnostics, const std::string& message,
                       const std::vector<std::pair<std::string, std::string>>& data,
                       const std::string& category) {
    auto client = sending_client(diagnostics);
    if (!client) {
        return;
    }
    sentry_client::Breadcrumb breadcrumb;
    breadcrumb.category = category;
    breadcrumb.level = sentry_client::Level::info;
    breadcrumb.message = message;
    for (const auto& [key, value] : data) {
        // A key that occurs twice keeps its last value: ("a", "1") followed by ("a", "2") leaves
        // "2".
        breadcrumb.data.insert_or_assign(key, value);
    }
    client->add_breadcrumb(std::move(breadcrumb));
}

// Holds a plain reference and no state of its own, so the Diagnostics must outlive every shared
// pointer to the hooks. The process-wide one is never destroyed; a test that passes its own has to
// keep it alive that long.
class QuorvaneDiagnosticsHooks final : public DiagnosticsHooks {
public:
    explicit QuorvaneDiagnosticsHooks(Diagnostics& diagnostics)
        : diagnostics_(diagnostics) {}

    void instance_created() noexcept override { diagnostics_.instance_created(); }
    void instance_destroyed() noexcept override { diagnostics_.instance_destroyed(); }
    void set_host_info(HostInfo info) noexcept override {
        diagnostics_.set_host_info(std::move(info));
    }

    void add_breadcrumb(DiagnosticBreadcrumb breadcrumb) noexcept override {
        try {
            record_breadcrumb(diagnostics_, breadcrumb.message, breadcrumb.data,
                              breadcrumb.category);
        } catch (...) {
            // A report that cannot be built is dropped; the host goes on.
        }
    }

    void report_thread_violation(ThreadViolationReport report) noexcept override {
        try {
            const auto extras = build_thread_extras(report);
            // Recorded before the capture below, since a Sentry event carries the breadcrumbs that
            // were left before it.
            record_breadcrumb(diagnostics_, report.message, extras, "clap.thread");
            // Looked up afresh, because record_breadcrumb does not tell whether it found a client
            // and reporting may have stopped since.
            auto client = sending_client(diagnostics_);
            if (!client) {
                return;
            }
            sentry_client::TemporaryScope scope;
            // The code and the api go out twice: as tags, which Sentry can search and filter by,
            // and again among the extras.
            scope.tags["code"] = report.code;
            scope.tags["api"] = report.api;
            for (const auto& [key, value] : extras) {
                scope.extra[key] = value;
            }
            client->capture_message(report.message, event_level_for(report.level), scope);
        } catch (...) {
        }
    }

    void report_gui_failure(GuiFailureReport report) noexcept override {
        try {
            auto client = sending_client(diagnostics_);
            if (!client) {
                return;
            }
            sentry_client::TemporaryScope scope;
            // Sentry groups events by fingerprint, so a fixed one gathers these failures into a
            // single issue even when message, host or error text differ.
            scope.fingerprint = {"quorvane", "gui", "webview-build-failed"};
            scope.tags["code"] = "gui.webview_build_failed";
            scope.tags["gui_phase"] = report.gui_phase;
            scope.tags["plugin_display_name"] = report.plugin_display_name;
            scope.tags["host_name"] = report.host_name;
            scope.extra["error_debug"] = report.error_debug;
            scope.extra["error_display"] = report.error_display;
            scope.extra["logical_width"] = format_extra_number(report.logical_width);
            scope.extra["logical_height"] = format_extra_number(report.logical_height);
            scope.extra["scale_factor"] = format_extra_number(report.scale_factor);
            scope.extra["webview_data_dir"] = report.webview_data_dir;
            // Keeps a missing variable apart from one set to an empty text: the first reads
            // "unset", the second stays empty.
            scope.extra["webview2_user_data_folder_env"] =
                report.webview2_user_data_folder_env.value_or("unset");
            scope.extra["webview2_runtime_version"] = report.webview2_runtime_version;
            scope.extra["host_vendor"] = report.host_vendor;
            scope.extra["host_version"] = report.host_version;
            scope.extra["host_process_name"] = report.host_process_name;
            client->capture_message(report.message, sentry_client::Level::error, scope);
        } catch (...) {
        }
    }

private:
    Diagnostics& diagnostics_;
};

} // namespace

std::shared_ptr<DiagnosticsHooks> make_diagnostics_hooks() {
    return make_diagnostics_hooks(Diagnostics::process());
}

std::shared_ptr<DiagnosticsHooks> make_diagnostics_hooks(Diagnostics& diagnostics) {
    return std::make_shared<QuorvaneDiagnosticsHooks>(diagnostics);
}

std::vector<std::pair<std::string, std::string>>
build_thread_extras(const ThreadViolationReport& report) {
    const std::string runtime(k_thread_runtime_name);
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // With the runtime name "std" the third key reads "current_std_thread_id", so changing that
    // constant renames three keys in the reports. The last pair has three outcomes, with "unknown"
    // when the report could not say whether this was the system's main thread.
    return {
        {"code", report.code},
        {"api", report.api},
        {"current_" + runtime + "_thread_id", report.current_runtime_thread_id},
        {"current_platform_thread_id", report.current_platform_thread_id},
        {"recorded_clap_main_" + runtime + "_thread_id",
         report.recorded_clap_main_runtime_thread_id},
        {"recorded_clap_main_platform_thread_id", report.recorded_clap_main_platform_thread_id},
        {"recorded_run_loop_" + runtime + "_thread_id", report.recorded_run_loop_runtime_thread_id},
        {"recorded_run_loop_platform_thread_id", report.recorded_run_loop_platform_thread_id},
        {"is_clap_main_thread", flag(report.is_clap_main_thread)},
        {"is_run_loop_thread", flag(report.is_run_loop_thread)},
        {"is_os_main_thread",
         report.is_os_main_thread ? flag(*report.is_os_main_thread) : std::string("unknown")},
    };
}

// The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so
// the buffer cannot run out and the error code needs no check. Non-finite values give texts such
// as "inf" or "nan". The string is built from the end pointer because to_chars writes no
// terminating zero.
std::string format_extra_number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace quorvane
