#pragma once
// The host side of the CLAP conversation: the `clap_host` record handed to create_plugin and
// the host extensions it offers, each recording what the plug-in asked of it.
//
// Offered extensions (each can be left out to play a plainer host):
// - "clap.log": collects every line with its severity (and can echo the serious ones to
//   standard error);
// - "clap.thread-check": answers from the recorded main thread and the current audio thread;
// - "clap.params": counts rescan, clear and request_flush calls;
// - "clap.state": counts mark_dirty calls;
// - "clap.gui": stub functions that refuse (answer false) and count the calls.
// [thread-safe] every host callback; the record must outlive every plug-in made with it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clap_abi/gui.hpp"
#include "clap_abi/host.hpp"
#include "clap_abi/log.hpp"
#include "clap_abi/params.hpp"
#include "clap_abi/state.hpp"
#include "clap_abi/thread_check.hpp"

namespace quorvane::test_host {

struct TestHostOptions {
    bool offer_log = true;          // "clap.log"
    bool offer_thread_check = true; // "clap.thread-check"
    bool offer_params = true;       // "clap.params"
    bool offer_state = true;        // "clap.state"
    bool offer_gui = true;          // "clap.gui"
    bool echo_log = false;          // also write warnings and worse to standard error
    std::string name = "Quorvane Test Host";
    std::string vendor = "Brisomade";
    std::string version = "1.0.0";
};

struct HostLogLine {
    clap::clap_log_severity severity = clap::CLAP_LOG_INFO;
    std::string message;
};

class TestHost {
public:
    // The constructing thread is the host's main thread.
    explicit TestHost(TestHostOptions options = {});
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const clap::clap_host* clap_host() const noexcept { return &host_; }
    const TestHostOptions& options() const noexcept { return options_; }

    std::thread::id main_thread() const noexcept { return main_thread_; }
    // The thread that runs process now, or none between audio runs.
    void set_audio_thread(std::optional<std::thread::id> thread) noexcept;

    std::vector<HostLogLine> log_lines() const;
    // Whether a line containing `text` was logged (at any severity).
    bool log_contains(std::string_view text) const;
    std::size_t log_count_containing(std::string_view text) const;
    void clear_log();

    // What the plug-in asked of the host so far.
    int params_rescan_calls() const noexcept { return params_rescan_.load(); }
    int params_clear_calls() const noexcept { return params_clear_.load(); }
    int request_flush_calls() const noexcept { return request_flush_.load(); }
    int mark_dirty_calls() const noexcept { return mark_dirty_.load(); }
    int request_callback_calls() const noexcept { return request_callback_.load(); }
    int request_restart_calls() const noexcept { return request_restart_.load(); }
    int request_process_calls() const noexcept { return request_process_.load(); }
    int gui_calls() const noexcept { return gui_calls_.load(); }

private:
    static TestHost* self(const clap::clap_host* host) noexcept;
    static const void* get_extension(const clap::clap_host* host, const char* id) noexcept;
    static void request_restart(const clap::clap_host* host) noexcept;
    static void request_process(const clap::clap_host* host) noexcept;
    static void request_callback(const clap::clap_host* host) noexcept;
    static void log(const clap::clap_host* host, clap::clap_log_severity severity,
                    const char* message) noexcept;
    static bool is_main_thread(const clap::clap_host* host) noexcept;
    static bool is_audio_thread(const clap::clap_host* host) noexcept;
    static void params_rescan(const clap::clap_host* host, clap::clap_param_rescan_flags) noexcept;
    static void params_clear(const clap::clap_host* host, clap::clap_id,
                             clap::clap_param_clear_flags) noexcept;
    static void params_request_flush(const clap::clap_host* host) noexcept;
    static void state_mark_dirty(const clap::clap_host* host) noexcept;
    static void gui_resize_hints_changed(const clap::clap_host* host) noexcept;
    static bool gui_request_resize(const clap::clap_host* host, std::uint32_t,
                                   std::uint32_t) noexcept;
    static bool gui_request_show(const clap::clap_host* host) noexcept;
    static bool gui_request_hide(const clap::clap_host* host) noexcept;
    static void gui_closed(const clap::clap_host* host, bool) noexcept;

    TestHostOptions options_;
    clap::clap_host host_{};
    clap::clap_host_log log_ext_{};
    clap::clap_host_thread_check thread_check_ext_{};
    clap::clap_host_params params_ext_{};
    clap::clap_host_state state_ext_{};
    clap::clap_host_gui gui_ext_{};

    std::thread::id main_thread_;
    // Read by is_audio_thread, which a plug-in may call from its audio thread: no lock there.
    std::atomic<std::thread::id> audio_thread_{};

    mutable std::mutex log_mutex_;
    std::vector<HostLogLine> log_lines_;

    std::atomic<int> params_rescan_{0};
    std::atomic<int> params_clear_{0};
    std::atomic<int> request_flush_{0};
    std::atomic<int> mark_dirty_{0};
    std::atomic<int> request_callback_{0};
    std::atomic<int> request_restart_{0};
    std::atomic<int> request_process_{0};
    std::atomic<int> gui_calls_{0};
};

// The CLAP log severity's name, for echoed lines ("error", "host misbehaving", ...).
std::string_view severity_name(clap::clap_log_severity severity) noexcept;

} // namespace quorvane::test_host
