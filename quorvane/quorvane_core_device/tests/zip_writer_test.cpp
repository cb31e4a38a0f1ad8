/*
 * Writes archives with ZipWriter and checks them by reading the raw bytes back at their fixed zip
 * offsets. The fixtures supply repeatable contents, write_archive streams them through one writer
 * in the order given, and read16 and read32 pick fields out of the result. The main check starts
 * at the end record, takes the directory offset from it and steps from record to record. Contents
 * are not decompressed here: sizes, names and header fields are compared.
 */
#include "quorvane_core_device/zip_writer.hpp"

#include "support/scoped_environment.hpp"
#include "support/zip_writer_deflate.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

// These archives are also opened by an independent reader: with QUORVANE_ZIP_CHECK_DIR set, the
// tests leave them there together with the expected entries (tests/zip_check.py reads both).

namespace quorvane {
namespace {

struct Fixture {
    std::string name;
    std::string content;
};

std::string repetitive_text(std::size_t size) {
    std::string text;
    std::mt19937 random(7);
    const char* words[] = {"clip ", "knee ",       "oversample ", "ceiling ",
                           "\n",    "2026-12-22 ", "INFO "};
    while (text.size() < size) {
        text += words[random() % 7];
    }
    text.resize(size);
    return text;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFFu);
    }
    return bytes;
}

// Runs of one byte, long repeats far apart and noise, to reach every length and distance code.
std::string mixed_bytes() {
    // Layout by offset: the run of a fills 0 to 999 and the noise starts at 1000. Its first 5000
    // bytes come again at 41000, and the 300 bytes at 36000 come again at 46000, a distance of
    // 10000 that fits in deflate's 32768-byte window.
    std::string bytes;
    const std::string noise = random_bytes(40000, 3);
    bytes += std::string(1000, 'a');
    bytes += noise;
    bytes += noise.substr(0, 5000); // distance ~40000: beyond the window, coded afresh
    bytes += noise.substr(35000, 300);
    // Lengths go 1, 8, 15 up to 295, past deflate's longest match of 258. The slices end by noise
    // offset 3540 (295 * 11 + 295), so the 5000-byte second copy holds them too, near enough to
    // match. The z run is empty at length 78.
    for (int length = 1; length < 300; length += 7) {
        bytes +=
            noise.substr(static_cast<std::size_t>(length) * 11, static_cast<std::size_t>(length));
        bytes += std::string(static_cast<std::size_t>(length % 13), 'z');
    }
    return bytes;
}

std::vector<Fixture> fixtures() {
    return {
        {"empty.txt", ""},
        {"logs/Quorvane Latest.log", repetitive_text(200000)},
        {"random.bin", random_bytes(100000, 1)},
        {"one.txt", "x"},
        {"host-diagnostic-reports/mixed.bin", mixed_bytes()},
        {"logs/archived/名前 ü.log", "UTF-8 name\n"},
    };
}

std::optional<std::filesystem::path> check_folder() {
    const auto value = test::get_env("QUORVANE_ZIP_CHECK_DIR");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(std::u8string(value->begin(), value->end()));
}

// Zip fields are little-endian, so the last byte is shifted in first: 50 4B 05 06 gives
// 0x06054B50. The unsigned char cast stops bytes from 0x80 up from sign-extending over the others.
std::uint32_t read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::uint16_t read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::span<const std::byte> as_bytes(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Writes `entries` (each in uneven pieces) and, for the independent reader, the expected list.
void write_archive(const std::filesystem::path& folder, const std::string& archive_name,
                   const std::vector<Fixture>& entries, bool drop_before_finish) {
    std::filesystem::create_directories(folder);
    {
        auto writer = ZipWriter::create(folder / archive_name);
        ASSERT_TRUE(writer.has_value()) << writer.error().message;
        std::size_t piece = 1;
        for (const auto& entry : entries) {
            ASSERT_TRUE(writer->start_entry(entry.name).has_value());
            for (std::size_t at = 0; at < entry.content.size(); at += piece) {
                // The size is set before substr and used again by the loop's step, so both cover
                // the same bytes. Sizes run 98, 195, 292 up to 9992, then drop to 116, and carry
                // on from one entry to the next. Empty content makes no write call.
                piece = piece % 9973 + 97; // uneven pieces across block borders
                const std::string part = entry.content.substr(at, piece);
                ASSERT_TRUE(writer->write(as_bytes(part)).has_value());
            }
        }
        if (!drop_before_finish) {
            ASSERT_TRUE(writer->finish().has_value());
        }
    }
    // Contents are saved under their index, since entry names can hold slashes. Line i of
    // names.txt, counted from 0, names file i, so a name must not contain a newline.
    const auto expected = folder / (archive_name + ".expected");
    std::filesystem::create_directories(expected);
    std::string names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        names += entries[i].name + "\n";
        test::write_file(expected / std::to_string(i), entries[i].content);
    }
    test::write_file(expected / "names.txt", names);
}

