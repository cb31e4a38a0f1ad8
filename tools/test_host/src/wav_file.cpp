// RIFF/WAVE reading and writing.
#include "test_host/wav_file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>

namespace quorvane::test_host {
namespace {

// Converts between RIFF/WAVE bytes and per-channel float samples, in memory and on disk. Reading
// walks the chunk list, keeps the format fields and a view of the sample data, and decodes only
// once both are found and the format is supported. Writing checks the audio, lays out a fixed
// 44-byte header and interleaves the encoded samples. The file functions wrap these two with
// stream handling, and failures come back as a message in the std::expected, not as an exception
// of this code.
constexpr std::uint16_t k_format_pcm = 1;
constexpr std::uint16_t k_format_float = 3;
constexpr std::uint16_t k_format_extensible = 0xFFFE;

// Builds the value by shifts, so the host's byte order does not matter. There is no bounds check:
// the caller must know that at + 1 lies inside the span.
std::uint16_t read_u16(std::span<const std::byte> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                      (std::to_integer<unsigned>(bytes[at + 1]) << 8));
}

std::uint32_t read_u32(std::span<const std::byte> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read_u16(bytes, at)) |
           (static_cast<std::uint32_t>(read_u16(bytes, at + 2)) << 16);
}

// The array of five is four characters plus the terminator, which is not compared. Short tags need
// their trailing space, as in "fmt ".
bool tag_is(std::span<const std::byte> bytes, std::size_t at, const char (&tag)[5]) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

void put_u16(std::vector<std::byte>& out, std::uint16_t value) {
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>(value >> 8));
}

void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void put_tag(std::vector<std::byte>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::byte>(tag[i]));
    }
}

// The fmt fields that decoding needs, in host byte order. After parse_format_chunk, tag is the
// plain format tag even when the file used the extensible form.
struct FormatChunk {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

std::expected<WavSampleFormat, std::string> sample_format_of(const FormatChunk& fmt) {
    if (fmt.tag == k_format_pcm && fmt.bits == 16) {
        return WavSampleFormat::pcm16;
    }
    if (fmt.tag == k_format_pcm && fmt.bits == 24) {
        return WavSampleFormat::pcm24;
    }
    if (fmt.tag == k_format_float && fmt.bits == 32) {
        return WavSampleFormat::float32;
    }
    return std::unexpected("unsupported WAVE sample format (format tag " + std::to_string(fmt.tag) +
                           ", " + std::to_string(fmt.bits) +
                           " bits); 16- or 24-bit PCM or 32-bit float is needed");
}

std::expected<FormatChunk, std::string> parse_format_chunk(std::span<const std::byte> body) {
    if (body.size() < 16) {
        return std::unexpected("WAVE fmt chunk is too short");
    }
    // Offsets are fixed by the fmt layout; the byte rate at offset 8 is skipped, since nothing
    // here depends on it.
    FormatChunk fmt;
    fmt.tag = read_u16(body, 0);
    fmt.channels = read_u16(body, 2);
    fmt.sample_rate = read_u32(body, 4);
    fmt.block_align = read_u16(body, 12);
    fmt.bits = read_u16(body, 14);
    if (fmt.tag == k_format_extensible) {
        // cbSize(2) validBits(2) channelMask(4) then the sub-format GUID, whose first two
        // bytes carry the plain format tag.
        if (body.size() < 40) {
            return std::unexpected("WAVE extensible fmt chunk is too short");
        }
        // Only the tag is replaced. The bits value stays the one from offset 14, the size a sample
        // takes up in the data, and the valid-bits field is not looked at.
        fmt.tag = read_u16(body, 24);
    }
    if (fmt.channels == 0) {
        return std::unexpected("WAVE file has no channels");
    }
    if (fmt.sample_rate == 0) {
        return std::unexpected("WAVE file has a sample rate of 0");
    }
    // Decoding steps by block_align per frame and by the sample size per channel, so the two must
    // agree or samples would be read from the wrong place. Stereo 16-bit needs 2 * (16 / 8) = 4.
    if (fmt.block_align != fmt.channels * (fmt.bits / 8)) {
        return std::unexpected("WAVE fmt chunk has an inconsistent block alignment");
    }
    return fmt;
}

float decode_sample(std::span<const std::byte> bytes, std::size_t at, WavSampleFormat format) {
    switch (format) {
    case WavSampleFormat::pcm16:
        // The cast to a signed type restores the sign: bytes 00 80 give 0x8000, then -32768, then
        // -1.0. The largest value, 32767, gives just under 1.0.
        return static_cast<float>(static_cast<std::int16_t>(read_u16(bytes, at))) / 32768.0f;
    case WavSampleFormat::pcm24: {
        std::uint32_t raw =
            read_u16(bytes, at) |
            (static_cast<std::uint32_t>(std::to_integer<unsigned>(bytes[at + 2])) << 16);
        // Moving the sample to the top of the word puts its sign bit in bit 31, and the signed
        // shift back copies it down: FF FF FF becomes 0x00FFFFFF, then 0xFFFFFF00, then -1.
        std::int32_t value = static_cast<std::int32_t>(raw << 8) >> 8; // sign-extend 24 bits
        return static_cast<float>(value) / 8388608.0f;
    }
    case WavSampleFormat::float32:
        return std::bit_cast<float>(read_u32(bytes, at));
    }
    return 0.0f;
}

// The inverse of decoding: scale by 2^(bits-1), round, and clamp to the integer range, so
// that a decoded file encodes back to the same integers.
std::int32_t quantise(float sample, double full_scale) {
    // NaN becomes silence, because it would pass through the clamp and converting it to an integer
    // is undefined. Infinities survive to the clamp and end at the limits. For 16 bits, 1.0 scales
    // to 32768 and is clamped to 32767, while -1.0 gives -32768 exactly.
    const double x = std::isnan(sample) ? 0.0 : static_cast<double>(sample) * full_scale;
    return static_cast<std::int32_t>(std::clamp(std::round(x), -full_scale, full_scale - 1.0));
}

void encode_sample(std::vector<std::byte>& out, float sample, WavSampleFormat format) {
    switch (format) {
    case WavSampleFormat::pcm16:
        // The conversion to unsigned keeps the low 16 bits, which is the two's complement form the
        // file needs: -1 is stored as FF FF.
        put_u16(out, static_cast<std::uint16_t>(quantise(sample, 32768.0)));
        return;
    case WavSampleFormat::pcm24: {
        auto value = static_cast<std::uint32_t>(quantise(sample, 8388608.0));
        out.push_back(static_cast<std::byte>(value & 0xFF));
        out.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
        out.push_back(static_cast<std::byte>((value >> 16) & 0xFF));
        return;
    }
    case WavSampleFormat::float32:
        // Floats are stored bit for bit, so values beyond -1 to 1 and NaN are kept, unlike in the
        // PCM formats.
        put_u32(out, std::bit_cast<std::uint32_t>(sample));
        return;
    }
}

std::uint16_t bytes_per_sample(WavSampleFormat format) {
    switch (format) {
    case WavSampleFormat::pcm16:
        return 2;
    case WavSampleFormat::pcm24:
        return 3;
    case WavSampleFormat::float32:
        return 4;
    }
    return 4;
}

} // namespace

