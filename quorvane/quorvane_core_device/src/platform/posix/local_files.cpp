/*
 * Implements the file operations on POSIX descriptors and std::filesystem. Failures come back as
 * error codes built from errno or taken from the library, except in remove_folder_contents, which
 * drops them. Whole-file replacement and OutputFile::append share write_all, while write_at uses
 * positioned writes that leave the descriptor's offset alone. In both file classes a handle of -1
 * means nothing is open.
 */
#include "platform/local_files.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace quorvane::platform {

namespace {

// Call it directly after the failing call, since any later system call may overwrite errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

// One write may take fewer bytes than asked: if 4 of 10 are accepted, the loop goes on with the
// remaining 6. A call interrupted by a signal is repeated.
std::error_code write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// Together with the process id, keeps temporary names apart between threads and processes.
std::atomic<unsigned> temporary_counter{0};

} // namespace

std::string os_error_text(const std::error_code& error) {
    return error.message();
}

std::error_code replace_file_contents(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temporary = target;
    // Appends to the file name itself, so "a.json" in process 120 becomes "a.json.tmp-120-0".
    // Staying in the target's folder keeps the rename within one directory.
    temporary +=
        ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1));
    // O_EXCL makes an existing file of that name an error, so it is neither truncated here nor
    // removed by the cleanup below.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error = write_all(fd, std::as_bytes(std::span(bytes.data(), bytes.size())));
    // The data is flushed before the rename, so the target name does not come to point at contents
    // still waiting to be written.
    if (!error && ::fsync(fd) != 0) {
        error = last_error();
    }
    // Closes even after a failed write, but keeps the first error.
    if (::close(fd) != 0 && !error) {
        error = last_error();
    }
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = last_error();
    }
    if (error) {
        ::unlink(temporary.c_str());
    }
    return error;
}

std::expected<DirectoryListing, std::error_code>
list_directory(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return std::unexpected(error);
    }
    DirectoryListing listing;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            listing.entry_errors.push_back(error);
            break;
        }
        // Starts with a present EntryInfo so that the branches below can fill it in place.
        ListedEntry entry{it->path(), EntryInfo{}};
        std::error_code status_error;
        // Examines the entry itself. A link gets no time and keeps last_write 0, because
        // last_write_time would follow it.
        const auto status = it->symlink_status(status_error);
        if (status_error) {
            entry.info = std::unexpected(status_error);
        } else if (std::filesystem::is_symlink(status)) {
            entry.info->kind = EntryKind::link;
        } else {
            entry.info->kind = std::filesystem::is_directory(status)      ? EntryKind::directory
                               : std::filesystem::is_regular_file(status) ? EntryKind::file
                                                                          : EntryKind::other;
            const auto time = it->last_write_time(status_error);
            if (status_error) {
                entry.info = std::unexpected(status_error);
            } else {
                entry.info->last_write = time.time_since_epoch().count();
            }
        }
        listing.entries.push_back(std::move(entry));
    }
    // A failed increment turns the iterator into the end iterator, which ends the loop; the error
    // is recorded here, and the entries read so far are still returned.
    if (error && listing.entry_errors.empty()) {
        listing.entry_errors.push_back(error);
    }
    return listing;
}

void remove_folder_contents(const std::filesystem::path& folder) noexcept {
    try {
        auto listing = list_directory(folder);
        if (!listing) {
            return;
        }
        // The listing is complete before anything is removed, so deletions cannot disturb the
        // iteration.
        for (const auto& entry : listing->entries) {
            std::error_code ignored;
            if (entry.info && entry.info->kind == EntryKind::directory) {
                // Emptied first, because remove takes a directory only when nothing is left in it.
                remove_folder_contents(entry.path);
                std::filesystem::remove(entry.path, ignored);
            } else {
                // A file, or a link removed as itself (unlink never follows it).
                ::unlink(entry.path.c_str());
            }
        }
    } catch (...) {
        // Emptying is best effort; a failure leaves what could not be removed.
    }
}

std::expected<SharedReadFile, std::error_code>
SharedReadFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    return SharedReadFile(fd);
}

void SharedReadFile::close() noexcept {
    // Resetting the handle makes a repeated close do nothing.
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

// May return less than the buffer holds before the end of the file. An empty buffer also gives 0,
// so callers looking for the end must pass room for at least one byte.
std::expected<std::size_t, std::error_code> SharedReadFile::read(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
}

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    return OutputFile(fd);
}

std::error_code OutputFile::append(std::span<const std::byte> bytes) {
    if (handle_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    // Moves to the end of the file on each call, so data lands there wherever the offset stood.
    if (::lseek(static_cast<int>(handle_), 0, SEEK_END) < 0) {
        return last_error();
    }
    return write_all(static_cast<int>(handle_), bytes);
}

std::error_code OutputFile::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (handle_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(static_cast<int>(handle_), bytes.data(), bytes.size(),
                                         static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        // Both advance together: after 5 of 8 bytes at offset 4, the remaining 3 go to offset 9.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

// Closing twice succeeds the second time. The handle is given up even when close fails, so the
// descriptor is not closed again.
std::error_code OutputFile::close() {
    if (handle_ < 0) {
        return {};
    }
    const int result = ::close(static_cast<int>(handle_));
    handle_ = -1;
    return result == 0 ? std::error_code{} : last_error();
}

} // namespace quorvane::platform
