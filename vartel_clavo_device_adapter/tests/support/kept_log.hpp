#pragma once
// The process's log records kept in memory, for tests that check what was logged.
//
// A logger is installed once per process: the first call of kept_log() installs one whose
// filter is the one that call names, and that filter holds for the rest of the test
// executable's life. Every later call must name the same filter; a call that names another
// one aborts the executable, since its test would otherwise check lines that were never
// kept. Each test executable therefore picks one filter and uses it at every call: kept_log()
// (info everywhere) or one of the named logs at the end of this file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"
#include "vartel_log/logger.hpp"
#include "vartel_utils/mutex.hpp"

namespace adapter_test {

// The filters the adapter's test executables install.
using KeptLogFilter = vartel::log::LogFilter (*)();

// Info and above, for every target.
inline vartel::log::LogFilter info_everywhere() {
    return vartel::log::LogFilter();
}

// Info and above, for the adapter's targets only.
inline vartel::log::LogFilter info_for_adapter() {
    return vartel::log::LogFilter({{"vartel_clavo_device_adapter", vartel::log::Level::info}},
                                  std::nullopt);
}

// Debug and above, for the adapter's targets only.
inline vartel::log::LogFilter debug_for_adapter() {
    return vartel::log::LogFilter({{"vartel_clavo_device_adapter", vartel::log::Level::debug}},
                                  std::nullopt);
}

// Info and above for every target, debug for the audio processor's target.
inline vartel::log::LogFilter debug_for_audio_processor() {
    return vartel::log::LogFilter(
        {{"", vartel::log::Level::info},
         {vartel::clavo_device_adapter::k_audio_processor_log_target, vartel::log::Level::debug}},
        std::nullopt);
}

class KeptLog final : public vartel::log::LogSink {
public:
    std::error_code write(std::string_view bytes) noexcept override {
        try {
            if (auto lines = lines_.lock())
                (*lines)->emplace_back(bytes);
        } catch (...) {
        }
        return {};
    }
    void flush() noexcept override {}

    // The lines kept since the last take(); they are no longer kept.
    std::vector<std::string> take() {
        auto lines = lines_.lock();
        return lines ? std::exchange(**lines, {}) : std::vector<std::string>{};
    }

    // Whether a kept line contains `text`; the lines stay kept.
    bool contains(std::string_view text) {
        auto lines = lines_.lock();
        return lines && contains(**lines, text);
    }

    // Whether one of `lines` contains `text`.
    static bool contains(const std::vector<std::string>& lines, std::string_view text) {
        return count(lines, text) > 0;
    }

    // The lines of `lines` that contain `text`.
    static std::vector<std::string> matching(const std::vector<std::string>& lines,
                                             std::string_view text) {
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
        return found;
    }

    // How many of `lines` contain `text`.
    static std::size_t count(const std::vector<std::string>& lines, std::string_view text) {
        return count(lines, {}, text);
    }

    // How many of `lines` hold `level` ("ERROR", "WARN", "INFO") and `text`.
    static std::size_t count(const std::vector<std::string>& lines, std::string_view level,
                             std::string_view text) {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
            return l.find(level) != std::string::npos && l.find(text) != std::string::npos;
        }));
    }

private:
    vartel::Mutex<std::vector<std::string>> lines_;
};

// The process's kept log; the first call installs it with `filter` (see the top of this file).
inline KeptLog& kept_log(KeptLogFilter filter = &info_everywhere) {
    struct Installed {
        KeptLog* log;
        KeptLogFilter filter;
    };
    static const Installed installed = [filter] {
        auto sink = std::make_unique<KeptLog>();
        KeptLog* raw = sink.get();
        vartel::log::install_logger(
            std::make_unique<vartel::log::Logger>(filter(), std::move(sink)));
        return Installed{raw, filter};
    }();
    if (filter != installed.filter) {
        std::fputs("kept_log: this process's logger was installed with another filter\n", stderr);
        std::abort();
    }
    return *installed.log;
}

// The kept logs by the filter they are installed with; a test executable uses one of them.
inline KeptLog& adapter_log() {
    return kept_log(&info_for_adapter);
}
inline KeptLog& adapter_debug_log() {
    return kept_log(&debug_for_adapter);
}
inline KeptLog& audio_processor_log() {
    return kept_log(&debug_for_audio_processor);
}

} // namespace adapter_test
