// WAVE reading and writing: round trips per sample format, the header forms other programs
// write, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "test_host/wav_file.hpp"

namespace quorvane::test_host {
namespace {

// Checks the WAVE encoder and parser against each other, and the parser against byte images built
// here by hand. Round trips start from a synthetic ramp, go through encode_wav and parse_wav, and
// compare the samples within a tolerance chosen per format. For headers the encoder need not
// produce, riff and fmt_body assemble files from raw chunks, some of them deliberately incomplete
// or unsupported. The fixture at the end repeats the exercise through real files in a temporary
// folder that exists only for the running test.
WavAudio ramp_audio(std::size_t channels, std::size_t frames) {
    WavAudio audio;
    audio.sample_rate = 44100;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        // The divisor below is frames - 1, so callers must ask for at least two frames; one frame
        // would divide zero by zero. Even channels climb from -1.2 to 1.2, odd ones fall from 0.6
        // to -0.6, so swapped channels show up as wrong samples.
        for (std::size_t i = 0; i < frames; ++i) {
            // Spans the full scale, both signs, and beyond it (clamped by integer formats).
            audio.channels[c][i] = static_cast<float>(-1.2 + 2.4 * static_cast<double>(i) /
                                                                 static_cast<double>(frames - 1)) *
                                   (c % 2 == 0 ? 1.0f : -0.5f);
        }
    }
    return audio;
}

// Appends the object's bytes in the machine's own order. RIFF numbers are little-endian, so the
// hand-built files are right only on a little-endian machine.
void put(std::vector<std::byte>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void put_u16(std::vector<std::byte>& out, std::uint16_t v) {
    put(out, &v, 2);
}
void put_u32(std::vector<std::byte>& out, std::uint32_t v) {
    put(out, &v, 4);
}

// A file as another program may write it: chunks given as (tag, body).
std::vector<std::byte>
riff(const std::vector<std::pair<std::string, std::vector<std::byte>>>& chunks) {
    std::vector<std::byte> body;
    put(body, "WAVE", 4);
    for (const auto& [tag, data] : chunks) {
        // Exactly four bytes are copied whatever the tag's length, so a shorter tag needs its
        // trailing space, as in "fmt ".
        put(body, tag.data(), 4);
        put_u32(body, static_cast<std::uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        // The size field above holds the unpadded length, while the pad byte still counts towards
        // the RIFF size. A 3-byte body is written as size 3 and takes 8 + 3 + 1 = 12 bytes.
        if (data.size() % 2 == 1) {
            body.push_back(std::byte{0});
        }
    }
    std::vector<std::byte> out;
    put(out, "RIFF", 4);
    // Counts "WAVE" and the chunks but not these first eight bytes: a 16-byte fmt and 6 data bytes
    // give 4 + 24 + 14 = 42 in a 50-byte file.
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::byte> fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                                bool extensible_subformat_float = false) {
    std::vector<std::byte> fmt;
    // Bytes per frame: one 32-bit channel gives 1 * 32 / 8 = 4, and so 192000 bytes per second
    // below.
    const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
    put_u16(fmt, tag);
    put_u16(fmt, channels);
    put_u32(fmt, 48000);
    put_u32(fmt, 48000u * block);
    put_u16(fmt, block);
    put_u16(fmt, bits);
    if (tag == 0xFFFE) {
        // The extension length counts what follows it: 2 + 4 + 2 + 14 = 22 bytes, which makes the
        // whole body 40 bytes instead of 16.
        put_u16(fmt, 22);
        put_u16(fmt, bits);
        put_u32(fmt, 3);
        // The real sample format sits in the first two bytes of the 16-byte subformat, since the
        // tag itself only says "extensible".
        put_u16(fmt, extensible_subformat_float ? 3 : 1);
        const std::uint8_t guid_rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        put(fmt, guid_rest, sizeof(guid_rest));
    }
    return fmt;
}

struct FormatCase {
    WavSampleFormat format;
    double tolerance; // half a quantisation step
};

class WavRoundTrip : public testing::TestWithParam<FormatCase> {};

TEST_P(WavRoundTrip, KeepsRateChannelsAndSamplesWithinHalfAStep) {
    const auto [format, tolerance] = GetParam();
    // 303 samples make 909 data bytes in pcm24, so that case also passes through the padding of an
    // odd chunk.
    const WavAudio audio = ramp_audio(3, 101);
    auto encoded = encode_wav(audio, format);
    ASSERT_TRUE(encoded) << encoded.error();
    auto decoded = parse_wav(*encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->format, format);
    EXPECT_EQ(decoded->audio.sample_rate, 44100u);
    ASSERT_EQ(decoded->audio.channel_count(), 3u);
    ASSERT_EQ(decoded->audio.frame_count(), 101u);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < 101; ++i) {
            const float original = audio.channels[c][i];
            // Integer formats cannot hold +1.0. The upper limit is one whole step lower, twice the
            // half-step tolerance: for pcm16 1 - 1/32768, which is 32767/32768. Float keeps values
            // beyond full scale, so it is compared unclamped.
            const float expected =
                format == WavSampleFormat::float32
                    ? original
                    : std::clamp(original, -1.0f, 1.0f - 2.0f * float(tolerance));
            ASSERT_NEAR(decoded->audio.channels[c][i], expected, tolerance)
                << "channel " << c << " frame " << i;
        }
    }
}

// The float case has a tolerance of zero, which turns the near comparison into an exact one.
INSTANTIATE_TEST_SUITE_P(Formats, WavRoundTrip,
                         testing::Values(FormatCase{WavSampleFormat::pcm16, 0.5 / 32768},
                                         FormatCase{WavSampleFormat::pcm24, 0.5 / 8388608},
                                         FormatCase{WavSampleFormat::float32, 0.0}));

TEST(WavFile, FloatRoundTripIsBitExactIncludingOddFrameCounts) {
    WavAudio audio;
    audio.sample_rate = 96000;
    audio.channels = {{0.1f, -0.0f, 3.5f, std::nextafter(1.0f, 2.0f), -1e-30f}};
    auto encoded = encode_wav(audio, WavSampleFormat::float32);
    ASSERT_TRUE(encoded);
    auto decoded = parse_wav(*encoded);
    ASSERT_TRUE(decoded);
    // Must stop the test on a mismatch, because the comparison below reads five floats from the
    // decoded buffer.
    ASSERT_EQ(decoded->audio.channels[0].size(), 5u);
    // Compares bytes, since == would accept 0.0 in place of -0.0.
    EXPECT_EQ(
        std::memcmp(decoded->audio.channels[0].data(), audio.channels[0].data(), 5 * sizeof(float)),
        0);
}

TEST(WavFile, Pcm24OddDataSizeIsPaddedAndReadBack) {
    WavAudio audio;
    audio.channels = {{0.5f, -0.5f, 0.25f}}; // 9 data bytes
    auto encoded = encode_wav(audio, WavSampleFormat::pcm24);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->size() % 2, 0u);
    auto decoded = parse_wav(*encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->audio.frame_count(), 3u);
    EXPECT_NEAR(decoded->audio.channels[0][1], -0.5f, 1e-6);
}

