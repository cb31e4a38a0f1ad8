#pragma once
// Platform leaves for the file work of the settings file and the support archive: atomic
// replacement, listing without following links, emptying a folder without leaving it, reading a
// file that another process is still writing, and the system's text for an error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvane::platform {

// The system's own text for an error (on Windows the FormatMessage text), without a trailing
// line break.
std::string os_error_text(const std::error_code& error);

// Writes `bytes` to a new file beside `target` and then moves it over `target` in one step, so
// that readers see either the old or the new contents, never a mixture or a cut-off file. The
// temporary file is removed on failure.
std::error_code replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

enum class EntryKind : std::uint8_t { file, directory, link, other };

// An entry's own attributes: a symbolic link or junction is a link, never what it points to.
struct EntryInfo {
    EntryKind kind = EntryKind::other;
    std::int64_t last_write = 0; // comparable only with other values from this function
};

struct ListedEntry {
    std::filesystem::path path;
    std::expected<EntryInfo, std::error_code> info;
};

struct DirectoryListing {
    std::vector<ListedEntry> entries;          // in the system's listing order
    std::vector<std::error_code> entry_errors; // entries that could not be read at all
};

// Lists `folder` (not recursively); fails when the folder cannot be opened.
std::expected<DirectoryListing, std::error_code>
list_directory(const std::filesystem::path& folder);

// Removes everything inside `folder`: files, and folders with what they hold. A link or junction
// is removed as the link itself; what it points to is never entered. Failures are ignored.
void remove_folder_contents(const std::filesystem::path& folder) noexcept;

// A file opened for reading that lets other openers go on reading, writing, renaming and
// deleting it (the log file the logger is still appending to).
class SharedReadFile {
public:
    static std::expected<SharedReadFile, std::error_code> open(const std::filesystem::path& path);

    SharedReadFile(SharedReadFile&& other) noexcept;
    SharedReadFile& operator=(SharedReadFile&& other) noexcept;
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;
    ~SharedReadFile();

    // Bytes read into `buffer`; 0 at the end of the file.
    std::expected<std::size_t, std::error_code> read(std::span<std::byte> buffer);

private:
    explicit SharedReadFile(std::intptr_t handle) noexcept
        : handle_(handle) {}
    void close() noexcept;
    std::intptr_t handle_ = -1;
};

// A file created (or truncated) for writing, with positioned writes for patching headers.
class OutputFile {
public:
    static std::expected<OutputFile, std::error_code> create(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all of `bytes` at the end of what was written so far.
    std::error_code append(std::span<const std::byte> bytes);
    // Overwrites bytes already written, at `offset`; the end position is kept.
    std::error_code write_at(std::uint64_t offset, std::span<const std::byte> bytes);
    std::error_code close();

private:
    explicit OutputFile(std::intptr_t handle) noexcept
        : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

} // namespace quorvane::platform
