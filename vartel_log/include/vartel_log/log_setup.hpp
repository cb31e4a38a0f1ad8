#pragma once
// Setting up the process's logger and its log files.
//
// `init_logging` runs once per process (the plug-in entry calls it first thing with the
// application name "Quorvane"); it is never undone. It chooses the folder (`VARTEL_LOG_DIR`
// as set, else LOCALAPPDATA\Brisomade\Logs\<application>), moves the previous run's
// "<stem> Latest.log" aside as "<stem> <local time stamp>.log", keeps the newest 30 such
// archives, opens a fresh current file for appending and installs a logger that writes every
// record to standard error and to that file. Without a folder it logs to standard error only.
// Messages about the set-up itself go straight to standard error, one line each.
//
// Environment: `VARTEL_LOG_DIR`, `LOCALAPPDATA`, `VARTEL_LOG` (the filter, see log_filter.hpp;
// default info), `VARTEL_LOG_STYLE` ("auto", "always" or "never": colour on standard error
// when it is a terminal; the tee to the file never uses colour).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel_log/log_file.hpp"

namespace vartel::log {

inline constexpr std::string_view k_latest_log_suffix = " Latest.log";
inline constexpr std::size_t k_kept_archives = 30;
inline constexpr std::size_t k_archive_name_attempts = 1000;

// [any-thread] The only entry point. The first call sets up logging; every later call returns
// at once, and a call made while the first one runs waits for it. Never fails towards the
// caller.
void init_logging(std::string_view app_name) noexcept;

// The folder the first `init_logging` uses: `VARTEL_LOG_DIR` exactly as set (valid Unicode
// only; empty means the current folder), else LOCALAPPDATA (set to anything) joined with
// "Brisomade", "Logs" and the application name, else none (standard error only).
std::optional<std::filesystem::path>
choose_log_directory(const std::optional<std::string>& vartel_log_dir,
                     const std::optional<std::filesystem::path>& local_app_data,
                     std::string_view app_name);

// The two ways of installing the process's logger (both write their set-up lines).
void init_file_logging(const std::filesystem::path& folder, std::string_view app_name) noexcept;
void init_stderr_logging() noexcept;

// The application name made safe for a file name: control characters, '"' and * / : < > ?
// \ | become '_', white space is trimmed from both ends, and nothing left gives
// "Application".
std::string sanitize_log_file_stem(std::string_view app_name);

// Whether a file name is one of the stem's archives: begins with stem + " ", ends with ".log"
// (exact case) and is not the current file's name. Only the name counts.
bool is_archived_log_name(std::string_view file_name, std::string_view stem);

struct LocalTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;
    int hour = 0; // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
using LocalClock = std::function<LocalTime()>;
LocalTime local_time_now() noexcept;

// "20250511_143012_045" for 14:30:12.045 on 11 May 2025.
std::string archive_stamp(const LocalTime& time);
// stem + " " + stamp + ".log", or with "-" + attempt before ".log" for attempts 1..999.
std::string archived_log_name(std::string_view stem, std::string_view stamp, unsigned attempt);

// Everything of the file set-up that touches the disk, before the logger exists: folder,
// archiving of the previous current file, pruning to 30 archives and opening the new current
// file. Failures are reported as the set-up lines for standard error, in order.
struct PreparedLogFile {
    std::filesystem::path current_path;            // folder / (stem + " Latest.log")
    std::optional<std::filesystem::path> archived; // where the previous current file went
    std::optional<LogFile> file;                   // none: log to standard error only
    std::vector<std::string> messages;             // set-up lines for standard error
};
PreparedLogFile prepare_log_file(const std::filesystem::path& folder, std::string_view app_name,
                                 const LocalClock& clock);

// The process-wide, write-once record of the current log file (none when logging goes to
// standard error only). The first record wins.
void record_log_destination(std::optional<std::filesystem::path> path) noexcept;
// Null until something was recorded.
const std::optional<std::filesystem::path>* recorded_log_destination() noexcept;

} // namespace vartel::log
