#pragma once
// The compression behind the ZIP writer: a raw deflate stream (no zlib header) at level 6, fed
// in pieces, and the CRC-32 that ZIP stores for each entry.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

namespace quorvane::zip {

// CRC-32 as ZIP uses it; continue with the previous value (start with 0).
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> data) noexcept;

class DeflateEncoder {
public:
    DeflateEncoder();
    DeflateEncoder(const DeflateEncoder&) = delete;
    DeflateEncoder& operator=(const DeflateEncoder&) = delete;
    ~DeflateEncoder();

    // False when zlib could not set up its state (out of memory).
    [[nodiscard]] bool ready() const noexcept { return ready_; }

    // Compresses `data`; finished output is appended to `out` (zlib keeps some buffered).
    bool write(std::span<const std::byte> data, std::vector<std::byte>& out);
    // Ends the stream; the encoder is then ready for a new stream.
    bool finish(std::vector<std::byte>& out);

private:
    bool run(int flush, std::vector<std::byte>& out);
    z_stream stream_{};
    bool ready_ = false;
};

} // namespace quorvane::zip
