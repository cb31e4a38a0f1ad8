#pragma once
// A read-only ZIP archive over bytes in memory, with random access to its entries. Nothing is
// copied: the archive is program data that outlives the reader. Entries may be stored or
// deflated; encrypted entries, multi-disk and ZIP64 archives are refused.
//
// Not thread-safe: one reader per user (the archive protocol keeps it behind a lock).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa {

struct ZipError {
    enum class Kind : std::uint8_t {
        Invalid,     // the bytes are not a well-formed archive (or entry)
        Unsupported, // a feature this reader does not read
        NotFound,    // no entry with that index
    };
    Kind kind = Kind::Invalid;
    std::string message;
};

struct ZipEntryInfo {
    std::string name; // exactly as the central directory holds it
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_header_offset = 0;
};

// The located data of one entry, ready to be read.
struct ZipEntry {
    const ZipEntryInfo* info = nullptr;
    std::span<const std::uint8_t> data; // the stored or deflated bytes
};

class ZipArchive {
public:
    // Reads the central directory.
    static std::expected<ZipArchive, ZipError> open(std::span<const std::uint8_t> bytes);

    // Entries in central-directory order.
    [[nodiscard]] const std::vector<ZipEntryInfo>& entries() const noexcept { return entries_; }

    // Checks the entry's local header and locates its data.
    [[nodiscard]] std::expected<ZipEntry, ZipError> entry(std::size_t index) const;

    // The whole entry, inflated and checked against its CRC, appended to `out` (reserved at
    // the uncompressed size first).
    static std::expected<void, ZipError> read(const ZipEntry& entry,
                                              std::vector<std::uint8_t>& out);

private:
    explicit ZipArchive(std::span<const std::uint8_t> bytes) noexcept
        : bytes_(bytes) {}

    std::span<const std::uint8_t> bytes_;
    std::vector<ZipEntryInfo> entries_;
};

} // namespace vexa
