#pragma once
// The thread checks of the CLAP calls the host must make on its main thread. A strict call
// made elsewhere is refused (error log, backend error for the editor once per API, diagnostics
// report); a tolerated one goes on (warning and diagnostics report once per API).
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

inline constexpr char k_plugin_log_target[] = "vartel_clavo_device_adapter::plugin";

// "Host is misbehaving: CLAP main-thread API '<api>' was called from a non-main thread"
std::string main_thread_violation_message(std::string_view api);

// [any-thread] The operating system's id of the calling thread (the Win32 thread id).
std::uint32_t current_system_thread_id() noexcept;

// "ThreadId(<n>)" and "SystemThreadId(<n>)", the forms of the thread-violation report.
std::string runtime_thread_id_text(std::thread::id id);
std::string system_thread_id_text(std::uint32_t id);

// [any-thread] Hands a thread-violation report (level 1 tolerated, 2 strict) to the
// instance's diagnostics hooks.
void record_thread_violation(const PluginMainThread& main_thread, std::string_view api,
                             std::string message, std::uint8_t level) noexcept;

// [any-thread] Whether the calling thread is the CLAP main thread recorded at init.
bool on_main_thread(const PluginMainThread& main_thread) noexcept;

// [any-thread] For a strict call on another thread: reports it and answers the violation
// message; the caller then answers its failure value.
std::string report_main_thread_violation(PluginMainThread& main_thread,
                                         std::string_view api) noexcept;

// [any-thread] For a tolerated call on another thread; the caller goes on.
void report_tolerated_thread_violation(PluginMainThread& main_thread,
                                       std::string_view api) noexcept;

// [any-thread] The strict check in one call: true on the main thread; otherwise reports and
// answers false.
inline bool check_strict_main_thread(PluginMainThread& main_thread, std::string_view api) noexcept {
    if (on_main_thread(main_thread)) {
        return true;
    }
    (void)report_main_thread_violation(main_thread, api);
    return false;
}

// [any-thread] The tolerated check in one call.
inline void check_tolerated_main_thread(PluginMainThread& main_thread,
                                        std::string_view api) noexcept {
    if (!on_main_thread(main_thread)) {
        report_tolerated_thread_violation(main_thread, api);
    }
}

} // namespace vartel::clavo_device_adapter
