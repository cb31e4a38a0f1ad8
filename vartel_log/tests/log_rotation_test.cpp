/*
 * Runs the start-up step that prepares a log folder and checks what is left on disk. That step
 * creates the folder if needed, renames an existing current file to an archive name made from the
 * local time, removes the oldest archives beyond thirty and opens a fresh current file. Problems
 * come back as messages beside the result, and the file is empty only when no log could be opened.
 * A fixed clock makes archive names predictable, and repeated calls on one folder play the part of
 * successive program starts.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "vartel_log/log_setup.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vartel::log::LocalTime;
using vartel::log::prepare_log_file;
using vartel::log::PreparedLogFile;
using vartel::log::testing::read_file;
using vartel::log::testing::TempFolder;
using vartel::log::testing::write_file;

// Gives the stamp 20250511_143012_045, which the expected archive names below contain.
const LocalTime k_start{2025, 5, 11, 14, 30, 12, 45};

// In C++20 u8string returns char8_t characters, which do not convert to std::string directly, so
// they are copied one by one. The UTF-8 result can be compared with names and messages whatever
// the native path encoding.
std::string text(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// A set removes the unspecified order of the directory listing, so a whole folder can be compared
// at once.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(text(entry.path().filename()));
    }
    return names;
}

class LogRotation : public ::testing::Test {
protected:
    // Passes the clock as a function that returns the same time at each call. Two starts with the
    // default therefore fall in the same millisecond, which the name collision tests rely on.
    PreparedLogFile start(const fs::path& folder, LocalTime now = k_start) {
        return prepare_log_file(folder, "Quorvane", [now] { return now; });
    }
    fs::path current() const { return temp.path() / "Quorvane Latest.log"; }

    TempFolder temp;
};

TEST_F(LogRotation, FirstStartCreatesTheFolderTreeAndAnEmptyCurrentFile) {
    const fs::path folder = temp.path() / "Brisomade" / "Logs" / "Quorvane";
    const auto prepared = start(folder);
    // Creating several missing levels is normal on a first start and must not produce a message.
    EXPECT_TRUE(prepared.messages.empty());
    ASSERT_TRUE(prepared.file.has_value());
    EXPECT_EQ(prepared.current_path, folder / "Quorvane Latest.log");
    // There was no earlier current file, so no archive may be reported.
    EXPECT_FALSE(prepared.archived.has_value());
    EXPECT_EQ(names_in(folder), std::set<std::string>{"Quorvane Latest.log"});
    EXPECT_EQ(fs::file_size(prepared.current_path), 0u);
}

TEST_F(LogRotation, NextStartArchivesThePreviousFileUnderTheLocalTimeStamp) {
    {
        // The inner scope ends the first run, and with it the open file, before the next start
        // renames that file.
        auto first = start(temp.path());
        ASSERT_TRUE(first.file.has_value());
        // A true result from write_all means an error, hence ASSERT_FALSE for a successful write.
        ASSERT_FALSE(first.file->write_all("first run\n"));
    }
    auto second = start(temp.path());
    EXPECT_TRUE(second.messages.empty());
    const fs::path archive = temp.path() / "Quorvane 20250511_143012_045.log";
    EXPECT_EQ(second.archived, archive);
    EXPECT_EQ(read_file(archive), "first run\n");
    EXPECT_EQ(fs::file_size(current()), 0u);
    // The new file appends.
    ASSERT_FALSE(second.file->write_all("a"));
    ASSERT_FALSE(second.file->write_all("b"));
    EXPECT_EQ(read_file(current()), "ab");
}

TEST_F(LogRotation, StartsInTheSameMillisecondGetNumberedNames) {
    // Run 0 finds nothing to archive. Runs 1, 2 and 3 archive the output of the run before them as
    // the plain name, -1 and -2, so four starts leave three archives and "-2" holds "run 2".
    for (int run = 0; run < 4; ++run) {
        auto prepared = start(temp.path());
        ASSERT_TRUE(prepared.file.has_value());
        ASSERT_FALSE(prepared.file->write_all("run " + std::to_string(run)));
    }
    EXPECT_EQ(names_in(temp.path()),
              (std::set<std::string>{"Quorvane Latest.log", "Quorvane 20250511_143012_045.log",
                                     "Quorvane 20250511_143012_045-1.log",
                                     "Quorvane 20250511_143012_045-2.log"}));
    EXPECT_EQ(read_file(temp.path() / "Quorvane 20250511_143012_045-2.log"), "run 2");
}

// When the archive step fails, the old content must survive: the current file is neither emptied
// nor replaced, and logging goes on at its end.
TEST_F(LogRotation, NoFreeArchiveNameKeepsAppendingToTheCurrentFile) {
    write_file(temp.path() / "Quorvane 20250511_143012_045.log", 0);
    // Together with the unnumbered name this occupies all 1000 candidates, 0 to 999, matching the
    // attempt count in the message.
    for (int n = 1; n <= 999; ++n) {
        write_file(temp.path() / ("Quorvane 20250511_143012_045-" + std::to_string(n) + ".log"), 0);
    }
    {
        auto out = vartel::log::LogFile::open_for_append(current());
        ASSERT_TRUE(out.has_value());
        ASSERT_FALSE(out->write_all("kept\n"));
    }
    auto prepared = start(temp.path());
    // One message only: failing to archive is reported, but opening the current file still
    // succeeds.
    ASSERT_EQ(prepared.messages.size(), 1u);
    EXPECT_EQ(prepared.messages[0],
              "Failed to archive latest log file '" + text(current()) +
                  "': failed to find a unique archived log file name for 'Quorvane' after 1000 "
                  "attempts");
    ASSERT_TRUE(prepared.file.has_value());
    ASSERT_FALSE(prepared.file->write_all("more\n"));
    EXPECT_EQ(read_file(current()), "kept\nmore\n");
}

// Archives present before the start (ages in seconds, larger is older) and which survive.
struct PruneCase {
    const char* name;
    int dated_archives;        // "Quorvane <n>.log", aged n seconds
    std::size_t expected_kept; // archives left, the new one included
    int oldest_kept_age;       // the oldest dated archive that must survive (0: none checked)
};

// LogRotation already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LogPruning : public LogRotation, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(LogPruning, KeepsTheNewestThirtyArchives) {
    const PruneCase& c = GetParam();
    for (int age = 1; age <= c.dated_archives; ++age) {
        // The offset of 1000 ties name and age together, so 1029 is the archive aged 29 seconds.
        write_file(temp.path() / ("Quorvane " + std::to_string(1000 + age) + ".log"), 1,
                   std::chrono::seconds(age));
    }
    // Age 0 makes this the newest file, so the archive it turns into is among those kept.
    write_file(current(), 1, 0s);
    // Never archives, however old.
    const std::set<std::string> others{"Quorvane.log", "Quorvane old.LOG", "Other 1.log",
                                       "Quorvane 1.txt"};
    for (const auto& name : others) {
        write_file(temp.path() / name, 1, 100000s);
    }

    // Pruning counts the new archive. With 35 present there are 36 after the rename; the new one
    // and ages 1 to 29 make thirty, and ages 30 to 35 are removed.
    const auto prepared = start(temp.path());
    ASSERT_TRUE(prepared.file.has_value());

    const auto names = names_in(temp.path());
    std::size_t archives = 0;
    for (const auto& name : names) {
        archives += vartel::log::is_archived_log_name(name, "Quorvane") ? 1 : 0;
    }
    EXPECT_EQ(archives, c.expected_kept);
    EXPECT_TRUE(names.contains("Quorvane 20250511_143012_045.log"));
    EXPECT_TRUE(names.contains("Quorvane Latest.log"));
    for (const auto& name : others) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    // Checks both sides of the cut: the oldest survivor is there and the next older one is gone.
    // Zero skips this for cases in which nothing is pruned.
    if (c.oldest_kept_age > 0) {
        EXPECT_TRUE(
            names.contains("Quorvane " + std::to_string(1000 + c.oldest_kept_age) + ".log"));
        EXPECT_FALSE(
            names.contains("Quorvane " + std::to_string(1000 + c.oldest_kept_age + 1) + ".log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogPruning,
                         ::testing::Values(PruneCase{"BelowTheLimit", 28, 29, 0},
                                           PruneCase{"ExactlyThirtyAfterArchiving", 29, 30, 0},
                                           PruneCase{"OneOver", 30, 30, 29},
                                           PruneCase{"ThirtyFivePresent", 35, 30, 29}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogRotation, AnyNameOfTheStemCountsAsAnArchiveWhenPruning) {
    // "Quorvane notes.log" passes the name test, so as the oldest entry it goes first.
    for (int age = 1; age <= 30; ++age) {
        write_file(temp.path() / ("Quorvane " + std::to_string(1000 + age) + ".log"), 1,
                   std::chrono::seconds(age));
    }
    write_file(temp.path() / "Quorvane notes.log", 1, 5000s);
    write_file(current(), 1, 0s);
    // Thirty numbered files, the notes file and the new archive make 32, so two must go: the notes
    // file at 5000 seconds, then 1030.
    ASSERT_TRUE(start(temp.path()).file.has_value());
    const auto names = names_in(temp.path());
    EXPECT_FALSE(names.contains("Quorvane notes.log"));
    EXPECT_FALSE(names.contains("Quorvane 1030.log"));
    EXPECT_TRUE(names.contains("Quorvane 1029.log"));
}

TEST_F(LogRotation, FolderThatCannotBeCreatedLeavesStandardErrorOnly) {
    // A plain file stands where a parent folder is needed, so creating "logs" below it fails.
    write_file(temp.path() / "plain-file", 1);
    const fs::path folder = temp.path() / "plain-file" / "logs";
    const auto prepared = start(folder);
    EXPECT_FALSE(prepared.file.has_value());
    ASSERT_EQ(prepared.messages.size(), 1u);
    EXPECT_TRUE(
        prepared.messages[0].starts_with("Failed to create log directory '" + text(folder) + "': "))
        << prepared.messages[0];
    // The system's reason differs between platforms, so the test only requires that some text
    // follows the prefix.
    EXPECT_GT(prepared.messages[0].size(),
              ("Failed to create log directory '" + text(folder) + "': ").size());
}

TEST_F(LogRotation, CurrentFileThatCannotBeOpenedLeavesStandardErrorOnly) {
    // A folder path naming a plain file passes the folder step as it is; the open then fails.
    const fs::path folder = write_file(temp.path() / "not-a-folder", 1);
    const auto prepared = start(folder);
    EXPECT_FALSE(prepared.file.has_value());
    ASSERT_EQ(prepared.messages.size(), 1u);
    // The message names the full path of the current file, which shows that the failure came from
    // opening it and not from creating the folder.
    EXPECT_TRUE(prepared.messages[0].starts_with("Failed to open log file '" +
                                                 text(folder / "Quorvane Latest.log") + "': "))
        << prepared.messages[0];
}

} // namespace
