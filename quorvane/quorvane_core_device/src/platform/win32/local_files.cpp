/*
 * Wraps the Win32 file calls used for reading, writing, replacing, listing and clearing local
 * files, and turns their failures into std::error_code values in the system category. Win32
 * handles are kept as integers, with -1 (INVALID_HANDLE_VALUE) meaning closed. Whole-file
 * replacement and both OutputFile write methods go through one chunked write loop. Clearing a
 * folder builds on the directory listing and treats links apart, so it does not descend into them.
 * The thread's last-error value is read right after a failed call, before another API call can
 * overwrite it.
 */
#include "platform/local_files.hpp"

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

namespace quorvane::platform {

namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

HANDLE as_handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::intptr_t from_handle(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

// Converts in two passes: the first call only measures, the second fills a string of that size.
// The length is explicit, so no terminator is counted or needed. A failed measurement gives an
// empty string, which os_error_text replaces with its numeric fallback.
std::string narrow_utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// Loops until the span is used up, so a short write continues where it stopped; an empty span
// succeeds without a call. With `at` null the data goes to the file pointer, otherwise to the
// offset held in `at`. After an error, earlier chunks stay written.
std::error_code write_all(HANDLE handle, std::span<const std::byte> bytes, OVERLAPPED* at) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so larger spans are split: 0x50000000 bytes go out as
        // 0x40000000 and then 0x10000000.
        const DWORD chunk =
            bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, at)) {
            return last_error();
        }
        bytes = bytes.subspan(written);
        if (at != nullptr) {
            // The offset is split over two 32-bit fields, so the sum is made in 64 bits to keep
            // the carry: low 0xFFFFFFF0 plus 0x20 written gives low 0x10 and high one more.
            ULARGE_INTEGER next{};
            next.LowPart = at->Offset;
            next.HighPart = at->OffsetHigh;
            next.QuadPart += written;
            at->Offset = next.LowPart;
            at->OffsetHigh = next.HighPart;
        }
    }
    return {};
}

// dwReserved0 holds a reparse tag only when the reparse attribute is set, hence the order of the
// tests. Reparse points with other tags are not links here and are listed as plain files or
// directories.
bool is_link(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// Shared by all threads of the process; together with the process id it keeps concurrent
// replacements of one target on different temporary names.
std::atomic<unsigned> temporary_counter{0};

} // namespace

// Only system-category codes are looked up in the Windows message table; others, such as the
// generic bad_file_descriptor from OutputFile, use their own message.
std::string os_error_text(const std::error_code& error) {
    if (error.category() != std::system_category()) {
        return error.message();
    }
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to memory it allocates, so the address of
    // `buffer` is passed, and LocalFree must release it. IGNORE_INSERTS leaves placeholders such
    // as %1 as they are, since no arguments are supplied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
        nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = narrow_utf8(buffer, static_cast<int>(length));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // System messages usually end in a line break, which would split a log line or a longer
    // sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "Windows error " + std::to_string(error.value());
    }
    return text;
}

// Writes a sibling file first and then renames it over the target, so a failed write leaves the
// old contents in place. Being in the same folder keeps the rename on one volume.
std::error_code replace_file_contents(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temporary = target;
    temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(temporary_counter.fetch_add(1));
    // CREATE_NEW fails if the name exists. That failure returns before the cleanup below, so a
    // file this call did not create is not deleted.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    std::error_code error =
        write_all(file, std::as_bytes(std::span(bytes.data(), bytes.size())), nullptr);
    // The data is flushed before the rename, so the target name does not come to stand for
    // contents still in the cache.
    if (!error && !FlushFileBuffers(file)) {
        error = last_error();
    }
    // The handle shares nothing, so it must be closed before the file can be renamed. An earlier
    // error is kept over a close error.
    if (!CloseHandle(file) && !error) {
        error = last_error();
    }
    // Another process may hold the old file open for a moment (a reader without delete
    // sharing, or a concurrent replace); a short retry rides that out.
    for (int attempt = 0; !error; ++attempt) {
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            break;
        }
        const DWORD code = GetLastError();
        const bool transient = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                               code == ERROR_LOCK_VIOLATION;
        // Attempts 0 to 20 make at most 21 tries with 20 sleeps of 5 ms between them, at least
        // about 100 ms in all. A lasting access denial uses up all of them before it is reported.
        if (!transient || attempt == 20) {
            error = std::error_code(static_cast<int>(code), std::system_category());
            break;
        }
        Sleep(5);
    }
    if (error) {
        DeleteFileW(temporary.c_str());
    }
    return error;
}

