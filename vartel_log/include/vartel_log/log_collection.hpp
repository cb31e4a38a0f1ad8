#pragma once
// Picks the log files for the support archive: the current log file first, then its archives
// newest first, cut to `max_files` (0 counts as 1) and to a byte budget. The current file is
// always taken; a later, smaller archive can still fit after a larger one was skipped. Reads
// no file contents and changes nothing on disk.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vartel::log {

struct LogCollectionError {
    enum class Kind : std::uint8_t {
        not_writing_to_file, // logging goes to standard error, or is not set up
        io,                  // a folder, entry, time or size that could not be read
    };
    Kind kind;
    std::error_code code; // the system's error for `io`
    std::string message;
};

// [any-thread] Uses the destination recorded by the logger set-up.
std::expected<std::vector<std::filesystem::path>, LogCollectionError>
collect_log_files(std::uint64_t max_files, std::uint64_t max_bytes);

// The same for a given destination (null: nothing recorded; none: standard error only).
std::expected<std::vector<std::filesystem::path>, LogCollectionError>
collect_log_files_from(const std::optional<std::filesystem::path>* destination,
                       std::uint64_t max_files, std::uint64_t max_bytes);

} // namespace vartel::log
