#pragma once
// The support file: "Quorvane Support.zip" in <local app data>\Brisomade\Quorvane\Support, with a
// manifest, the recent log files and the newest crash dumps of known hosts. The folder is emptied
// on every request (never following a link or junction out of it) and holds only the archive
// afterwards. Failures while looking for crash dumps become manifest lines, not errors.
//
// All of it is blocking file work for one thread of the pool; nothing is kept between requests.

#include "core_device_interface/device_error.hpp"
#include "quorvane_core_device/shell_open.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

inline constexpr std::string_view support_archive_file_name = "Quorvane Support.zip";
inline constexpr std::uint64_t support_log_file_limit = 30;
inline constexpr std::uint64_t support_log_byte_limit = 5'242'880;
inline constexpr std::size_t support_crash_dump_limit = 8;
inline constexpr std::uint64_t support_crash_dump_byte_limit = 10'485'760;

// What the support file takes from the rest of the system.
struct SupportFileSources {
    // The log files, current first (the log collector with the limits above), or its error text.
    std::function<std::expected<std::vector<std::filesystem::path>, std::string>()>
        collect_log_files;
    // The current time (UTC).
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

// [pool-thread] Builds the archive and answers its path. INTERNAL errors:
// "%LOCALAPPDATA% or $HOME is not set", "Failed to create Quorvane support file folder: <folder>:
// <error>", "Failed to collect Quorvane log files: <error>", "Failed to create Quorvane support
// file: <archive>: <error>" (the archive then holds the entries written so far).
std::expected<std::filesystem::path, core_device_interface::DeviceError>
make_support_file(const SupportFileSources& sources);

// [pool-thread] make_support_file, then opens the archive's folder; INTERNAL
// "Failed to open Quorvane support file folder: <archive>: <error>" when that fails.
std::expected<void, core_device_interface::DeviceError>
generate_support_file_task(const SupportFileSources& sources, ShellOpener& opener);

// --- The steps, for tests and reuse ---

// The file name of `path` as an entry name: "/", ":" and "\" become "_"; "file" when the path
// has no file name or it is not valid Unicode.
std::string support_entry_name(const std::filesystem::path& path);

// The part of a crash dump's file name that names the application: the text before the first
// year-like group ("19xx"/"20xx") at the start or after "_" or "-", trimmed of "-", "_" and " " at
// its end; the whole name when there is no such group.
std::string_view crash_dump_application_part(std::string_view file_name);

// A "*.dmp" file name (extension in any case) whose application part names one of the hosts.
bool is_known_host_crash_dump(std::string_view file_name);

struct SkippedUnreadableDump {
    std::filesystem::path path;
    std::string operation; // "read_dir", "read_dir_entry" or "metadata"
    std::string error;
};

struct HostCrashDumpSelection {
    std::vector<std::filesystem::path> included; // newest first
    std::vector<std::pair<std::filesystem::path, std::uint64_t>> skipped_large;
    std::vector<SkippedUnreadableDump> skipped_unreadable;
};

// The newest known-host dumps in `folder` within the count and size limits.
HostCrashDumpSelection select_host_crash_dumps(const std::optional<std::filesystem::path>& folder);

// RFC 3339 in UTC: seconds, then a fraction of 3, 6 or 9 digits only when it is not zero.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point time);

// The manifest text; sizes are read now (0 when unreadable).
std::string support_manifest(std::chrono::system_clock::time_point created_at,
                             const std::vector<std::filesystem::path>& log_files,
                             const HostCrashDumpSelection& dumps);

} // namespace quorvane