TEST(ZipWriter, CrcMatchesTheStandardCheckValue) {
    EXPECT_EQ(zip::crc32_update(0, as_bytes(std::string("123456789"))), 0xCBF43926u);
    // Continuing over pieces gives the same value as one pass.
    const std::uint32_t first = zip::crc32_update(0, as_bytes(std::string("1234")));
    EXPECT_EQ(zip::crc32_update(first, as_bytes(std::string("56789"))), 0xCBF43926u);
}

TEST(ZipWriter, ArchiveHasTheEntriesInOrderWithFixedHeaders) {
    test::TempFolder temp;
    const auto folder = check_folder().value_or(temp.path());
    const auto entries = fixtures();
    write_archive(folder, "entries.zip", entries, false);

    const std::string archive = test::read_file(folder / "entries.zip");
    ASSERT_GE(archive.size(), 22u);
    // The end record is 22 bytes long when the archive has no comment, so this is the one place to
    // look. The size check above keeps the subtraction from wrapping.
    const std::size_t end = archive.size() - 22;
    ASSERT_EQ(read32(archive, end), 0x06054b50u);
    ASSERT_EQ(read16(archive, end + 10), entries.size());
    std::size_t at = read32(archive, end + 16);
    for (const auto& entry : entries) {
        ASSERT_EQ(read32(archive, at), 0x02014b50u);
        const std::uint16_t flags = read16(archive, at + 8);
        EXPECT_EQ(read16(archive, at + 10), 8) << "deflate";
        EXPECT_EQ(read16(archive, at + 12), 0) << "time 00:00:00";
        // DOS dates hold year - 1980, month and day: 0 << 9 | 1 << 5 | 1 is 0x21.
        EXPECT_EQ(read16(archive, at + 14), 0x0021) << "date 1980-01-01";
        EXPECT_EQ(flags & 1u, 0u) << "not encrypted";
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_EQ((flags & 0x0800u) != 0, !ascii) << entry.name;
        const std::uint32_t compressed = read32(archive, at + 20);
        EXPECT_EQ(read32(archive, at + 24), entry.content.size());
        const std::uint16_t name_length = read16(archive, at + 28);
        EXPECT_EQ(archive.substr(at + 46, name_length), entry.name);
        // A stored block holds at most 65535 bytes, so 100000 bytes need at least two, with about
        // 5 bytes of framing each; 64 leaves room for about twelve.
        if (entry.name == "random.bin") {
            // Incompressible data goes into stored blocks: only a few bytes of framing are added.
            EXPECT_LE(compressed, entry.content.size() + 64);
        }
        if (entry.name == "logs/Quorvane Latest.log") {
            EXPECT_LT(compressed, entry.content.size() / 3);
        }
        // A directory record is 46 fixed bytes, then name, extra field and comment. Leaving one
        // out would put the next signature check in the wrong place.
        at += 46 + name_length + read16(archive, at + 30) + read16(archive, at + 32);
    }
}

// The second entry is still open when the writer goes out of scope, so its destructor has to
// complete the archive. The count of 2 shows that this entry was included.
TEST(ZipWriter, DroppedWriterStillLeavesACompleteDirectory) {
    test::TempFolder temp;
    const auto folder = check_folder().value_or(temp.path());
    write_archive(folder, "dropped.zip", {{"manifest.txt", "created_at=x\n"}, {"logs/a.log", "a"}},
                  true);
    const std::string archive = test::read_file(folder / "dropped.zip");
    ASSERT_GE(archive.size(), 22u);
    EXPECT_EQ(read32(archive, archive.size() - 22), 0x06054b50u);
    EXPECT_EQ(read16(archive, archive.size() - 22 + 10), 2);
}

TEST(ZipWriter, RefusesMisuseAndUnwritablePaths) {
    test::TempFolder temp;
    auto missing = ZipWriter::create(temp.path() / "no such folder" / "a.zip");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message.starts_with("cannot create the archive: "));

    auto writer = ZipWriter::create(temp.path() / "a.zip");
    ASSERT_TRUE(writer.has_value());
    // One writer takes these calls in order: the two refusals must not spoil it, so finish still
    // succeeds with no entries, and only then is a new entry refused.
    EXPECT_FALSE(writer->write(as_bytes(std::string("before any entry"))).has_value());
    EXPECT_FALSE(writer->start_entry("").has_value());
    ASSERT_TRUE(writer->finish().has_value());
    EXPECT_FALSE(writer->start_entry("late.txt").has_value());
}

} // namespace
} // namespace quorvane
