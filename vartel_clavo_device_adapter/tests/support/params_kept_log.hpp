#pragma once
// A logger that keeps its lines, installed once by the first test executable that asks for
// it (the extension tests check the exact texts they log).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartel_log/logger.hpp"
#include "vartel_utils/mutex.hpp"

namespace params_test {

class KeptLog final : public vartel::log::LogSink {
public:
    std::error_code write(std::string_view bytes) noexcept override {
        if (auto guard = lines_.lock()) {
            (**guard).emplace_back(bytes);
        }
        return {};
    }
    void flush() noexcept override {}
    std::vector<std::string> take() { return std::exchange(**lines_.lock(), {}); }

private:
    vartel::Mutex<std::vector<std::string>> lines_;
};

inline KeptLog& kept_log() {
    static KeptLog* log = [] {
        auto sink = std::make_unique<KeptLog>();
        KeptLog* raw = sink.get();
        vartel::log::LogFilter filter({{"vartel_clavo_device_adapter", vartel::log::Level::info}},
                                      std::nullopt);
        vartel::log::install_logger(
            std::make_unique<vartel::log::Logger>(std::move(filter), std::move(sink)));
        return raw;
    }();
    return *log;
}

// The kept lines that contain `text`.
inline std::size_t count_lines(const std::vector<std::string>& lines, std::string_view text) {
    std::size_t n = 0;
    for (const auto& line : lines) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

} // namespace params_test