TEST(WavFile, ReadsExtensibleHeadersAndSkipsUnknownChunks) {
    std::vector<std::byte> samples;
    const float values[] = {0.25f, -0.75f};
    put(samples, values, sizeof(values));
    // Three bytes force a pad byte ahead of "fmt ". A reader that stepped by the bare size would
    // look for the next header one byte too early.
    std::vector<std::byte> odd_chunk(3, std::byte{0x55});
    auto file = riff({{"JUNK", odd_chunk},
                      {"fmt ", fmt_body(0xFFFE, 1, 32, true)},
                      {"LIST", std::vector<std::byte>(10)},
                      {"data", samples}});
    auto decoded = parse_wav(file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->format, WavSampleFormat::float32);
    EXPECT_EQ(decoded->audio.channels[0], (std::vector<float>{0.25f, -0.75f}));
}

TEST(WavFile, ReadsADataChunkCutShortAsFarAsItGoes) {
    std::vector<std::byte> samples;
    const std::int16_t values[] = {16384, -16384, 8192};
    put(samples, values, sizeof(values));
    auto file = riff({{"fmt ", fmt_body(1, 1, 16)}, {"data", samples}});
    // Claim more data than the file holds, as a recorder that stopped mid-write leaves it.
    const std::uint32_t claimed = 1000;
    // The size field lies just before the samples, at 50 - 6 - 4 = 40. This holds only while
    // "data" is the last chunk and its length is even, with no pad byte after it.
    std::memcpy(file.data() + file.size() - samples.size() - 4, &claimed, 4);
    auto decoded = parse_wav(file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->audio.channels[0], (std::vector<float>{0.5f, -0.5f, 0.25f}));
}

