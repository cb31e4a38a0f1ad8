// The process-wide logger and the front end's two hooks (`target_enabled`, `write`).
#include "vartel_log/logger.hpp"

#include <atomic>

#include "vartel_log/log_line.hpp"

namespace vartel::log {
namespace {

// Never reset and never deleted: threads of the host may log until the process ends.
std::atomic<Logger*> g_logger{nullptr};

// Before set-up: info and above, the same line format, standard error only.
void write_unconfigured(Level level, std::string_view target, std::string_view message) noexcept {
    try {
        write_to_stderr(format_log_line(std::chrono::system_clock::now(), level, target, message));
    } catch (...) {
        // Out of memory while formatting: the record is lost.
    }
}

} // namespace

namespace detail {
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(Level::info)};

bool target_enabled(Level level, std::string_view target) noexcept {
    if (const Logger* logger = g_logger.load(std::memory_order_acquire)) {
        return logger->filter().enabled(level, target);
    }
    return level != Level::off && level <= Level::info;
}
} // namespace detail

void write(Level level, std::string_view target, std::string_view message) noexcept {
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) {
        logger->log(level, target, message);
    } else {
        write_unconfigured(level, target, message);
    }
}

Logger::Logger(LogFilter filter, std::unique_ptr<LogSink> sink, bool colour)
    : filter_(std::move(filter))
    , sink_(std::move(sink))
    , colour_(colour) {}

void Logger::log(Level level, std::string_view target, std::string_view message) noexcept {
    log_at(std::chrono::system_clock::now(), level, target, message);
}

void Logger::log_at(std::chrono::system_clock::time_point time, Level level,
                    std::string_view target, std::string_view message) noexcept {
    if (!filter_.message_passes(message)) {
        return;
    }
    try {
        const std::string line = format_log_line(time, level, target, message, colour_);
        auto guard = output_lock_.lock();
        if (!guard) {
            return; // never poisoned in practice: nothing under this lock throws
        }
        sink_->write(line);
        sink_->flush();
    } catch (...) {
        // Out of memory or a failing lock: the record is lost, the caller goes on.
    }
}

bool install_logger(std::unique_ptr<Logger> logger) noexcept {
    if (!logger) {
        return false;
    }
    Logger* expected = nullptr;
    Logger* raw = logger.get();
    if (!g_logger.compare_exchange_strong(expected, raw, std::memory_order_acq_rel)) {
        return false; // the new logger is dropped
    }
    (void)logger.release(); // leaked on purpose
    detail::g_max_level.store(static_cast<std::uint8_t>(raw->filter().max_level()),
                              std::memory_order_relaxed);
    return true;
}

Logger* installed_logger() noexcept {
    return g_logger.load(std::memory_order_acquire);
}

} // namespace vartel::log
