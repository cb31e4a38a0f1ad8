// POSIX counterparts of the Win32 leaves, so that the portable logic runs natively under the
// sanitizers.
#include "platform/log_platform.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "vartel_log/log_file.hpp"
#include "vartel_utils/utf8.hpp"

namespace vartel::log {
namespace {

// Loops until the whole text is out or an error occurs. On an error, part of the text may already
// have been written, and the caller is not told how much.
std::error_code write_all_to(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // An interrupted call that returns -1 wrote nothing, so the same remainder is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            return {errno, std::generic_category()};
        }
        // Without this check a write that makes no progress would repeat forever.
        if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        // After a short write only the rest is sent: if 60 of 100 bytes were taken, the next round
        // offers the last 40.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

std::expected<LogFile, std::error_code>
LogFile::open_for_append(const std::filesystem::path& path) noexcept {
    // O_APPEND puts each write at the current end of the file even if another process has added to
    // it. O_CLOEXEC keeps the descriptor from leaking into programs the host starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return LogFile(fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
LogFile::LogFile(LogFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    // Without the self-check, close() would drop the very descriptor that is about to be taken
    // over.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

LogFile::~LogFile() {
    close();
}

void LogFile::close() noexcept {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        // Resetting to -1 makes a repeated close harmless, and write_all then reports a bad
        // descriptor.
        handle_ = -1;
    }
}

std::error_code LogFile::write_all(std::string_view bytes) noexcept {
    if (handle_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    return write_all_to(static_cast<int>(handle_), bytes);
}

namespace platform {

std::error_code write_stderr(std::string_view bytes) noexcept {
    return write_all_to(STDERR_FILENO, bytes);
}

bool stderr_supports_colour() noexcept {
    if (::isatty(STDERR_FILENO) != 1) {
        return false;
    }
    // A terminal with no TERM value at all is treated like a "dumb" one and gets no colour.
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term) != "dumb";
}

LocalTime local_time_now() noexcept {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The remainder keeps only the part below one second: 12345 ms gives 345. For a time before
    // the epoch it is negative, and the correction in the return brings -1 to 999.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 4 become 2000 and 5.
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(millis < 0 ? millis + 1000 : millis)};
}

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !utf8::is_valid(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

// Unlike environment_text this does no UTF-8 check, because a POSIX path may hold arbitrary bytes.
std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
    return utf8::make_valid(path.native(), utf8::Replacement::per_byte);
}

std::optional<std::string> path_to_utf8_strict(const std::filesystem::path& path) {
    if (!utf8::is_valid(path.native())) {
        return std::nullopt;
    }
    return path.native();
}

} // namespace platform
} // namespace vartel::log
