// The Win32 leaves of the logger: standard error through its handle, local time from
// GetLocalTime, the environment and file names in UTF-16.
#include "platform/log_platform.hpp"

#include <windows.h>

#include <string>
#include <utility>

#include "vartel_log/log_file.hpp"

namespace vartel::log {
namespace {

// Must be called directly after the failing call, since another API call can overwrite the
// thread's last error.
std::error_code last_error() noexcept {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code write_all_to(HANDLE handle, std::string_view bytes) noexcept {
    // GetStdHandle answers null when the process has no such handle and INVALID_HANDLE_VALUE when
    // it fails, so both are refused before writing.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return {ERROR_INVALID_HANDLE, std::system_category()};
    }
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so long text goes out in pieces of at most 0x40000000
        // bytes; 0x50000000 bytes take one full piece and one of 0x10000000.
        const DWORD chunk =
            bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            return last_error();
        }
        // A successful call that wrote nothing is turned into an error, otherwise the loop would
        // never end.
        if (written == 0) {
            return {ERROR_WRITE_FAULT, std::system_category()};
        }
        bytes.remove_prefix(written);
    }
    return {};
}

// UTF-16 to UTF-8; `strict` refuses unpaired surrogates instead of replacing them.
std::optional<std::string> narrow(std::wstring_view wide, bool strict) {
    // The conversion call returns 0 for empty input, which the size check below would take for a
    // failure.
    if (wide.empty()) {
        return std::string();
    }
    // With WC_ERR_INVALID_CHARS an unpaired surrogate makes the call fail, which becomes none;
    // without it a replacement character is written.
    const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    // The first call has no output buffer and only measures. The input length is given explicitly,
    // so the size includes no terminator and fits the string exactly.
    const int size = ::WideCharToMultiByte(
        CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(),
                          size, nullptr, nullptr);
    return out;
}

// Flags of 0 mean malformed UTF-8 is replaced and not reported, so callers can't tell from the
// result that the text was damaged. A failed measurement gives an empty string.
std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size);
    }
    return out;
}

std::optional<std::wstring> environment_wide(const char* name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    // A 300-character value makes the first call return 301; the buffer grows to that, and the
    // second call returns 300, which fits and trims the string. It is a loop because the value may
    // grow again between two calls.
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        // Zero is ambiguous: the variable may be missing or set to nothing. The last error was
        // cleared just before the call so that an old code can't be mistaken for "not found".
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::wstring(); // set to the empty text
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length); // `length` includes the terminator when too small
    }
}

} // namespace

std::expected<LogFile, std::error_code>
LogFile::open_for_append(const std::filesystem::path& path) noexcept {
    // FILE_APPEND_DATA alone makes every write an append; the sharing flags let log viewers,
    // the support-file builder and a later run read, rename or delete the file meanwhile.
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE and not with null. As an integer that
    // is -1, the same value this class uses for "no file".
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error());
    }
    // From here the LogFile owns the handle and closes it in its destructor.
    return LogFile(reinterpret_cast<std::intptr_t>(handle));
}

// Leaving -1 behind makes sure that only one object closes the handle.
LogFile::LogFile(LogFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    // Self-assignment must be skipped, because close() would destroy the handle before it could be
    // moved.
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
    if (handle_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        // Marks the object as empty, so the destructor does not close the handle a second time
        // after an explicit close.
        handle_ = -1;
    }
}

std::error_code LogFile::write_all(std::string_view bytes) noexcept {
    if (handle_ == -1) {
        return {ERROR_INVALID_HANDLE, std::system_category()};
    }
    return write_all_to(reinterpret_cast<HANDLE>(handle_), bytes);
}

namespace platform {

std::error_code write_stderr(std::string_view bytes) noexcept {
    return write_all_to(::GetStdHandle(STD_ERROR_HANDLE), bytes);
}

bool stderr_supports_colour() noexcept {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so output redirected to a file or pipe gets no
    // colour.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return false;
    }
    // If escape sequences are not enabled yet, this turns them on and reports whether that worked.
    // The console mode is not put back afterwards.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

LocalTime local_time_now() noexcept {
    SYSTEMTIME time{};
    ::GetLocalTime(&time);
    return {time.wYear,   time.wMonth,  time.wDay,         time.wHour,
            time.wMinute, time.wSecond, time.wMilliseconds};
}

std::optional<std::string> environment_text(const char* name) {
    const auto value = environment_wide(name);
    if (!value) {
        return std::nullopt;
    }
    // Strict conversion makes a value with an unpaired surrogate look like an unset variable,
    // while an empty value stays an empty text.
    return narrow(*value, true);
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    auto value = environment_wide(name);
    if (!value) {
        return std::nullopt;
    }
    // The UTF-16 value goes into the path unconverted, so even a name that has no UTF-8 form
    // survives.
    return std::filesystem::path(std::move(*value));
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(widen(text));
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
    // A conversion that fails altogether yields an empty string, so callers that only print the
    // path need no error branch.
    return narrow(path.native(), false).value_or(std::string());
}

std::optional<std::string> path_to_utf8_strict(const std::filesystem::path& path) {
    return narrow(path.native(), true);
}

} // namespace platform
} // namespace vartel::log
