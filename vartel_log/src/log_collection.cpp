/*
 * Picks the log files to hand out: the current one first, then its archives from newest to oldest,
 * held to a file count and a byte total. The destination recorded at set-up supplies the current
 * path, and that path's name supplies the stem by which archives in the same folder are
 * recognised. No partial list is returned: an I/O error while listing or measuring gives up the
 * whole result.
 */
#include "vartel_log/log_collection.hpp"

#include <algorithm>
#include <limits>

#include "platform/log_platform.hpp"
#include "vartel_log/log_setup.hpp"

namespace fs = std::filesystem;

namespace vartel::log {
namespace {

std::unexpected<LogCollectionError> io_error(std::error_code code) {
    return std::unexpected(LogCollectionError{LogCollectionError::Kind::io, code, code.message()});
}

} // namespace

std::expected<std::vector<fs::path>, LogCollectionError>
collect_log_files(std::uint64_t max_files, std::uint64_t max_bytes) {
    return collect_log_files_from(recorded_log_destination(), max_files, max_bytes);
}

std::expected<std::vector<fs::path>, LogCollectionError>
collect_log_files_from(const std::optional<fs::path>* destination, std::uint64_t max_files,
                       std::uint64_t max_bytes) {
    if (destination == nullptr || !destination->has_value()) {
        return std::unexpected(LogCollectionError{LogCollectionError::Kind::not_writing_to_file,
                                                  {},
                                                  "vartel_log is not writing to a log file"});
    }
    const fs::path& current = **destination;
    if (!current.has_parent_path() || !current.has_filename()) {
        return std::vector<fs::path>{};
    }
    const auto file_name = platform::path_to_utf8_strict(current.filename());
    if (!file_name) {
        return std::vector<fs::path>{};
    }
    // Without the usual suffix there is no stem to search by, so the current file is the whole
    // answer and neither limit is applied.
    if (!file_name->ends_with(k_latest_log_suffix)) {
        return std::vector<fs::path>{current};
    }
    const std::string stem = file_name->substr(0, file_name->size() - k_latest_log_suffix.size());

    struct Candidate {
        fs::file_time_type modified;
        fs::path path;
    };
    std::vector<Candidate> archives;
    std::error_code error;
    fs::directory_iterator it(current.parent_path(), error);
    if (error) {
        return io_error(error);
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return io_error(error);
        }
        const fs::path& path = it->path();
        if (path == current) {
            continue;
        }
        const auto name = platform::path_to_utf8_strict(path.filename());
        if (!name || !is_archived_log_name(*name, stem)) {
            continue;
        }
        const auto modified = fs::last_write_time(path, error);
        if (error) {
            return io_error(error);
        }
        archives.push_back({modified, path});
    }
    // A failed increment turns the iterator into the end iterator, which ends the loop, so a
    // listing that broke off shows up here.
    if (error) {
        return io_error(error);
    }
    std::stable_sort(archives.begin(), archives.end(), [](const Candidate& a, const Candidate& b) {
        return a.modified > b.modified;
    });

    std::vector<fs::path> considered{current};
    for (auto& archive : archives) {
        considered.push_back(std::move(archive.path));
    }
    // At least one file is kept, so a max_files of 0 still yields the current file. The cast below
    // cannot cut the value, as limit is smaller than the list's size there.
    const std::uint64_t limit = std::max<std::uint64_t>(max_files, 1);
    if (considered.size() > limit) {
        considered.resize(static_cast<std::size_t>(limit));
    }

    std::vector<fs::path> result;
    std::uint64_t total = 0;
    for (auto& path : considered) {
        // A fresh query: the file may have grown or gone since the listing.
        const fs::file_status status = fs::status(path, error);
        if (error) {
            return io_error(error);
        }
        const std::uint64_t size = fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
        if (error) {
            return io_error(error);
        }
        // Saturates at the maximum; a wrapped sum would look small and slip under max_bytes.
        const std::uint64_t new_total = size > std::numeric_limits<std::uint64_t>::max() - total
                                            ? std::numeric_limits<std::uint64_t>::max()
                                            : total + size;
        // The first file is taken whatever its size. A later one that does not fit is passed over
        // without ending the loop: with max_bytes 100 and sizes 60, 50 and 30, the second would
        // make 110 and is skipped, the third makes 90 and is taken.
        if (!result.empty() && new_total > max_bytes) {
            continue;
        }
        result.push_back(std::move(path));
        total = new_total;
    }
    return result;
}

} // namespace vartel::log
