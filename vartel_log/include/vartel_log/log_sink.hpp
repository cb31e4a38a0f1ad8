#pragma once
// Where complete record lines go. The logger hands each record over as one whole line with
// one `write` followed by one `flush`, under its own output lock.

#include <memory>
#include <string_view>
#include <system_error>

#include "vartel_log/log_file.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::log {

// Writes all bytes to the process's standard error, as it is at the time of the call.
using StderrWriter = std::error_code (*)(std::string_view bytes) noexcept;
std::error_code write_to_stderr(std::string_view bytes) noexcept;

class LogSink {
public:
    virtual ~LogSink() = default;
    // Writes one complete line; a failure loses that line and is not reported further.
    virtual std::error_code write(std::string_view bytes) noexcept = 0;
    virtual void flush() noexcept = 0;
};

// Standard error only: the logger's output when there is no log file.
class StderrSink final : public LogSink {
public:
    explicit StderrSink(StderrWriter stderr_writer = write_to_stderr) noexcept
        : stderr_(stderr_writer) {}
    std::error_code write(std::string_view bytes) noexcept override { return stderr_(bytes); }
    void flush() noexcept override {}

private:
    StderrWriter stderr_;
};

// Standard error and the log file. A host usually gives a plug-in no usable standard error,
// so a failed standard-error write never keeps a line out of the file: the file is written
// whatever standard error did, and the write reports the file's result.
class LogTeeWriter final : public LogSink {
public:
    explicit LogTeeWriter(std::shared_ptr<vartel::Mutex<LogFile>> file,
                          StderrWriter stderr_writer = write_to_stderr) noexcept
        : file_(std::move(file))
        , stderr_(stderr_writer) {}

    std::error_code write(std::string_view bytes) noexcept override;
    // Standard error and the file are unbuffered; the file's lock is taken and released so
    // that a flush orders after any write in progress.
    void flush() noexcept override;

private:
    std::shared_ptr<vartel::Mutex<LogFile>> file_;
    StderrWriter stderr_;
};

} // namespace vartel::log
