#pragma once
// A logger that keeps its lines, for the audio adapter's tests of error and debug records.
// Installing it sets the level of the test executable for the rest of its life: info for
// everything, debug for the audio processor's target.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"
#include "vartel_log/logger.hpp"
#include "vartel_utils/mutex.hpp"

namespace adapter_test {

class AudioLogLines final : public vartel::log::LogSink {
public:
    std::error_code write(std::string_view bytes) noexcept override {
        if (auto guard = lines_.lock()) {
            (**guard).emplace_back(bytes);
        }
        return {};
    }
    void flush() noexcept override {}

    std::vector<std::string> take() {
        auto guard = lines_.lock();
        return guard ? std::exchange(**guard, {}) : std::vector<std::string>{};
    }

    // Whether a kept line contains `text`; the lines stay kept.
    bool contains(std::string_view text) {
        auto guard = lines_.lock();
        if (!guard) {
            return false;
        }
        for (const auto& line : **guard) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The kept lines that contain `text`.
    static std::vector<std::string> matching(const std::vector<std::string>& lines,
                                             std::string_view text) {
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    static AudioLogLines& installed() {
        static AudioLogLines* lines = [] {
            auto sink = std::make_unique<AudioLogLines>();
            AudioLogLines* raw = sink.get();
            vartel::log::LogFilter filter(
                {{"", vartel::log::Level::info},
                 {vartel::clavo_device_adapter::k_audio_processor_log_target,
                  vartel::log::Level::debug}},
                std::nullopt);
            vartel::log::install_logger(
                std::make_unique<vartel::log::Logger>(std::move(filter), std::move(sink)));
            return raw;
        }();
        return *lines;
    }

private:
    vartel::Mutex<std::vector<std::string>> lines_;
};

} // namespace adapter_test
