// Start-up rotation: the previous run's current file becomes a dated archive, the archives
// are pruned to the newest 30, and a fresh current file is opened.
#include <algorithm>
#include <expected>

#include <fmt/format.h>

#include "platform/log_platform.hpp"
#include "vartel_log/log_setup.hpp"

namespace fs = std::filesystem;

namespace vartel::log {
namespace {

std::string text_of(const fs::path& path) {
    return platform::path_to_utf8_lossy(path);
}

// Looks at the link itself, so a dangling symbolic link also counts as a taken name.
bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The first free archive name for this stamp, or the text of the failed search.
std::expected<fs::path, std::string>
free_archive_path(const fs::path& folder, std::string_view stem, std::string_view stamp) {
    // Starts within the same millisecond share a stamp, and fs::rename replaces an existing file,
    // so a free name is sought: first without a number, then with -1 up to -999.
    for (unsigned attempt = 0; attempt < k_archive_name_attempts; ++attempt) {
        fs::path candidate =
            folder / platform::path_from_utf8(archived_log_name(stem, stamp, attempt));
        if (!entry_exists(candidate)) {
            return candidate;
        }
    }
    return std::unexpected(
        fmt::format("failed to find a unique archived log file name for '{}' after {} attempts",
                    stem, k_archive_name_attempts));
}

void archive_previous_file(PreparedLogFile& prepared, const fs::path& folder, std::string_view stem,
                           const LocalClock& clock) {
    std::error_code error;
    // Nothing to archive, as on a first run, is no failure and leaves no message.
    if (!fs::exists(fs::status(prepared.current_path, error))) {
        return;
    }
    // The stamp is the time of this start, not of the old file's last record.
    const std::string stamp = archive_stamp(clock());
    auto target = free_archive_path(folder, stem, stamp);
    std::string failure;
    if (!target) {
        failure = target.error();
    } else {
        fs::rename(prepared.current_path, *target, error);
        if (error) {
            failure = error.message();
        } else {
            prepared.archived = std::move(*target);
            return;
        }
    }
    // Reached by a failed search and a failed rename alike. The old file stays in place, and the
    // later open for appending then adds the new run's records to it.
    prepared.messages.push_back("Failed to archive latest log file '" +
                                text_of(prepared.current_path) + "': " + failure);
}

// Keeps the newest `k_kept_archives` archives; every failure here is skipped silently.
void prune_archives(const fs::path& folder, std::string_view stem) {
    struct Archive {
        std::optional<fs::file_time_type> modified; // none counts as oldest
        fs::path path;
    };
    std::vector<Archive> archives;
    std::error_code error;
    // An empty path cannot be listed, so the current folder is named explicitly.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
    if (error) {
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return;
        }
        const fs::path& path = it->path();
        if (!is_archived_log_name(text_of(path.filename()), stem)) {
            continue;
        }
        // A separate error code keeps a file whose time cannot be read from disturbing the loop's
        // own check; it is listed without a time and so is among the first to be removed.
        std::error_code time_error;
        const auto modified = fs::last_write_time(path, time_error);
        archives.push_back({time_error ? std::nullopt : std::optional(modified), path});
    }
    // Also keeps the unsigned subtraction in the last loop from wrapping below zero.
    if (archives.size() <= k_kept_archives) {
        return;
    }
    std::stable_sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
        return a.modified < b.modified; // an empty optional orders first
    });
    // The oldest come first: of 33 archives, indexes 0 to 2 are removed. A file that cannot be
    // removed does not stop the others.
    for (std::size_t i = 0; i < archives.size() - k_kept_archives; ++i) {
        std::error_code remove_error;
        fs::remove(archives[i].path, remove_error);
    }
}

} // namespace

// The order matters: archiving must come before the open, or the new run would append to the old
// file, and pruning after archiving, so that the archive just made counts towards the 30.
PreparedLogFile prepare_log_file(const fs::path& folder, std::string_view app_name,
                                 const LocalClock& clock) {
    PreparedLogFile prepared;
    std::error_code error;

    // An empty folder is the current folder, which exists.
    if (!folder.empty() && !fs::exists(fs::status(folder, error))) {
        fs::create_directories(folder, error);
        // The only return at which current_path is still empty.
        if (error) {
            prepared.messages.push_back("Failed to create log directory '" + text_of(folder) +
                                        "': " + error.message());
            return prepared;
        }
    }

    const std::string stem = sanitize_log_file_stem(app_name);
    prepared.current_path =
        folder / platform::path_from_utf8(stem + std::string(k_latest_log_suffix));

    archive_previous_file(prepared, folder, stem, clock);
    prune_archives(folder, stem);

    if (!folder.empty()) {
        // The error is not looked at here, because a folder that is still missing makes the open
        // below fail, and that is reported.
        fs::create_directories(folder, error); // gone since the first step? try once more
    }
    auto file = LogFile::open_for_append(prepared.current_path);
    if (!file) {
        prepared.messages.push_back("Failed to open log file '" + text_of(prepared.current_path) +
                                    "': " + file.error().message());
        return prepared;
    }
    prepared.file.emplace(std::move(*file));
    return prepared;
}

} // namespace vartel::log
