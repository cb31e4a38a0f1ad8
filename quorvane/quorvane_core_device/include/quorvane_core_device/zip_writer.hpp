#pragma once
// A small ZIP archive writer: file entries compressed with deflate, written one after another and
// streamed (an entry's data is never held whole). Every entry carries the DOS time 1980-01-01
// 00:00:00; names are UTF-8 and marked so when they are not plain ASCII. There is no ZIP64: an
// entry or an archive that would pass 4 GiB, or more than 65535 entries, is refused with an error
// instead of being written wrong.
//
// When the writer is dropped before `finish`, it completes the archive with the entries written
// so far, so that a failed copy still leaves a readable archive behind.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quorvane {

struct ZipError {
    std::string message;
};

class ZipWriter {
public:
    // [pool-thread] Creates the archive file, replacing an existing one.
    static std::expected<ZipWriter, ZipError> create(const std::filesystem::path& path);

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // Ends the current entry (if any) and starts a new one named `name` (a relative name with
    // "/" between folders).
    std::expected<void, ZipError> start_entry(std::string_view name);
    // Appends to the current entry.
    std::expected<void, ZipError> write(std::span<const std::byte> data);
    // Ends the current entry, writes the central directory and closes the file.
    std::expected<void, ZipError> finish();

private:
    struct State;
    explicit ZipWriter(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

} // namespace quorvane
