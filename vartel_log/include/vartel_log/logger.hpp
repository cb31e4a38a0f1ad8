#pragma once
// The process-wide logger: a filter, a sink and an output lock. One is installed per process
// and then never destroyed (the library may be unloaded or the host may exit without any
// clean shutdown, while other threads may still log). Before one is installed, records of
// info and above go to standard error in the same line format.

#include <chrono>
#include <memory>
#include <string_view>

#include "vartel_log/log.hpp"
#include "vartel_log/log_filter.hpp"
#include "vartel_log/log_sink.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::log {

class Logger {
public:
    // `colour`: ANSI colour codes around the level (terminals only, never for a file).
    Logger(LogFilter filter, std::unique_ptr<LogSink> sink, bool colour = false);

    [[nodiscard]] const LogFilter& filter() const noexcept { return filter_; }

    // [any-thread] formats one line (allocates) and writes it under the output lock, so that
    // lines of different threads never interleave. Applies the filter's message pattern; the
    // level and target test is the caller's (`enabled`). Never throws; a failure loses the
    // record.
    void log(Level level, std::string_view target, std::string_view message) noexcept;
    void log_at(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                std::string_view message) noexcept;

private:
    LogFilter filter_;
    std::unique_ptr<LogSink> sink_;
    bool colour_;
    vartel::Mutex<> output_lock_;
};

// Installs `logger` as the process's logger for the rest of the process (it is never
// deleted). Answers false and drops `logger` when one is already installed.
bool install_logger(std::unique_ptr<Logger> logger) noexcept;

// The installed logger, or null before one is installed.
Logger* installed_logger() noexcept;

} // namespace vartel::log
