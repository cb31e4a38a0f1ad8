/*
 * Moves whole byte strings through the host's CLAP streams, which may give or take fewer bytes per
 * call than asked. Both functions loop until done and turn a missing callback, a negative result
 * or an impossible byte count into an error text. Bytes read before a failure are discarded.
 */
#include "vartel_clavo_device_adapter/plugin/host_stream.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace vartel::clavo_device_adapter {

std::expected<std::string, std::string> read_host_stream(const clap::clap_istream* stream) {
    if (stream == nullptr || stream->read == nullptr) {
        return std::unexpected(std::string("the host gave no readable stream"));
    }
    std::string bytes;
    std::array<char, 16 * 1024> chunk{};
    for (;;) {
        const std::int64_t got = stream->read(stream, chunk.data(), chunk.size());
        if (got == 0) {
            return bytes;
        }
        if (got < 0) {
            return std::unexpected(fmt::format("the host's stream failed to read ({})", got));
        }
        // Checked before the append, which would otherwise read past the end of the chunk.
        if (static_cast<std::uint64_t>(got) > chunk.size()) {
            return std::unexpected(fmt::format(
                "the host's stream reported {} bytes read into a buffer of {}", got, chunk.size()));
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

std::expected<void, std::string> write_host_stream(const clap::clap_ostream* stream,
                                                   std::string_view bytes) {
    if (stream == nullptr || stream->write == nullptr) {
        return std::unexpected(std::string("the host gave no writable stream"));
    }
    // An empty input succeeds without calling the host. With 10 bytes offered and 4 taken, the
    // next call offers the remaining 6.
    while (!bytes.empty()) {
        const std::int64_t put = stream->write(stream, bytes.data(), bytes.size());
        // Zero progress must end the loop, since the same bytes could otherwise be offered
        // forever.
        if (put == 0) {
            return std::unexpected(fmt::format(
                "failed to write whole buffer: the host's stream took none of the last {} bytes",
                bytes.size()));
        }
        if (put < 0) {
            return std::unexpected(fmt::format("the host's stream failed to write ({})", put));
        }
        if (static_cast<std::uint64_t>(put) > bytes.size()) {
            return std::unexpected(fmt::format(
                "the host's stream reported {} bytes written of {} offered", put, bytes.size()));
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

} // namespace vartel::clavo_device_adapter
