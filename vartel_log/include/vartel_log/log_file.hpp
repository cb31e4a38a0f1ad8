#pragma once
// The open current log file: opened for appending (created when missing) with a sharing mode
// that lets other programs read, rename and delete it while it stays open. Nothing is
// buffered: every write goes straight to the system, so the file is complete up to the last
// record when the host crashes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vartel::log {

class LogFile {
public:
    static std::expected<LogFile, std::error_code>
    open_for_append(const std::filesystem::path& path) noexcept;

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Writes every byte (retrying short and interrupted writes); the first failure ends it.
    std::error_code write_all(std::string_view bytes) noexcept;

private:
    explicit LogFile(std::intptr_t handle) noexcept
        : handle_(handle) {}
    void close() noexcept;

    std::intptr_t handle_; // a HANDLE on Windows, a file descriptor elsewhere; -1 when none
};

} // namespace vartel::log
