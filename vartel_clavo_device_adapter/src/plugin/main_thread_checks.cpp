// The strict and tolerated main-thread checks.
//
// A strict violation on another thread records its backend error there (the report set and
// the pending list are plain data behind their mutexes) but never touches the editor's page
// channel from that thread: the web view treats any use from a foreign thread as fatal, which
// would take the host down in exactly the case being reported. The send, and the release of
// the channel copy that goes with it, are posted to the run loop instead.
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "run_loop/run_loop.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/diagnostics_hooks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

std::string main_thread_violation_message(std::string_view api) {
    std::string message = "Host is misbehaving: CLAP main-thread API '";
    message.append(api);
    message.append("' was called from a non-main thread");
    return message;
}

std::string runtime_thread_id_text(std::thread::id id) {
    return "ThreadId(" + std::to_string(std::hash<std::thread::id>{}(id)) + ")";
}

std::string system_thread_id_text(std::uint32_t id) {
    return "SystemThreadId(" + std::to_string(id) + ")";
}

bool on_main_thread(const PluginMainThread& main_thread) noexcept {
    return std::this_thread::get_id() == main_thread.main_thread_id;
}

void record_thread_violation(const PluginMainThread& main_thread, std::string_view api,
                             std::string message, std::uint8_t level) noexcept {
    try {
        if (main_thread.shared == nullptr || main_thread.shared->diagnostics_hooks == nullptr) {
            return;
        }
        const auto current = std::this_thread::get_id();
        ThreadViolationReport report;
        report.message = std::move(message);
        report.current_runtime_thread_id = runtime_thread_id_text(current);
        report.current_platform_thread_id = system_thread_id_text(current_system_thread_id());
        report.recorded_clap_main_runtime_thread_id =
            runtime_thread_id_text(main_thread.main_thread_id);
        report.recorded_clap_main_platform_thread_id =
            system_thread_id_text(main_thread.main_thread_system_id);
        report.recorded_run_loop_runtime_thread_id =
            runtime_thread_id_text(main_thread.run_loop_thread_id);
        report.recorded_run_loop_platform_thread_id =
            system_thread_id_text(main_thread.run_loop_thread_system_id);
        report.code = k_main_thread_violation_code;
        report.api = std::string(api);
        report.is_clap_main_thread = current == main_thread.main_thread_id;
        report.is_run_loop_thread = run_loop::RunLoop::is_run_loop_thread();
        report.level = level;
        report.is_os_main_thread = std::nullopt;
        main_thread.shared->diagnostics_hooks->report_thread_violation(std::move(report));
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "Failed to report thread violation: {}", e.what());
    }
}

namespace {

// Appends to the report set and the pending list; answers the record and its position when
// this API had not been reported before (the position is none when the list's lock is broken).
struct NewBackendError {
    BackendError error;
    std::optional<std::size_t> position;
};

std::optional<NewBackendError> record_backend_error(BackendErrorState& state, std::string_view api,
                                                    const std::string& message) {
    {
        auto reported = state.reported.lock();
        if (!reported) {
            VARTEL_LOG_ERROR(k_plugin_log_target, "backend error report set mutex poisoned");
            return std::nullopt;
        }
        if (!(*reported)->emplace(k_main_thread_violation_code, std::string(api)).second) {
            return std::nullopt;
        }
    }
    NewBackendError made{BackendError{k_main_thread_violation_code, message}, std::nullopt};
    auto pending = state.pending.lock();
    if (!pending) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "backend error pending events mutex poisoned");
    } else {
        made.position = (*pending)->size();
        (*pending)->push_back(made.error);
    }
    return made;
}

} // namespace

std::string report_main_thread_violation(PluginMainThread& main_thread,
                                         std::string_view api) noexcept {
    std::string message;
    try {
        message = main_thread_violation_message(api);
        VARTEL_LOG_ERROR(k_plugin_log_target, "{}", message);
        if (main_thread.backend_errors != nullptr) {
            if (auto made = record_backend_error(*main_thread.backend_errors, api, message)) {
                if (on_main_thread(main_thread)) {
                    send_backend_error_to_channel(*main_thread.backend_errors, made->error,
                                                  made->position);
                } else if (main_thread.sender.kind() == run_loop::RunLoopSender::Kind::direct) {
                    // The closure holds no channel: if the loop is gone and drops it here,
                    // nothing of the web view is touched on this thread. (A record without
                    // its loop's direct sender posts nothing: a facilitated send with no loop
                    // would stop the process; the error still waits in the pending list.)
                    std::weak_ptr<BackendErrorState> weak = main_thread.backend_errors;
                    main_thread.sender.send([weak, made = std::move(*made)]() {
                        if (auto state = weak.lock()) {
                            send_backend_error_to_channel(*state, made.error, made.position);
                        }
                    });
                }
            }
        }
        record_thread_violation(main_thread, api, message, 2);
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "Failed to report main-thread violation: {}",
                         e.what());
    }
    return message;
}

void report_tolerated_thread_violation(PluginMainThread& main_thread,
                                       std::string_view api) noexcept {
    try {
        {
            auto seen = main_thread.tolerated_violations.lock();
            if (!seen) {
                VARTEL_LOG_ERROR(k_plugin_log_target,
                                 "tolerated thread violation set mutex poisoned");
            } else if (!(*seen)->emplace(api).second) {
                return; // warned once already
            }
        }
        std::string message = main_thread_violation_message(api);
        VARTEL_LOG_WARN(k_plugin_log_target, "{}", message);
        record_thread_violation(main_thread, api, std::move(message), 1);
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "Failed to report tolerated thread violation: {}",
                         e.what());
    }
}

} // namespace vartel::clavo_device_adapter