// Failing to start the search fails the call; failing midway keeps the entries found so far and
// adds the code to entry_errors. Callers that need a complete listing must check that list too.
std::expected<DirectoryListing, std::error_code>
list_directory(const std::filesystem::path& folder) {
    const std::filesystem::path pattern = folder / L"*";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    DirectoryListing listing;
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return listing; // an empty drive root has not even "." and ".."
        }
        return std::unexpected(std::error_code(static_cast<int>(code), std::system_category()));
    }
    for (;;) {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            EntryInfo info;
            // Links are tested first because a junction or directory link also carries the
            // directory attribute and would otherwise be listed as a directory.
            if (is_link(data)) {
                info.kind = EntryKind::link;
            } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                info.kind = EntryKind::directory;
            } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
                info.kind = EntryKind::other;
            } else {
                info.kind = EntryKind::file;
            }
            // The two halves are joined into one FILETIME count, 100 ns units since 1601 in UTC,
            // with no change of epoch.
            ULARGE_INTEGER time{};
            time.LowPart = data.ftLastWriteTime.dwLowDateTime;
            time.HighPart = data.ftLastWriteTime.dwHighDateTime;
            info.last_write = static_cast<std::int64_t>(time.QuadPart);
            listing.entries.push_back(ListedEntry{folder / name, info});
        }
        if (!FindNextFileW(find, &data)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES) {
                listing.entry_errors.emplace_back(static_cast<int>(code), std::system_category());
            }
            break;
        }
    }
    FindClose(find);
    return listing;
}

// Empties the folder but keeps the folder itself. The listing is complete and its search handle
// closed before the first deletion, so removals do not disturb the enumeration.
void remove_folder_contents(const std::filesystem::path& folder) noexcept {
    try {
        auto listing = list_directory(folder);
        if (!listing) {
            return;
        }
        for (const auto& entry : listing->entries) {
            // Attributes are read again because the entry may have changed since it was listed.
            const DWORD attributes = GetFileAttributesW(entry.path.c_str());
            const bool directory_like =
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            // Wider than is_link: a reparse point with any tag, or an entry without info, is
            // handled as a link and so not descended into.
            const bool link = !entry.info || entry.info->kind == EntryKind::link ||
                              (attributes != INVALID_FILE_ATTRIBUTES &&
                               (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
            if (link) {
                // A junction or link is removed as itself; what it points to is never touched.
                if (directory_like) {
                    RemoveDirectoryW(entry.path.c_str());
                } else {
                    DeleteFileW(entry.path.c_str());
                }
                continue;
            }
            // Windows refuses to delete a read-only file, so the attribute is cleared first.
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
                SetFileAttributesW(entry.path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            }
            if (entry.info->kind == EntryKind::directory) {
                remove_folder_contents(entry.path);
                // Removes only an empty directory, so anything left inside also keeps its parents.
                RemoveDirectoryW(entry.path.c_str());
            } else {
                DeleteFileW(entry.path.c_str());
            }
        }
    } catch (...) {
        // Emptying is best effort; a failure leaves what could not be removed.
    }
}

// Sharing read, write and delete lets others write, rename or delete the file while it is open
// here.
std::expected<SharedReadFile, std::error_code>
SharedReadFile::open(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error());
    }
    return SharedReadFile(from_handle(file));
}

void SharedReadFile::close() noexcept {
    if (handle_ != -1) {
        CloseHandle(as_handle(handle_));
        handle_ = -1;
    }
}

// May return fewer bytes than the buffer holds, so callers loop; 0 for a non-empty buffer means
// the end of the file.
std::expected<std::size_t, std::error_code> SharedReadFile::read(std::span<std::byte> buffer) {
    const DWORD chunk =
        buffer.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(buffer.size());
    DWORD count = 0;
    if (!ReadFile(as_handle(handle_), buffer.data(), chunk, &count, nullptr)) {
        return std::unexpected(last_error());
    }
    return static_cast<std::size_t>(count);
}

// Truncates an existing file. Others may read it while it is open, but not write or delete it.
std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error());
    }
    return OutputFile(from_handle(file));
}

std::error_code OutputFile::append(std::span<const std::byte> bytes) {
    if (handle_ == -1) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    // A positioned write through write_at also moves the file pointer of this synchronous handle,
    // so the end is sought before each append.
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(as_handle(handle_), zero, nullptr, FILE_END)) {
        return last_error();
    }
    return write_all(as_handle(handle_), bytes, nullptr);
}

std::error_code OutputFile::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (handle_ == -1) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    // For example, offset 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return write_all(as_handle(handle_), bytes, &at);
}

// Closing twice succeeds. The handle is forgotten even when CloseHandle fails, so it is not closed
// again.
std::error_code OutputFile::close() {
    if (handle_ == -1) {
        return {};
    }
    const BOOL closed = CloseHandle(as_handle(handle_));
    handle_ = -1;
    return closed ? std::error_code{} : last_error();
}

} // namespace quorvane::platform
