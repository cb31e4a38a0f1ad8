/*
 * Wraps zlib to deflate data in pieces and to compute a running CRC-32. Writing and finishing both
 * set the input and then let one shared loop drain zlib through a fixed chunk into the caller's
 * vector. Finishing resets the stream, so one encoder serves many entries in turn.
 */
#include "zip_writer_deflate.hpp"

#include <array>
#include <limits>

namespace quorvane::zip {

namespace {

constexpr int compression_level = 6;
constexpr int raw_deflate_window_bits = -15; // negative: no zlib header or trailer
constexpr int memory_level = 8;

} // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> data) noexcept {
    uLong value = crc;
    while (!data.empty()) {
        // zlib counts in uInt, which can be narrower than size_t, so 2.5 GiB goes in as pieces of
        // 1, 1 and 0.5 GiB.
        const std::size_t piece = std::min<std::size_t>(data.size(), 1u << 30);
        value =
            ::crc32(value, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(piece));
        data = data.subspan(piece);
    }
    return static_cast<std::uint32_t>(value);
}

DeflateEncoder::DeflateEncoder() {
    ready_ = deflateInit2(&stream_, compression_level, Z_DEFLATED, raw_deflate_window_bits,
                          memory_level, Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflateEncoder::~DeflateEncoder() {
    if (ready_) {
        deflateEnd(&stream_);
    }
}

bool DeflateEncoder::run(int flush, std::vector<std::byte>& out) {
    std::array<std::byte, 16384> chunk;
    for (;;) {
        stream_.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream_.avail_out = static_cast<uInt>(chunk.size());
        const int result = deflate(&stream_, flush);
        // Z_BUF_ERROR is not a failure here: it only means that a call had nothing left to do, as
        // when the previous output filled the chunk exactly.
        if (result == Z_STREAM_ERROR) {
            return false;
        }
        // Only the filled part is kept: 40000 pending bytes arrive as 16384, 16384 and 7232.
        out.insert(out.end(), chunk.begin(), chunk.end() - stream_.avail_out);
        if (flush == Z_FINISH) {
            if (result == Z_STREAM_END) {
                return true;
            }
        } else if (stream_.avail_out != 0) {
            return true; // all input taken and no output pending
        }
    }
}

bool DeflateEncoder::write(std::span<const std::byte> data, std::vector<std::byte>& out) {
    if (!ready_) {
        return false;
    }
    while (!data.empty()) {
        const std::size_t piece = std::min<std::size_t>(data.size(), 1u << 30);
        // zlib's pointer is not const by default, but deflate only reads the input.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
        stream_.avail_in = static_cast<uInt>(piece);
        if (!run(Z_NO_FLUSH, out)) {
            return false;
        }
        data = data.subspan(piece);
    }
    return true;
}

bool DeflateEncoder::finish(std::vector<std::byte>& out) {
    if (!ready_) {
        return false;
    }
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    const bool finished = run(Z_FINISH, out);
    // Keeps the allocated memory and settings, and runs even after a failure so that the next
    // stream starts afresh.
    deflateReset(&stream_);
    return finished;
}

} // namespace quorvane::zip
