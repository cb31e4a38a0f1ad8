#pragma once
// The one interface through which the host adapter reports to diagnostics: instances coming and
// going (which switches crash reporting on and off), the host, lifecycle breadcrumbs,
// main-thread violations and failures to build the editor's web view. The entry supplies the
// implementation.
//
// Threads: called on the host's main thread by a conforming host, but violations are reported
// from the offending thread, so every call must be safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vartel::clavo_device_adapter {

// The host reported by the plug-in factory.
struct HostInfo {
    std::string host_name;
    std::string plugin_format; // "vst3", "au", "aax" or "unknown"
};

struct DiagnosticBreadcrumb {
    std::string message;
    std::vector<std::pair<std::string, std::string>> data; // a later key replaces an earlier one
    std::string category;                                  // "clap.lifecycle", "clap.thread", ...
};

struct ThreadViolationReport {
    std::string message;                              // also the event's message
    std::string current_runtime_thread_id;            // "ThreadId(<n>)"
    std::string current_platform_thread_id;           // "SystemThreadId(<n>)"
    std::string recorded_clap_main_runtime_thread_id; // as above, the recorded main thread
    std::string recorded_clap_main_platform_thread_id;
    std::string recorded_run_loop_runtime_thread_id; // as above, the run-loop thread
    std::string recorded_run_loop_platform_thread_id;
    std::string code; // "clap.main_thread_violation"
    std::string api;  // the CLAP call, "params.flush"
    bool is_clap_main_thread = false;
    bool is_run_loop_thread = false;
    std::uint8_t level = 1;                // 1 tolerated, 2 strict
    std::optional<bool> is_os_main_thread; // none: not known
};

struct GuiFailureReport {
    std::string message;
    std::string gui_phase;
    std::string plugin_display_name;
    std::string host_name;
    std::string error_debug;
    std::string error_display;
    double logical_width = 0.0;
    double logical_height = 0.0;
    double scale_factor = 1.0;
    std::string webview_data_dir;
    std::optional<std::string> webview2_user_data_folder_env;
    std::string webview2_runtime_version;
    std::string host_vendor;
    std::string host_version;
    std::string host_process_name;
};

class DiagnosticsHooks {
public:
    virtual ~DiagnosticsHooks() = default;
    virtual void instance_created() noexcept = 0;
    virtual void instance_destroyed() noexcept = 0;
    virtual void set_host_info(HostInfo info) noexcept = 0;
    virtual void add_breadcrumb(DiagnosticBreadcrumb breadcrumb) noexcept = 0;
    virtual void report_thread_violation(ThreadViolationReport report) noexcept = 0;
    virtual void report_gui_failure(GuiFailureReport report) noexcept = 0;
};

} // namespace vartel::clavo_device_adapter