// Collects the chunks first and decodes afterwards, so fmt and data may come in either order and
// unknown chunks are passed over. The size in the RIFF header is not consulted; the length of the
// span sets the end.
std::expected<WavRead, std::string> parse_wav(std::span<const std::byte> bytes) {
    if (bytes.size() < 12 || !tag_is(bytes, 0, "RIFF") || !tag_is(bytes, 8, "WAVE")) {
        return std::unexpected("not a RIFF/WAVE file");
    }
    std::optional<FormatChunk> fmt;
    // A view into the caller's bytes, not a copy. The optional tells a missing data chunk, which
    // is an error, from an empty one, which gives zero frames.
    std::optional<std::span<const std::byte>> data;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = read_u32(bytes, at + 4);
        const std::size_t body_start = at + 8;
        // A data chunk cut short (a recording that stopped) is read as far as it goes.
        const std::size_t available = bytes.size() - body_start;
        const bool is_data = tag_is(bytes, at, "data");
        if (size > available && !is_data) {
            return std::unexpected("WAVE chunk extends beyond the end of the file");
        }
        auto body = bytes.subspan(body_start, std::min<std::size_t>(size, available));
        if (tag_is(bytes, at, "fmt ")) {
            auto parsed = parse_format_chunk(body);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            // With repeated chunks the last fmt wins, but the first data chunk is kept.
            fmt = *parsed;
        } else if (is_data && !data) {
            data = body;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte that the size
        // does not count. A 5-byte chunk at 36 has its body at 44 and the next chunk at 50. After
        // a data chunk cut short this lands past the end and stops the loop.
        at = body_start + static_cast<std::size_t>(size) + (size & 1U);
    }
    if (!fmt) {
        return std::unexpected("WAVE file has no fmt chunk");
    }
    if (!data) {
        return std::unexpected("WAVE file has no data chunk");
    }
    // Must come before the division by block_align: a bits value below 8 passes the alignment
    // check with a block_align of 0, and is refused here.
    auto format = sample_format_of(*fmt);
    if (!format) {
        return std::unexpected(format.error());
    }
    // Rounds down, so an incomplete last frame is dropped: 10 bytes at 4 per frame give 2 frames.
    const std::size_t frames = data->size() / fmt->block_align;
    WavRead result;
    result.format = *format;
    result.audio.sample_rate = fmt->sample_rate;
    result.audio.channels.assign(fmt->channels, std::vector<float>(frames));
    const std::size_t sample_bytes = bytes_per_sample(*format);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t channel = 0; channel < fmt->channels; ++channel) {
            const std::size_t offset = frame * fmt->block_align + channel * sample_bytes;
            result.audio.channels[channel][frame] = decode_sample(*data, offset, *format);
        }
    }
    return result;
}

