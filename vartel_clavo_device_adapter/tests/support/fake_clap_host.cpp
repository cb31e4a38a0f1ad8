/*
 * The constructor fills the host's C tables with captureless lambdas that get back to the object
 * through `host_data`, and get_extension hands out those tables as the options allow. What the
 * plug-in does then lands either in vectors guarded by one mutex or in atomic counters. The
 * accessors return copies taken under that mutex, so a test can inspect them while other threads
 * go on calling.
 */
#include "support/fake_clap_host.hpp"

#include <cstring>

namespace adapter_test {

FakeClapHost::FakeClapHost(FakeHostOptions options)
    : options_(options)
    , main_thread_(std::this_thread::get_id()) {
    host_.clap_version = clap::CLAP_VERSION;
    // Must be set before the plug-in makes any host call, since the callbacks that record
    // something start from it; it also ties the tables to this address.
    host_.host_data = this;
    // The four texts are borrowed pointers, so strings a test supplies must outlive this host.
    host_.name = options_.name;
    host_.vendor = options_.vendor;
    host_.url = options_.url;
    host_.version = options_.version;
    host_.get_extension = [](const clap::clap_host* h, const char* id) -> const void* {
        return self(h).get_extension(id);
    };
    host_.request_restart = [](const clap::clap_host*) {};
    host_.request_process = [](const clap::clap_host*) {};
    // Only counts the request: nothing calls back into the plug-in, so a test that wants the
    // main-thread callback has to run it itself.
    host_.request_callback = [](const clap::clap_host* h) { ++self(h).request_callback_calls_; };

    log_.log = [](const clap::clap_host* h, clap::clap_log_severity severity, const char* text) {
        auto& me = self(h);
        std::lock_guard lock(me.mutex_);
        me.log_lines_.push_back({severity, text != nullptr ? text : ""});
    };
    // Left unset, the entry stays null from the table's value initialisation, which presents an
    // extension that exists but lacks this function.
    if (options_.thread_check_has_is_main_thread) {
        thread_check_.is_main_thread = [](const clap::clap_host* h) {
            auto& me = self(h);
            // The answer is copied under the lock and called after it is released, because the
            // mutex is not recursive and a test's answer may itself use this host.
            std::function<bool()> answer;
            {
                std::lock_guard lock(me.mutex_);
                answer = me.is_main_thread_;
            }
            return answer ? answer() : std::this_thread::get_id() == me.main_thread_;
        };
    }
    // Any thread but the constructing one counts as audio. A custom is_main_thread answer does not
    // change this, so both checks can be true at once on a worker thread.
    thread_check_.is_audio_thread = [](const clap::clap_host* h) {
        return std::this_thread::get_id() != self(h).main_thread_;
    };
    params_.rescan = [](const clap::clap_host*, clap::clap_param_rescan_flags) {};
    params_.clear = [](const clap::clap_host*, clap::clap_id, clap::clap_param_clear_flags) {};
    if (options_.params_has_request_flush) {
        params_.request_flush = [](const clap::clap_host* h) { ++self(h).request_flush_calls_; };
    }
    gui_.resize_hints_changed = [](const clap::clap_host*) {};
    gui_.request_resize = [](const clap::clap_host* h, std::uint32_t w, std::uint32_t hgt) {
        auto& me = self(h);
        std::lock_guard lock(me.mutex_);
        // The size is recorded before the verdict, so refused requests show up in
        // resize_requests() too.
        me.resizes_.push_back({w, hgt});
        return me.options_.gui_accepts_resize;
    };
    gui_.request_show = [](const clap::clap_host*) { return false; };
    gui_.request_hide = [](const clap::clap_host*) { return false; };
    gui_.closed = [](const clap::clap_host*, bool) {};
    if (options_.state_has_mark_dirty) {
        state_.mark_dirty = [](const clap::clap_host* h) { ++self(h).mark_dirty_calls_; };
    }
}

const void* FakeClapHost::get_extension(const char* id) {
    {
        // Each query is noted before it is answered, including those that get null; a null id is
        // noted as an empty string. The lock ends here because the options and tables do not
        // change after construction.
        std::lock_guard lock(mutex_);
        queries_.emplace_back(id != nullptr ? id : "");
    }
    if (id == nullptr) {
        return nullptr;
    }
    if (options_.log && std::strcmp(id, clap::CLAP_EXT_LOG) == 0)
        return &log_;
    if (options_.thread_check && std::strcmp(id, clap::CLAP_EXT_THREAD_CHECK) == 0)
        return &thread_check_;
    if (options_.params && std::strcmp(id, clap::CLAP_EXT_PARAMS) == 0)
        return &params_;
    if (options_.gui && std::strcmp(id, clap::CLAP_EXT_GUI) == 0)
        return &gui_;
    if (options_.state && std::strcmp(id, clap::CLAP_EXT_STATE) == 0)
        return &state_;
    return nullptr;
}

void FakeClapHost::answer_is_main_thread(std::function<bool()> answer) {
    // An empty function brings back the default comparison of thread ids.
    std::lock_guard lock(mutex_);
    is_main_thread_ = std::move(answer);
}

std::vector<HostLogLine> FakeClapHost::log_lines() const {
    std::lock_guard lock(mutex_);
    return log_lines_;
}

std::vector<std::string> FakeClapHost::log_messages(clap::clap_log_severity severity) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : log_lines_) {
        // Matches this exact severity, not it and everything above.
        if (line.severity == severity)
            out.push_back(line.message);
    }
    return out;
}

void FakeClapHost::clear_log() {
    std::lock_guard lock(mutex_);
    log_lines_.clear();
}

std::vector<std::string> FakeClapHost::extension_queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

std::vector<FakeClapHost::Resize> FakeClapHost::resize_requests() const {
    std::lock_guard lock(mutex_);
    return resizes_;
}

} // namespace adapter_test
