/*
 * Writes a ZIP archive to a file as a stream, one deflated entry after another. Starting an entry
 * ends the one before it and appends a local header with zeros for the CRC and sizes; written data
 * passes through the encoder into a buffer that is appended to the file as it fills. Ending an
 * entry patches the real values into its header and keeps its record in memory. Closing writes
 * those records as the central directory. All methods share one State, whose offset must match the
 * file's length, because headers and directory are located by it.
 */
#include "quorvane_core_device/zip_writer.hpp"

#include "platform/local_files.hpp"
#include "zip_writer_deflate.hpp"

#include <optional>
#include <vector>

namespace quorvane {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::uint16_t version_needed = 20; // deflate
constexpr std::uint16_t version_made_by = 20;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t flag_utf8_name = 1u << 11;
constexpr std::uint16_t dos_time = 0;
constexpr std::uint16_t dos_date = 0x0021; // 1980-01-01
// Sizes and offsets are stored in 32-bit fields and the entry count in a 16-bit one; these limits
// keep the narrowing casts below lossless.
constexpr std::uint64_t size_limit = 0xFFFFFFFFull;
constexpr std::size_t entry_limit = 0xFFFF;
constexpr std::size_t local_header_size = 30;
// The CRC follows the signature (4 bytes) and five 16-bit fields: 4 + 5 * 2 = 14. The compressed
// size and the size come right after it.
constexpr std::size_t crc_field_offset = 14;

void put16(std::vector<std::byte>& out, std::uint16_t value) {
    out.push_back(static_cast<std::byte>(value & 0xFFu));
    out.push_back(static_cast<std::byte>(value >> 8));
}

void put32(std::vector<std::byte>& out, std::uint32_t value) {
    // ZIP is little-endian, lowest byte first: 0x04034b50 goes out as 50 4b 03 04.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::byte>((value >> shift) & 0xFFu));
    }
}

void put_text(std::vector<std::byte>& out, std::string_view text) {
    for (const char c : text) {
        out.push_back(static_cast<std::byte>(c));
    }
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

ZipError io_error(std::string_view what, const std::error_code& error) {
    return ZipError{std::string(what) + ": " + platform::os_error_text(error)};
}

// What the central directory needs to know about an entry. `crc` and `size` cover the uncompressed
// data, `compressed_size` the deflated bytes; `header_offset` is where the local header starts.
struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0;
};

} // namespace

struct ZipWriter::State {
    explicit State(platform::OutputFile output)
        : file(std::move(output)) {}

    platform::OutputFile file;
    std::uint64_t offset = 0;
    std::vector<Entry> entries;
    // Set only between a successful start_entry and the end of that entry; its presence is what
    // lets write() accept data.
    std::optional<Entry> current;
    zip::DeflateEncoder encoder;
    std::vector<std::byte> buffer;
    // Never cleared once set: after one failure, ending any later entry reports an error too.
    bool failed = false;
    bool closed = false;

    std::expected<void, ZipError> append(const std::vector<std::byte>& bytes) {
        if (offset + bytes.size() > size_limit) {
            failed = true;
            return std::unexpected(ZipError{"archive would pass the 4 GiB limit of ZIP"});
        }
        if (const auto error = file.append(bytes)) {
            failed = true;
            return std::unexpected(io_error("write failed", error));
        }
        // Moves only after a successful append, since later headers take their position from it.
        offset += bytes.size();
        return {};
    }

    std::expected<void, ZipError> flush_buffer() {
        if (buffer.empty()) {
            return {};
        }
        auto written = append(buffer);
        if (current) {
            current->compressed_size += buffer.size();
        }
        buffer.clear();
        return written;
    }

    std::expected<void, ZipError> end_entry() {
        if (!current) {
            return {};
        }
        Entry entry = std::move(*current);
        // Cleared before anything can fail, so the same entry is never ended twice.
        current.reset();
        // Brings out what zlib still holds and resets the encoder, so this has to come before the
        // last append and before the next entry's data.
        if (!encoder.finish(buffer)) {
            failed = true;
        }
        if (offset + buffer.size() <= size_limit) {
            const auto flushed = append(buffer);
            if (flushed) {
                entry.compressed_size += buffer.size();
            }
        } else {
            failed = true;
        }
        buffer.clear();
        // The sizes and CRC go into the local header once known; the file is seekable.
        std::vector<std::byte> fields;
        put32(fields, entry.crc);
        put32(fields, static_cast<std::uint32_t>(entry.compressed_size));
        put32(fields, static_cast<std::uint32_t>(entry.size));
        // Overwrites 12 bytes inside the local header without moving `offset`: for an entry whose
        // header starts at 100, bytes 114 to 125.
        const auto error = file.write_at(entry.header_offset + crc_field_offset, fields);
        entries.push_back(std::move(entry));
        if (error) {
            failed = true;
            return std::unexpected(io_error("write failed", error));
        }
        if (failed) {
            return std::unexpected(ZipError{"entry could not be completed"});
        }
        return {};
    }

