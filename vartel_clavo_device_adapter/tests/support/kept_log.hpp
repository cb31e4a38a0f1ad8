#pragma once
// The process's log records kept in memory, for tests that check what was logged. The first
// call installs a logger (info and above for every target) whose lines are kept.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vartel_log/logger.hpp"
#include "vartel_utils/mutex.hpp"

namespace adapter_test {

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

    std::vector<std::string> take() {
        auto lines = lines_.lock();
        return lines ? std::exchange(**lines, {}) : std::vector<std::string>{};
    }
    // Lines that hold `level` ("ERROR", "WARN", "INFO") and `text`, from `lines`.
    static std::size_t count(const std::vector<std::string>& lines, std::string_view level,
                             std::string_view text) {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
            return l.find(level) != std::string::npos && l.find(text) != std::string::npos;
        }));
    }

private:
    vartel::Mutex<std::vector<std::string>> lines_;
};

inline KeptLog& kept_log() {
    static KeptLog* kept = [] {
        auto sink = std::make_unique<KeptLog>();
        KeptLog* raw = sink.get();
        vartel::log::install_logger(
            std::make_unique<vartel::log::Logger>(vartel::log::LogFilter(), std::move(sink)));
        return raw;
    }();
    return *kept;
}

} // namespace adapter_test