std::expected<std::vector<std::byte>, std::string> encode_wav(const WavAudio& audio,
                                                              WavSampleFormat format) {
    const std::size_t channels = audio.channel_count();
    if (channels == 0) {
        return std::unexpected("cannot write a WAVE file without channels");
    }
    if (channels > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected("too many channels for a WAVE file");
    }
    const std::size_t frames = audio.frame_count();
    // The interleaving loop indexes each channel up to the common frame count, so a shorter one
    // would be read past its end.
    for (const auto& channel : audio.channels) {
        if (channel.size() != frames) {
            return std::unexpected("channels of unequal length");
        }
    }
    const std::uint16_t sample_bytes = bytes_per_sample(format);
    const std::uint64_t data_size = static_cast<std::uint64_t>(frames) * channels * sample_bytes;
    // The 36 is what the RIFF size counts besides the samples: "WAVE" (4), the fmt chunk (24) and
    // the data header (8). The extra 1 leaves room for the pad byte in the 32-bit field.
    if (data_size + 36 > std::numeric_limits<std::uint32_t>::max() - 1) {
        return std::unexpected("audio too long for a WAVE file");
    }
    const auto block_align = static_cast<std::uint16_t>(channels * sample_bytes);
    std::vector<std::byte> out;
    out.reserve(static_cast<std::size_t>(data_size) + 46);
    put_tag(out, "RIFF");
    put_u32(out, static_cast<std::uint32_t>(36 + data_size + (data_size & 1U)));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, format == WavSampleFormat::float32 ? k_format_float : k_format_pcm);
    put_u16(out, static_cast<std::uint16_t>(channels));
    put_u32(out, audio.sample_rate);
    put_u32(out, audio.sample_rate * block_align);
    put_u16(out, block_align);
    put_u16(out, static_cast<std::uint16_t>(sample_bytes * 8));
    put_tag(out, "data");
    put_u32(out, static_cast<std::uint32_t>(data_size));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            encode_sample(out, audio.channels[channel][frame], format);
        }
    }
    // The pad byte is counted in the RIFF size but not in the data size. One mono 24-bit frame has
    // 3 data bytes, a RIFF size of 40 and 48 bytes in all.
    if (data_size & 1U) {
        out.push_back(std::byte{0});
    }
    return out;
}

std::expected<WavRead, std::string> read_wav_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot open " + path.string());
    }
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::unexpected("cannot read " + path.string());
    }
    auto parsed = parse_wav(std::as_bytes(std::span(raw)));
    if (!parsed) {
        return std::unexpected(path.string() + ": " + parsed.error());
    }
    return parsed;
}

std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                const WavAudio& audio, WavSampleFormat format) {
    // Encoding comes first, so audio that cannot be encoded leaves the disk untouched.
    auto encoded = encode_wav(audio, format);
    if (!encoded) {
        return std::unexpected(encoded.error());
    }
    // The bytes go to a sibling file that is renamed at the end, so a failed write leaves an
    // existing file at path as it was.
    auto temporary = path;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return std::unexpected("cannot create " + temporary.string());
        }
        out.write(reinterpret_cast<const char*>(encoded->data()),
                  static_cast<std::streamsize>(encoded->size()));
        // Closing flushes the buffer, so the check below also catches errors that appear only
        // then. It also releases the file before it is removed or renamed.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::unexpected("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected("cannot move the output into place at " + path.string() + ": " +
                               error.message());
    }
    return {};
}

} // namespace quorvane::test_host