TEST(WavFile, RefusesFilesItCannotRepresent) {
    std::vector<std::byte> two_samples(4);
    struct Case {
        const char* label;
        std::vector<std::byte> file;
        const char* message_part;
    };
    // Each file departs from a readable one in the respect its label names, so the expected
    // message identifies the check that refused it.
    const std::vector<Case> cases = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"no fmt", riff({{"data", two_samples}}), "no fmt chunk"},
        {"no data", riff({{"fmt ", fmt_body(1, 2, 16)}}), "no data chunk"},
        {"8-bit", riff({{"fmt ", fmt_body(1, 1, 8)}, {"data", two_samples}}),
         "unsupported WAVE sample format"},
        {"64-bit float", riff({{"fmt ", fmt_body(3, 1, 64)}, {"data", two_samples}}),
         "unsupported WAVE sample format"},
        {"no channels", riff({{"fmt ", fmt_body(1, 0, 16)}, {"data", two_samples}}), "no channels"},
        {"short fmt", riff({{"fmt ", std::vector<std::byte>(8)}, {"data", two_samples}}),
         "too short"},
    };
    for (const auto& c : cases) {
        auto decoded = parse_wav(c.file);
        // Stops at the first file wrongly accepted, as error() may only be read from a failed
        // result.
        ASSERT_FALSE(decoded) << c.label;
        EXPECT_NE(decoded.error().find(c.message_part), std::string::npos)
            << c.label << ": " << decoded.error();
    }
}

TEST(WavFile, EncodingRefusesNoChannelsAndUnequalChannels) {
    WavAudio none;
    EXPECT_FALSE(encode_wav(none, WavSampleFormat::float32));
    WavAudio ragged;
    ragged.channels = {{0.0f, 0.0f}, {0.0f}};
    auto encoded = encode_wav(ragged, WavSampleFormat::pcm16);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), "channels of unequal length");
}

class WavFileOnDisk : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder's, so the tests of this fixture do not share one.
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvane-wav-test-" +
                   std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left, which would upset the count of directory
        // entries.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(WavFileOnDisk, WritesAndReadsBackAndLeavesNoTemporaryFile) {
    const auto path = folder_ / "out.wav";
    const WavAudio audio = ramp_audio(2, 64);
    ASSERT_TRUE(write_wav_file(path, audio));
    auto read = read_wav_file(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->format, WavSampleFormat::float32);
    // Exact equality works although the ramp exceeds full scale, because the default format is
    // float32 and nothing is clamped or rounded.
    EXPECT_EQ(read->audio.channels, audio.channels);
    // Counts the folder's entries; a leftover temporary file beside out.wav would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(WavFileOnDisk, AFailedWriteKeepsTheEarlierFile) {
    const auto path = folder_ / "keep.wav";
    ASSERT_TRUE(write_wav_file(path, ramp_audio(1, 8)));
    const auto size_before = std::filesystem::file_size(path);
    WavAudio ragged;
    // One frame against none: the write fails on the unequal lengths, with a good file already at
    // the path.
    ragged.channels = {{0.0f}, {}};
    EXPECT_FALSE(write_wav_file(path, ragged));
    EXPECT_EQ(std::filesystem::file_size(path), size_before);
    EXPECT_FALSE(write_wav_file(folder_ / "missing" / "out.wav", ramp_audio(1, 8)));
    auto missing = read_wav_file(folder_ / "absent.wav");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}

} // namespace
} // namespace quorvane::test_host
