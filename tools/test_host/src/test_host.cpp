// The host record and its extensions.
#include "test_host/test_host.hpp"

#include <cstdio>
#include <cstring>

namespace quorvane::test_host {

// Plays the host side of CLAP and records what a plug-in asks of it, so that tests can look at it
// afterwards. The constructor fills the host record and extension tables with static functions;
// each of them finds its TestHost again through self, then counts the call, stores a log line or
// answers a thread question. Requests are only recorded and never carried out. The log is guarded
// by log_mutex_, and the audio thread's id is held in audio_thread_, which set_audio_thread
// changes around processing.
std::string_view severity_name(clap::clap_log_severity severity) noexcept {
    switch (severity) {
    case clap::CLAP_LOG_DEBUG:
        return "debug";
    case clap::CLAP_LOG_INFO:
        return "info";
    case clap::CLAP_LOG_WARNING:
        return "warning";
    case clap::CLAP_LOG_ERROR:
        return "error";
    case clap::CLAP_LOG_FATAL:
        return "fatal";
    case clap::CLAP_LOG_HOST_MISBEHAVING:
        return "host misbehaving";
    case clap::CLAP_LOG_PLUGIN_MISBEHAVING:
        return "plugin misbehaving";
    default:
        return "unknown";
    }
}

TestHost::TestHost(TestHostOptions options)
    : options_(std::move(options))
    , main_thread_(std::this_thread::get_id()) {
    host_.clap_version = clap::clap_version{1, 2, 2};
    // host_data points back at this object and the name fields point into the strings of options_.
    // The object must therefore stay in place, and those strings unchanged, while a plug-in holds
    // the record.
    host_.host_data = this;
    host_.name = options_.name.c_str();
    host_.vendor = options_.vendor.c_str();
    host_.url = "";
    host_.version = options_.version.c_str();
    host_.get_extension = &TestHost::get_extension;
    host_.request_restart = &TestHost::request_restart;
    host_.request_process = &TestHost::request_process;
    host_.request_callback = &TestHost::request_callback;

    // These tables are always filled; the options decide in get_extension whether a plug-in gets
    // to see them.
    log_ext_.log = &TestHost::log;
    thread_check_ext_.is_main_thread = &TestHost::is_main_thread;
    thread_check_ext_.is_audio_thread = &TestHost::is_audio_thread;
    params_ext_.rescan = &TestHost::params_rescan;
    params_ext_.clear = &TestHost::params_clear;
    params_ext_.request_flush = &TestHost::params_request_flush;
    state_ext_.mark_dirty = &TestHost::state_mark_dirty;
    gui_ext_.resize_hints_changed = &TestHost::gui_resize_hints_changed;
    gui_ext_.request_resize = &TestHost::gui_request_resize;
    gui_ext_.request_show = &TestHost::gui_request_show;
    gui_ext_.request_hide = &TestHost::gui_request_hide;
    gui_ext_.closed = &TestHost::gui_closed;
}

void TestHost::set_audio_thread(std::optional<std::thread::id> thread) noexcept {
    // The default id names no thread.
    audio_thread_.store(thread.value_or(std::thread::id{}));
}

// Returns a copy made under the lock, so the caller can walk it while the plug-in goes on logging.
std::vector<HostLogLine> TestHost::log_lines() const {
    std::lock_guard lock(log_mutex_);
    return log_lines_;
}

bool TestHost::log_contains(std::string_view text) const {
    return log_count_containing(text) > 0;
}

// Counts lines, not occurrences: a line holding the text twice adds 1. An empty text matches every
// line. The lock is taken here, which covers log_contains as well.
std::size_t TestHost::log_count_containing(std::string_view text) const {
    std::lock_guard lock(log_mutex_);
    std::size_t count = 0;
    for (const auto& line : log_lines_) {
        if (line.message.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

void TestHost::clear_log() {
    std::lock_guard lock(log_mutex_);
    log_lines_.clear();
}

// Maps a host pointer back to its TestHost, or to null if the pointer or its host_data is null.
TestHost* TestHost::self(const clap::clap_host* host) noexcept {
    if (host == nullptr || host->host_data == nullptr) {
        return nullptr;
    }
    auto* candidate = static_cast<TestHost*>(host->host_data);
    // A plug-in that passes a copy of the record has the right host_data but another address, and
    // is turned away.
    if (&candidate->host_ != host) {
        return nullptr;
    }
    return candidate;
}

// Answers null for an extension switched off in the options, just as for an unknown id, so a test
// can present a host that lacks it. The tables are members and last as long as the host.
const void* TestHost::get_extension(const clap::clap_host* host, const char* id) noexcept {
    TestHost* me = self(host);
    if (me == nullptr || id == nullptr) {
        return nullptr;
    }
    const auto& o = me->options_;
    if (o.offer_log && std::strcmp(id, clap::CLAP_EXT_LOG) == 0) {
        return &me->log_ext_;
    }
    if (o.offer_thread_check && std::strcmp(id, clap::CLAP_EXT_THREAD_CHECK) == 0) {
        return &me->thread_check_ext_;
    }
    if (o.offer_params && std::strcmp(id, clap::CLAP_EXT_PARAMS) == 0) {
        return &me->params_ext_;
    }
    if (o.offer_state && std::strcmp(id, clap::CLAP_EXT_STATE) == 0) {
        return &me->state_ext_;
    }
    if (o.offer_gui && std::strcmp(id, clap::CLAP_EXT_GUI) == 0) {
        return &me->gui_ext_;
    }
    return nullptr;
}

void TestHost::request_restart(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->request_restart_;
    }
}

void TestHost::request_process(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->request_process_;
    }
}

void TestHost::request_callback(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->request_callback_;
    }
}

// May be called from different threads. A null message is stored as an empty line, and a call
// through an unknown host record is dropped.
void TestHost::log(const clap::clap_host* host, clap::clap_log_severity severity,
                   const char* message) noexcept {
    TestHost* me = self(host);
    if (me == nullptr) {
        return;
    }
    try {
        std::string text = message != nullptr ? message : "";
        // Only the echo is filtered by severity; debug and info lines are still stored below. The
        // misbehaving severities rank above a warning, so they are echoed.
        if (me->options_.echo_log && severity >= clap::CLAP_LOG_WARNING) {
            std::fprintf(stderr, "[plugin %.*s] %s\n",
                         static_cast<int>(severity_name(severity).size()),
                         severity_name(severity).data(), text.c_str());
        }
        // The lock is taken after the echo, so slow output to stderr does not hold up other
        // threads that log.
        std::lock_guard lock(me->log_mutex_);
        me->log_lines_.push_back(HostLogLine{severity, std::move(text)});
    } catch (...) {
        // A line that cannot be stored is lost; the plug-in must never see a failure.
    }
}

// False for an unknown host record as well as for any other thread.
bool TestHost::is_main_thread(const clap::clap_host* host) noexcept {
    TestHost* me = self(host);
    return me != nullptr && std::this_thread::get_id() == me->main_thread_;
}

bool TestHost::is_audio_thread(const clap::clap_host* host) noexcept {
    TestHost* me = self(host);
    if (me == nullptr) {
        return false;
    }
    // Compares with the thread last given to set_audio_thread; between renders there is none, and
    // every caller gets false.
    return me->audio_thread_.load() == std::this_thread::get_id();
}

void TestHost::params_rescan(const clap::clap_host* host, clap::clap_param_rescan_flags) noexcept {
    if (auto* me = self(host)) {
        ++me->params_rescan_;
    }
}

void TestHost::params_clear(const clap::clap_host* host, clap::clap_id,
                            clap::clap_param_clear_flags) noexcept {
    if (auto* me = self(host)) {
        ++me->params_clear_;
    }
}

void TestHost::params_request_flush(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->request_flush_;
    }
}

void TestHost::state_mark_dirty(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->mark_dirty_;
    }
}

// The five GUI callbacks share the one counter gui_calls_, so it tells how often the plug-in
// called, not which function it used.
void TestHost::gui_resize_hints_changed(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->gui_calls_;
    }
}

bool TestHost::gui_request_resize(const clap::clap_host* host, std::uint32_t,
                                  std::uint32_t) noexcept {
    if (auto* me = self(host)) {
        ++me->gui_calls_;
    }
    // False tells the plug-in that the resize was not granted; the request is still counted. Show
    // and hide requests are answered the same way.
    return false;
}

bool TestHost::gui_request_show(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->gui_calls_;
    }
    return false;
}

bool TestHost::gui_request_hide(const clap::clap_host* host) noexcept {
    if (auto* me = self(host)) {
        ++me->gui_calls_;
    }
    return false;
}

void TestHost::gui_closed(const clap::clap_host* host, bool) noexcept {
    if (auto* me = self(host)) {
        ++me->gui_calls_;
    }
}

} // namespace quorvane::test_host