    std::expected<void, ZipError> write_directory() {
        std::vector<std::byte> directory;
        for (const Entry& entry : entries) {
            put32(directory, central_header_signature);
            put16(directory, version_made_by);
            put16(directory, version_needed);
            put16(directory, entry.flags);
            put16(directory, method_deflate);
            put16(directory, dos_time);
            put16(directory, dos_date);
            put32(directory, entry.crc);
            put32(directory, static_cast<std::uint32_t>(entry.compressed_size));
            put32(directory, static_cast<std::uint32_t>(entry.size));
            put16(directory, static_cast<std::uint16_t>(entry.name.size()));
            put16(directory, 0); // extra field
            put16(directory, 0); // comment
            put16(directory, 0); // disk
            put16(directory, 0); // internal attributes
            put32(directory, 0); // external attributes
            put32(directory, static_cast<std::uint32_t>(entry.header_offset));
            put_text(directory, entry.name);
        }
        // Both values are taken before the end record joins the same buffer: the directory starts
        // at the current end of the file, and its size must not include that record.
        const std::uint64_t directory_offset = offset;
        const std::uint64_t directory_size = directory.size();
        put32(directory, end_of_directory_signature);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, static_cast<std::uint16_t>(entries.size()));
        put16(directory, static_cast<std::uint16_t>(entries.size()));
        put32(directory, static_cast<std::uint32_t>(directory_size));
        put32(directory, static_cast<std::uint32_t>(directory_offset));
        put16(directory, 0);
        return append(directory);
    }

    std::expected<void, ZipError> close_archive() {
        if (closed) {
            return {};
        }
        // Set first, so that the destructor does nothing after an explicit finish().
        closed = true;
        auto ended = end_entry();
        auto directory = write_directory();
        // The file is closed even if an earlier step failed. The checks below then report the
        // first error in the order of the steps.
        const auto close_error = file.close();
        if (!ended) {
            return ended;
        }
        if (!directory) {
            return directory;
        }
        if (close_error) {
            return std::unexpected(io_error("close failed", close_error));
        }
        return {};
    }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}
// Defaulted here rather than in the class, because unique_ptr needs the complete State to destroy
// it.
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

ZipWriter::~ZipWriter() {
    // A moved-from writer has no state and nothing to close. Errors are lost here, so a caller
    // that needs to know the outcome calls finish().
    if (state_) {
        try {
            (void)state_->close_archive();
        } catch (...) {
            // A destructor must not throw; the archive stays as far as it got.
        }
    }
}

std::expected<ZipWriter, ZipError> ZipWriter::create(const std::filesystem::path& path) {
    auto file = platform::OutputFile::create(path);
    if (!file) {
        return std::unexpected(io_error("cannot create the archive", file.error()));
    }
    // State lives on the heap so that moving a ZipWriter leaves the encoder's z_stream where it
    // is; zlib's internal state points back to it.
    auto state = std::make_unique<State>(std::move(*file));
    if (!state->encoder.ready()) {
        return std::unexpected(ZipError{"cannot set up compression"});
    }
    return ZipWriter(std::move(state));
}

std::expected<void, ZipError> ZipWriter::start_entry(std::string_view name) {
    if (!state_ || state_->closed) {
        return std::unexpected(ZipError{"archive already finished"});
    }
    // Runs before the checks on the new entry, so even a refused name ends the previous entry.
    if (auto ended = state_->end_entry(); !ended) {
        return ended;
    }
    // The entry just ended is already counted: with 65535 stored, a further one is refused.
    if (state_->entries.size() >= entry_limit) {
        return std::unexpected(ZipError{"too many entries for ZIP"});
    }
    if (name.empty() || name.size() > 0xFFFF) {
        return std::unexpected(ZipError{"invalid entry name"});
    }
    Entry entry;
    entry.name = std::string(name);
    entry.flags = is_ascii(name) ? 0 : flag_utf8_name;
    // Taken before the header is appended, so it points at the signature.
    entry.header_offset = state_->offset;

    std::vector<std::byte> header;
    header.reserve(local_header_size + name.size());
    put32(header, local_header_signature);
    put16(header, version_needed);
    put16(header, entry.flags);
    put16(header, method_deflate);
    put16(header, dos_time);
    put16(header, dos_date);
    put32(header, 0); // CRC, patched when the entry ends
    put32(header, 0); // compressed size, patched
    put32(header, 0); // size, patched
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    put_text(header, name);
    if (auto written = state_->append(header); !written) {
        return written;
    }
    // Set only once the header is written; if that fails, write() finds no entry and refuses data.
    state_->current = std::move(entry);
    return {};
}

std::expected<void, ZipError> ZipWriter::write(std::span<const std::byte> data) {
    if (!state_ || state_->closed || !state_->current) {
        return std::unexpected(ZipError{"no entry started"});
    }
    Entry& entry = *state_->current;
    // Refused before anything is counted or compressed, so the entry stays usable and smaller
    // pieces may still follow.
    if (entry.size + data.size() > size_limit) {
        return std::unexpected(ZipError{"entry would pass the 4 GiB limit of ZIP"});
    }
    // Runs over the uncompressed bytes and continues from the previous call, so the way data is
    // split between calls does not change the result.
    entry.crc = zip::crc32_update(entry.crc, data);
    entry.size += data.size();
    if (!state_->encoder.write(data, state_->buffer)) {
        state_->failed = true;
        return std::unexpected(ZipError{"compression failed"});
    }
    // Collects output so that small writes do not each reach the file; what remains below 64 KiB
    // goes out when the entry ends.
    if (state_->buffer.size() >= 64 * 1024) {
        return state_->flush_buffer();
    }
    return {};
}

std::expected<void, ZipError> ZipWriter::finish() {
    if (!state_) {
        return std::unexpected(ZipError{"archive already finished"});
    }
    return state_->close_archive();
}

} // namespace quorvane
