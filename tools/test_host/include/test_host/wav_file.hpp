#pragma once
// A small reader and writer of RIFF/WAVE files: 16- and 24-bit integer PCM and 32-bit float,
// any channel count, read into planar 32-bit floats. Enough for feeding a plug-in a file and
// keeping what it made; not a general audio-file library.
//
// Reading accepts the plain format tags (1 PCM, 3 float) and WAVE_FORMAT_EXTENSIBLE with a
// PCM or float sub-format, skips unknown chunks (odd sizes padded), and refuses anything it
// cannot represent exactly with a message that says why. Integer samples map to -1..1 by
// dividing by 2^(bits-1); writing multiplies by 2^(bits-1), rounds and clamps to the integer
// range, so integer files read and written again keep their samples.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quorvane::test_host {

enum class WavSampleFormat : std::uint8_t {
    pcm16,
    pcm24,
    float32,
};

// Planar audio: channels[c][frame]; every channel has the same length.
struct WavAudio {
    std::uint32_t sample_rate = 48000;
    std::vector<std::vector<float>> channels;

    std::size_t channel_count() const noexcept { return channels.size(); }
    std::size_t frame_count() const noexcept { return channels.empty() ? 0 : channels[0].size(); }
};

// A file's audio and the sample format it was stored in.
struct WavRead {
    WavAudio audio;
    WavSampleFormat format = WavSampleFormat::float32;
};

// Parses a whole WAVE file held in memory.
std::expected<WavRead, std::string> parse_wav(std::span<const std::byte> bytes);

// Encodes audio as a WAVE file. Fails for no channels, channels of unequal length, more than
// 65535 channels or a data size beyond what RIFF can state.
std::expected<std::vector<std::byte>, std::string> encode_wav(const WavAudio& audio,
                                                              WavSampleFormat format);

std::expected<WavRead, std::string> read_wav_file(const std::filesystem::path& path);

// Writes through a temporary file beside the target and renames it into place, so a failed
// write never leaves a half-written file under the target's name.
std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                const WavAudio& audio,
                                                WavSampleFormat format = WavSampleFormat::float32);

} // namespace quorvane::test_host
