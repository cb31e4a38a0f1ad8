/*
 * Parses a ZIP archive in memory and extracts single entries. open() finds the end record from the
 * back, checks the central directory's range and copies each record's fields into entries_.
 * entry() then validates one entry and finds its data through the local header, and read() copies
 * or inflates that data and checks its CRC. Problems with a single entry surface only in the last
 * two steps, so the remaining entries stay readable. Offsets are range-checked before the bytes
 * behind them are read.
 */
#include "vexa_archive/zip_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vexa {
namespace {

constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::uint32_t directory_entry_signature = 0x02014b50;
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t end_of_directory_size = 22;
constexpr std::size_t directory_entry_size = 46;
constexpr std::size_t local_header_size = 30;
// The comment's length is a 16-bit field, which bounds how far back the end record can start.
constexpr std::size_t max_comment = 0xFFFF;

std::unexpected<ZipError> invalid(std::string message) {
    return std::unexpected(ZipError{ZipError::Kind::Invalid, std::move(message)});
}
std::unexpected<ZipError> unsupported(std::string message) {
    return std::unexpected(ZipError{ZipError::Kind::Unsupported, std::move(message)});
}

// Little-endian fields; the caller has checked the range.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Bytes are widened before shifting, since a byte promoted to int would reach the sign bit when
// shifted by 24.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Compares by subtraction because at + length could wrap around; testing at first keeps the
// subtraction from wrapping too. With 100 bytes and at = 90, a length of 10 fits and 11 does not.
bool fits(std::span<const std::uint8_t> b, std::size_t at, std::size_t length) {
    return at <= b.size() && length <= b.size() - at;
}

} // namespace

