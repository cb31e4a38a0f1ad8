#pragma once
// A CLAP host of our own for adapter tests. Each host extension ("clap.log",
// "clap.thread-check", "clap.params", "clap.gui", "clap.state") can be left out, or offered
// with some entries missing; the host records what the plug-in does with it: log lines,
// mark_dirty, request_flush, request_resize and request_callback calls, and the extension
// ids asked for. Safe to call from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap_abi/gui.hpp"
#include "clap_abi/host.hpp"
#include "clap_abi/log.hpp"
#include "clap_abi/params.hpp"
#include "clap_abi/state.hpp"
#include "clap_abi/thread_check.hpp"

namespace adapter_test {

struct FakeHostOptions {
    bool log = true;
    bool thread_check = true;
    bool thread_check_has_is_main_thread = true;
    bool params = true;
    bool params_has_request_flush = true;
    bool gui = true;
    bool state = true;
    bool state_has_mark_dirty = true;
    const char* name = "Fake Host";
    const char* vendor = "Fake Vendor";
    const char* url = "https://example.invalid";
    const char* version = "1.0";
    bool gui_accepts_resize = true;
};

struct HostLogLine {
    clap::clap_log_severity severity;
    std::string message;
};

class FakeClapHost {
public:
    // The main thread its thread check answers for is the constructing thread.
    explicit FakeClapHost(FakeHostOptions options = {});
    FakeClapHost(const FakeClapHost&) = delete;
    FakeClapHost& operator=(const FakeClapHost&) = delete;

    [[nodiscard]] const clap::clap_host* host() const noexcept { return &host_; }

    // What "clap.thread-check"'s is_main_thread answers; by default: whether the calling
    // thread is the main thread above.
    void answer_is_main_thread(std::function<bool()> answer);

    std::vector<HostLogLine> log_lines() const;
    std::vector<std::string> log_messages(clap::clap_log_severity severity) const;
    void clear_log();
    std::vector<std::string> extension_queries() const;

    [[nodiscard]] int mark_dirty_calls() const noexcept { return mark_dirty_calls_.load(); }
    [[nodiscard]] int request_flush_calls() const noexcept { return request_flush_calls_.load(); }
    [[nodiscard]] int request_callback_calls() const noexcept {
        return request_callback_calls_.load();
    }
    struct Resize {
        std::uint32_t width, height;
    };
    std::vector<Resize> resize_requests() const;

private:
    static FakeClapHost& self(const clap::clap_host* host) {
        return *static_cast<FakeClapHost*>(host->host_data);
    }
    const void* get_extension(const char* id);

    FakeHostOptions options_;
    std::thread::id main_thread_;
    clap::clap_host host_{};
    clap::clap_host_log log_{};
    clap::clap_host_thread_check thread_check_{};
    clap::clap_host_params params_{};
    clap::clap_host_gui gui_{};
    clap::clap_host_state state_{};

    mutable std::mutex mutex_;
    std::function<bool()> is_main_thread_;
    std::vector<HostLogLine> log_lines_;
    std::vector<std::string> queries_;
    std::vector<Resize> resizes_;
    std::atomic<int> mark_dirty_calls_{0};
    std::atomic<int> request_flush_calls_{0};
    std::atomic<int> request_callback_calls_{0};
};

} // namespace adapter_test
