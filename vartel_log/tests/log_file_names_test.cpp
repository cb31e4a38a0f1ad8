/*
 * Pins down the text rules behind log files: how an application name becomes a file stem, which
 * names count as archives of a stem, how an archive name is built from a time, and which folder is
 * chosen. The functions are called with plain values and no files are created. Naming and
 * recognition have to agree, since a generated archive name that the name test refused would
 * escape pruning and collection.
 */
#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "vartel_log/log_setup.hpp"

namespace {

using vartel::log::testing::u8path;

struct StemCase {
    const char* app_name;
    const char* stem;
};

class LogFileStem : public ::testing::TestWithParam<StemCase> {};

TEST_P(LogFileStem, IsSafeForAFileName) {
    EXPECT_EQ(vartel::log::sanitize_log_file_stem(GetParam().app_name), GetParam().stem);
}

// Forbidden characters are replaced one for one, so the nine between a and b give nine
// underscores. Outer spaces are then trimmed, including the wide and no-break ones, and a name
// with nothing left becomes "Application". U+0085 takes two bytes but gives one underscore, so
// replacement works on characters, not bytes; accented letters pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileStem,
    ::testing::Values(StemCase{"Quorvane", "Quorvane"}, StemCase{"Quor/vane:Pro ", "Quor_vane_Pro"},
                      StemCase{"a\"*/:<>?\\|b", "a_________b"}, StemCase{"   ", "Application"},
                      StemCase{"", "Application"},
                      // Control characters become underscores before the trim, so a tab at
                      // an end stays as an underscore.
                      StemCase{"\tQ\x01\x7f", "_Q__"},
                      StemCase{"Q\xc2\x85R", "Q_R"}, // U+0085 is a C1 control
                      StemCase{"\xe3\x80\x80Quorvane\xc2\xa0", "Quorvane"}, // U+3000, U+00A0
                      StemCase{"Quorvane \xc3\xa9t\xc3\xa9", "Quorvane \xc3\xa9t\xc3\xa9"},
                      StemCase{"a b", "a b"}));

struct ArchiveNameCase {
    const char* file_name;
    bool archived;
};

class ArchivedLogName : public ::testing::TestWithParam<ArchiveNameCase> {};

// The comparison is case-sensitive for both stem and extension, and the stem must be followed by a
// space. The text after the space need not be a date: "Quorvane notes.log" counts too, and only
// "Latest" is excluded here.
TEST_P(ArchivedLogName, OnlyTheStemsDatedFilesCount) {
    EXPECT_EQ(vartel::log::is_archived_log_name(GetParam().file_name, "Quorvane"),
              GetParam().archived)
        << GetParam().file_name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchivedLogName,
    ::testing::Values(
        ArchiveNameCase{"Quorvane 20250511_143012_045.log", true},
        ArchiveNameCase{"Quorvane 20250511_143012_045-7.log", true},
        ArchiveNameCase{"Quorvane notes.log", true}, ArchiveNameCase{"Quorvane .log", true},
        ArchiveNameCase{"Quorvane Latest.log", false}, ArchiveNameCase{"Quorvane.log", false},
        ArchiveNameCase{"Quorvane 20250511.LOG", false},
        ArchiveNameCase{"Quorvane 20250511.log.txt", false},
        ArchiveNameCase{"quorvane 20250511.log", false},
        ArchiveNameCase{"QuorvanePro 1.log", false}, ArchiveNameCase{"Quorvane", false}));

TEST(ArchiveName, StampIsLocalTimeWithMilliseconds) {
    // The fields run from year down to milliseconds, so 45 at the end becomes "045" in the stamp.
    const vartel::log::LocalTime time{2025, 5, 11, 14, 30, 12, 45};
    const std::string stamp = vartel::log::archive_stamp(time);
    EXPECT_EQ(stamp, "20250511_143012_045");
    // Attempt 0 adds no suffix; later attempts add a dash and the number without padding.
    EXPECT_EQ(vartel::log::archived_log_name("Quorvane", stamp, 0),
              "Quorvane 20250511_143012_045.log");
    EXPECT_EQ(vartel::log::archived_log_name("Quorvane", stamp, 1),
              "Quorvane 20250511_143012_045-1.log");
    EXPECT_EQ(vartel::log::archived_log_name("Quorvane", stamp, 999),
              "Quorvane 20250511_143012_045-999.log");
    // Single digits are padded in each field, which keeps stamps the same width and makes text
    // order match time order.
    EXPECT_EQ(vartel::log::archive_stamp({2026, 1, 2, 3, 4, 5, 6}), "20260102_030405_006");
}

TEST(LogDirectory, ChoosesVartelLogDirThenLocalAppData) {
    using vartel::log::choose_log_directory;
    const std::filesystem::path local = u8path("C:/Users/u/AppData/Local");
    // Set: exactly as set, no sub-folders added, even when LOCALAPPDATA exists.
    EXPECT_EQ(choose_log_directory(std::string("/tmp/logs"), local, "Quorvane"),
              u8path("/tmp/logs"));
    EXPECT_EQ(choose_log_directory(std::string(""), local, "Quorvane"), std::filesystem::path());
    // Unset (or not Unicode, which reads as unset): maker, "Logs" and the name unchanged.
    EXPECT_EQ(choose_log_directory(std::nullopt, local, "Quor/vane"),
              local / "Brisomade" / "Logs" / u8path("Quor/vane"));
    // With neither source available there is no folder at all, which is distinct from an empty
    // path.
    EXPECT_EQ(choose_log_directory(std::nullopt, std::nullopt, "Quorvane"), std::nullopt);
}

} // namespace