std::expected<ZipArchive, ZipError> ZipArchive::open(std::span<const std::uint8_t> bytes) {
    // Also keeps the subtraction for last from wrapping below zero.
    if (bytes.size() < end_of_directory_size) {
        return invalid("could not find the end of the central directory");
    }
    // The end record is the last thing in the file, followed only by its comment.
    std::size_t end = std::string::npos;
    const std::size_t last = bytes.size() - end_of_directory_size;
    const std::size_t first = last > max_comment ? last - max_comment : 0;
    // Visits last down to first, both included: the condition compares before it decrements, so
    // the loop can reach 0 with an unsigned index.
    for (std::size_t at = last + 1; at-- > first;) {
        // The signature may also occur inside the comment, so the record's own comment length must
        // lead exactly to the end of the bytes. In a file of 132 bytes, a record at 100 needs a
        // comment length of 10.
        if (u32(bytes, at) == end_of_directory_signature &&
            at + end_of_directory_size + u16(bytes, at + 20) == bytes.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        return invalid("could not find the end of the central directory");
    }
    const std::uint16_t disk = u16(bytes, end + 4);
    const std::uint16_t directory_disk = u16(bytes, end + 6);
    const std::uint16_t entries_here = u16(bytes, end + 8);
    const std::uint16_t entry_count = u16(bytes, end + 10);
    const std::uint32_t directory_size = u32(bytes, end + 12);
    const std::uint32_t directory_offset = u32(bytes, end + 16);
    // Tested before the ranges, so that these marker values are reported as unsupported and not as
    // a directory outside the archive.
    if (entry_count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        return unsupported("ZIP64 archives are not supported");
    }
    if (disk != 0 || directory_disk != 0 || entries_here != entry_count) {
        return unsupported("multi-disk archives are not supported");
    }
    // The directory must also end at or before the end record, not merely inside the file.
    if (!fits(bytes, directory_offset, directory_size) ||
        directory_offset + std::size_t{directory_size} > end) {
        return invalid("the central directory lies outside the archive");
    }

    ZipArchive archive(bytes);
    archive.entries_.reserve(entry_count);
    std::size_t at = directory_offset;
    const std::size_t directory_end = directory_offset + std::size_t{directory_size};
    for (std::size_t i = 0; i < entry_count; ++i) {
        // The fixed 46 bytes are checked before their fields are read, and the full record, with
        // its variable parts, before the name is copied. Both must stay within the directory, not
        // just the file.
        if (!fits(bytes, at, directory_entry_size) || at + directory_entry_size > directory_end ||
            u32(bytes, at) != directory_entry_signature) {
            return invalid("invalid central directory entry");
        }
        const std::size_t name_length = u16(bytes, at + 28);
        const std::size_t extra_length = u16(bytes, at + 30);
        const std::size_t comment_length = u16(bytes, at + 32);
        const std::size_t record =
            directory_entry_size + name_length + extra_length + comment_length;
        if (at + record > directory_end) {
            return invalid("invalid central directory entry");
        }
        ZipEntryInfo info;
        info.flags = u16(bytes, at + 8);
        info.method = u16(bytes, at + 10);
        info.crc32 = u32(bytes, at + 16);
        info.compressed_size = u32(bytes, at + 20);
        info.uncompressed_size = u32(bytes, at + 24);
        info.local_header_offset = u32(bytes, at + 42);
        const auto* name = reinterpret_cast<const char*>(bytes.data() + at + directory_entry_size);
        // The name has no terminating zero in the archive, so its length comes from the record.
        info.name.assign(name, name_length);
        archive.entries_.push_back(std::move(info));
        at += record;
    }
    return archive;
}

std::expected<ZipEntry, ZipError> ZipArchive::entry(std::size_t index) const {
    if (index >= entries_.size()) {
        return std::unexpected(ZipError{ZipError::Kind::NotFound, "specified file not found"});
    }
    const ZipEntryInfo& info = entries_[index];
    if ((info.flags & 0x1) != 0) {
        return unsupported("encrypted entries are not supported");
    }
    if (info.method != 0 && info.method != 8) {
        return unsupported("compression method " + std::to_string(info.method) +
                           " is not supported");
    }
    if (info.compressed_size == 0xFFFFFFFF || info.uncompressed_size == 0xFFFFFFFF ||
        info.local_header_offset == 0xFFFFFFFF) {
        return unsupported("ZIP64 entries are not supported");
    }
    const std::size_t at = info.local_header_offset;
    if (!fits(bytes_, at, local_header_size) || u32(bytes_, at) != local_header_signature) {
        return invalid("invalid local file header");
    }
    // The name and extra lengths are read from the local header because they may differ from those
    // in the central directory. A header at 0 with a 10-byte name and no extra field puts the data
    // at 40.
    const std::size_t data_start =
        at + local_header_size + u16(bytes_, at + 26) + u16(bytes_, at + 28);
    if (!fits(bytes_, data_start, info.compressed_size)) {
        return invalid("entry data lies outside the archive");
    }
    // The result points into entries_ and the archive's bytes, so it must not be used after either
    // is gone.
    return ZipEntry{&info, bytes_.subspan(data_start, info.compressed_size)};
}

std::expected<void, ZipError> ZipArchive::read(const ZipEntry& entry,
                                               std::vector<std::uint8_t>& out) {
    const ZipEntryInfo& info = *entry.info;
    const std::size_t start = out.size();
    out.reserve(start + info.uncompressed_size);
    if (info.method == 0) {
        if (info.compressed_size != info.uncompressed_size) {
            return invalid("stored entry with differing sizes");
        }
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    } else {
        z_stream stream{};
        // Negative window bits tell zlib to expect raw deflate data, which is how ZIP stores it,
        // without a zlib header or checksum.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return invalid("could not start inflating");
        }
        out.resize(start + info.uncompressed_size);
        // One spare byte: zlib makes no progress without output space, even for an empty
        // entry, and a stream that would write more than its size is caught by the count.
        out.push_back(0);
        stream.next_in = const_cast<Bytef*>(entry.data.data());
        stream.avail_in = static_cast<uInt>(entry.data.size());
        stream.next_out = out.data() + start;
        // The addition cannot wrap for an entry from entry(), which refuses a size of 0xFFFFFFFF.
        stream.avail_out = static_cast<uInt>(info.uncompressed_size) + 1;
        const int status = inflate(&stream, Z_FINISH);
        // Both conditions are needed: for a size of 10 there are 11 bytes of room, so an 11-byte
        // stream could end normally and only the count gives it away.
        const bool complete = status == Z_STREAM_END && stream.total_out == info.uncompressed_size;
        // Releases zlib's state before the result is judged, so success and failure both free it;
        // total_out has been read by then.
        inflateEnd(&stream);
        out.pop_back();
        if (!complete) {
            out.resize(start);
            return invalid("corrupt deflate stream");
        }
    }
    // Covers only the bytes added by this call, as out may have held data before.
    const auto written = std::span(out).subspan(start);
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), written.data(), static_cast<uInt>(written.size())));
    if (crc != info.crc32) {
        // Takes back the appended bytes, leaving the caller's earlier contents as they were.
        out.resize(start);
        return invalid("CRC mismatch");
    }
    return {};
}

} // namespace vexa
