/*
 * Checks how host crash dumps are chosen, how the manifest describes them, and how both end up
 * with the logs in one ZIP archive. The SupportFolders fixture redirects the environment to a
 * temporary folder, and its sources() supplies the log list and a fixed clock, so the output can
 * be compared exactly. Tests build real files, run the selection or make_support_file, then read
 * back the manifest text or the archive's entry names. The task test adds the last step, in which
 * the finished archive's folder goes to an opener.
 */
#include "quorvane_core_device/support_archive.hpp"

#include "quorvane_core_device/app_paths.hpp"

#include "support/scoped_environment.hpp"
#include "support/zip_entries.hpp"

#include <gtest/gtest.h>

#include "support/recording_opener.hpp"

#include <optional>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono;
using core_device_interface::DeviceErrorCode;
namespace fs = std::filesystem;

constexpr std::uint64_t mib = 1024 * 1024;

// A fixed instant: 2026-12-11T01:15:30 UTC.
system_clock::time_point fixed_time(nanoseconds fraction = {}) {
    // The cast drops whatever the system clock cannot hold. The finest fraction used here,
    // 123456700 ns, is a whole number of 100 ns ticks, so it survives on a clock that coarse as
    // well as on a nanosecond one.
    return sys_days{year{2026} / 12 / 11} + hours{1} + minutes{15} + seconds{30} +
           duration_cast<system_clock::duration>(fraction);
}

void write_dump(const fs::path& path, std::uint64_t size, int age_seconds) {
    test::write_file(path, std::string(static_cast<std::size_t>(size), 'd'));
    // The time is set after writing, because writing the file would refresh it. A larger
    // age_seconds makes an older dump, which fixes the newest-first order without any waiting.
    fs::last_write_time(path, fs::file_time_type::clock::now() - seconds{age_seconds});
}

using test::RecordingOpener;

TEST(SupportCrashDumps, FileNamesAreMatchedAgainstTheHostList) {
    struct Case {
        std::string_view name;
        std::string_view application_part;
        bool candidate;
    };
    // The application part ends at a "-" or "_" directly followed by a year-like number, and
    // blanks before that separator are dropped: "Studio One -1999-01-01.dmp" gives "Studio One".
    // In "pluginval-1234-2020.DMP" the 1234 does not end it but the 2020 does. With no such date
    // the whole file name is the part. "2024-05-01_live.dmp" has an empty part, so the "live"
    // after the date does not count. The extension must be .dmp in either case, with nothing after
    // it.
    const Case cases[] = {
        {"REAPER_2024-05-01_123456.dmp", "REAPER", true},
        {"Cubase14.exe.5120.dmp", "Cubase14.exe.5120.dmp", true},
        {"notepad.exe.77.dmp", "notepad.exe.77.dmp", false},
        {"2024-05-01_live.dmp", "", false},
        {"olive.exe.1.dmp", "olive.exe.1.dmp", true},
        {"Studio One -1999-01-01.dmp", "Studio One", true},
        {"Bitwig Studio 2023.dmp", "Bitwig Studio 2023.dmp",
         true}, // a year after a blank does not end it
        {"FL Studio_ 2021x.dmp", "FL Studio_ 2021x.dmp", true},
        {"pluginval-1234-2020.DMP", "pluginval-1234", true},
        {"REAPER.dmp.txt", "REAPER.dmp.txt", false},
        {"REAPER.dmpx", "REAPER.dmpx", false},
        {"REAPER.dm", "REAPER.dm", false},
        {"REAPER", "REAPER", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crash_dump_application_part(c.name), c.application_part) << c.name;
        EXPECT_EQ(is_known_host_crash_dump(c.name), c.candidate) << c.name;
    }
}

// The fraction has zero, three, six or nine digits, whichever is the shortest that loses nothing.
// 120 ms gives ".120", while 123456700 ns is not a whole number of microseconds and so needs all
// nine digits, trailing zeros included.
TEST(SupportManifest, TimeIsWrittenInRfc3339WithTheShortestExactFraction) {
    EXPECT_EQ(format_rfc3339_utc(fixed_time()), "2026-12-11T01:15:30+00:00");
    EXPECT_EQ(format_rfc3339_utc(fixed_time(milliseconds{120})), "2026-12-11T01:15:30.120+00:00");
    EXPECT_EQ(format_rfc3339_utc(fixed_time(microseconds{123456})),
              "2026-12-11T01:15:30.123456+00:00");
    EXPECT_EQ(format_rfc3339_utc(fixed_time(nanoseconds{123456700})),
              "2026-12-11T01:15:30.123456700+00:00");
}

TEST(SupportManifest, EntryNamesComeFromTheFileName) {
    EXPECT_EQ(support_entry_name(fs::path("logs") / "Quorvane Latest.log"), "Quorvane Latest.log");
    // A path ending in a separator has an empty file name, just as an empty path does, so both
    // fall back to "file".
    EXPECT_EQ(support_entry_name(fs::path("folder") / ""), "file");
    EXPECT_EQ(support_entry_name(fs::path()), "file");
#ifndef _WIN32
    // These cases are left out on Windows, where a backslash separates folders and a colon can
    // belong to a drive name. Elsewhere both are ordinary characters in a file name and are
    // replaced by "_", while a name that is not valid UTF-8 is given up for "file".
    EXPECT_EQ(support_entry_name("/tmp/a:b\\c.dmp"), "a_b_c.dmp");
    EXPECT_EQ(support_entry_name(fs::path(std::string("/tmp/bad\xFF.log"))), "file");
#endif
}

// Each test gets its own folder tree and environment. SetUp creates only the dump folder, so the
// support folder is missing until a test or the code under test makes it.
class SupportFolders : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set_path("LOCALAPPDATA", temp_.path() / "Local");
        env_.set_path("HOME", temp_.path() / "home");
        env_.set_path("QUORVANE_HOST_DIAGNOSTIC_REPORTS_DIR", dumps());
        fs::create_directories(dumps());
    }
    fs::path dumps() const { return temp_.path() / "dumps"; }
    fs::path support() const {
        return temp_.path() / "Local" / "Brisomade" / "Quorvane" / "Support";
    }
    // The log list is captured by value because the closure outlives this call. The paths are not
    // checked here, which lets a test name a log that does not exist.
    SupportFileSources sources(std::vector<fs::path> logs) const {
        SupportFileSources result;
        result.collect_log_files = [logs] {
            return std::expected<std::vector<fs::path>, std::string>(logs);
        };
        result.now = [] { return fixed_time(nanoseconds{123456700}); };
        return result;
    }

    // Members are destroyed in reverse order, so env_ restores the variables before temp_ removes
    // the folder they point into.
    test::TempFolder temp_;
    test::ScopedEnvironment env_;
};

// All four count lines are written even when they are zero, and the lines for single files are
// simply absent.
TEST_F(SupportFolders, NoCrashDumpFolderLeavesOnlyTheCounts) {
    env_.unset("QUORVANE_HOST_DIAGNOSTIC_REPORTS_DIR");
    env_.unset("LOCALAPPDATA");
    EXPECT_EQ(support_manifest(fixed_time(), {}, select_host_crash_dumps(host_crash_dump_folder())),
              "created_at=2026-12-11T01:15:30+00:00\n"
              "included_log_files=0\n"
              "included_host_diagnostic_reports=0\n"
              "skipped_large_host_diagnostic_reports=0\n"
              "skipped_unreadable_host_diagnostic_reports=0\n");
    // A missing folder is the same as none.
    EXPECT_TRUE(select_host_crash_dumps(temp_.path() / "missing").included.empty());
    EXPECT_TRUE(select_host_crash_dumps(temp_.path() / "missing").skipped_unreadable.empty());
}

TEST_F(SupportFolders, AtMostEightNewestDumpsAreTaken) {
    for (int i = 0; i < 9; ++i) {
        // Ages run from 1000 s down to 920 s, so the ninth file is the newest and comes first.
        // Nine dumps of 1 MiB stay below the 10 MiB budget, which leaves the limit of eight as the
        // only reason to drop the oldest, dated 05-01.
        write_dump(dumps() / ("REAPER_2024-05-0" + std::to_string(i + 1) + ".dmp"), 1 * mib,
                   1000 - i * 10);
    }
    // This is the newest file of all but not a known host's, so it must not use up one of the
    // eight places.
    write_dump(dumps() / "notepad.exe.1.dmp", 10, 0);
    fs::create_directories(dumps() / "Live.dmp"); // a folder never counts
    const auto selection = select_host_crash_dumps(dumps());
    ASSERT_EQ(selection.included.size(), 8u);
    EXPECT_EQ(selection.included.front().filename(), "REAPER_2024-05-09.dmp");
    EXPECT_EQ(selection.included.back().filename(), "REAPER_2024-05-02.dmp");
    // A dump dropped by the count limit is not reported as skipped for its size.
    EXPECT_TRUE(selection.skipped_large.empty());
    EXPECT_TRUE(selection.skipped_unreadable.empty());
}

TEST_F(SupportFolders, SizeBudgetSkipsALargeDumpAndStillTakesALaterSmallerOne) {
    // Newest first, 6 MiB leaves 4 MiB of the budget. The 5 MiB dump does not fit and is recorded,
    // but the walk goes on and the 4 MiB dump fills the rest exactly, so the limit is inclusive.
    write_dump(dumps() / "Cubase.exe.1.dmp", 6 * mib, 30);
    write_dump(dumps() / "Cubase.exe.2.dmp", 5 * mib, 40);
    write_dump(dumps() / "Cubase.exe.3.dmp", 4 * mib, 50);
    const auto selection = select_host_crash_dumps(dumps());
    ASSERT_EQ(selection.included.size(), 2u);
    EXPECT_EQ(selection.included[0].filename(), "Cubase.exe.1.dmp");
    EXPECT_EQ(selection.included[1].filename(), "Cubase.exe.3.dmp"); // exactly 10 MiB in all
    ASSERT_EQ(selection.skipped_large.size(), 1u);
    EXPECT_EQ(selection.skipped_large[0].first.filename(), "Cubase.exe.2.dmp");
    EXPECT_EQ(selection.skipped_large[0].second, 5 * mib);
    const std::string manifest = support_manifest(fixed_time(), {}, selection);
    EXPECT_NE(manifest.find("skipped_large_host_diagnostic_reports=1\n"), std::string::npos);
    EXPECT_NE(manifest.find(
                  "host_diagnostic_report=host-diagnostic-reports/Cubase.exe.3.dmp size=4194304\n"),
              std::string::npos);
    // A skipped dump is listed by its bare file name, without the archive folder, since it has no
    // entry in the archive.
    EXPECT_NE(manifest.find("skipped_large_host_diagnostic_report=Cubase.exe.2.dmp size=5242880\n"),
              std::string::npos);
}

TEST_F(SupportFolders, DumpFolderThatIsAFileIsReportedAsUnreadable) {
    test::write_file(temp_.path() / "reports.txt", "not a folder");
    const auto selection = select_host_crash_dumps(temp_.path() / "reports.txt");
    ASSERT_EQ(selection.skipped_unreadable.size(), 1u);
    EXPECT_EQ(selection.skipped_unreadable[0].operation, "read_dir");
    const std::string manifest = support_manifest(fixed_time(), {}, selection);
    const std::string prefix =
        "skipped_unreadable_host_diagnostic_report=reports.txt operation=read_dir error=";
    ASSERT_NE(manifest.find(prefix), std::string::npos) << manifest;
    // The report is the manifest's last line, so an empty error text would leave just the line
    // break after the prefix.
    EXPECT_NE(manifest.substr(manifest.find(prefix) + prefix.size()), "\n") << "error text";
}

TEST_F(SupportFolders, ArchiveHoldsManifestLogsAndDumpsInOrder) {
    const auto logs = temp_.path() / "logs";
    test::write_file(logs / "Quorvane Latest.log", "current log\n");
    test::write_file(logs / "Quorvane 2026-12-10.log", "older log\n");
    test::write_file(logs / "Quorvane 2026-12-09.log", std::string(300000, 'l'));
    write_dump(dumps() / "REAPER_2024-05-01_1.dmp", 1000, 100);
    write_dump(dumps() / "Live 11.exe.7.dmp", 2000, 50);
    // The order of this list decides the place in the archive: the first log goes directly into
    // logs/, the later ones into logs/archived/.
    const std::vector<fs::path> log_files = {logs / "Quorvane Latest.log",
                                             logs / "Quorvane 2026-12-10.log",
                                             logs / "Quorvane 2026-12-09.log"};
    // Whatever is in the support folder goes.
    test::write_file(support() / "stray.txt", "x");
    test::write_file(support() / "old" / "nested.txt", "x");
    // The stray file is made read-only because Windows refuses to delete such a file until the
    // attribute is cleared.
    fs::permissions(support() / "stray.txt", fs::perms::owner_read, fs::perm_options::replace);

    const auto archive = make_support_file(sources(log_files));
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    EXPECT_EQ(*archive, support() / "Quorvane Support.zip");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(support())) {
        left.push_back(entry.path().filename());
    }
    // The exact comparison also shows that no working file stays behind next to the archive.
    EXPECT_EQ(left, std::vector<fs::path>{"Quorvane Support.zip"});

    // Sizes are byte counts: "current log\n" is 12 and "older log\n" is 10. The Live dump precedes
    // the REAPER one because it is 50 s old against 100 s.
    const std::string manifest =
        "created_at=2026-12-11T01:15:30.123456700+00:00\n"
        "included_log_files=3\n"
        "log_file=logs/Quorvane Latest.log size=12\n"
        "log_file=logs/archived/Quorvane 2026-12-10.log size=10\n"
        "log_file=logs/archived/Quorvane 2026-12-09.log size=300000\n"
        "included_host_diagnostic_reports=2\n"
        "skipped_large_host_diagnostic_reports=0\n"
        "skipped_unreadable_host_diagnostic_reports=0\n"
        "host_diagnostic_report=host-diagnostic-reports/Live 11.exe.7.dmp size=2000\n"
        "host_diagnostic_report=host-diagnostic-reports/REAPER_2024-05-01_1.dmp size=1000\n";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"manifest.txt", manifest},
        {"logs/Quorvane Latest.log", "current log\n"},
        {"logs/archived/Quorvane 2026-12-10.log", "older log\n"},
        {"logs/archived/Quorvane 2026-12-09.log", std::string(300000, 'l')},
        {"host-diagnostic-reports/Live 11.exe.7.dmp", std::string(2000, 'd')},
        {"host-diagnostic-reports/REAPER_2024-05-01_1.dmp", std::string(1000, 'd')},
    };
    const auto names = test::zip_entry_names(test::read_file(*archive));
    ASSERT_TRUE(names.has_value());
    std::vector<std::string> expected_names;
    for (const auto& [name, content] : expected) {
        expected_names.push_back(name);
    }
    // Only names and their order are compared here, with the manifest first.
    EXPECT_EQ(*names, expected_names);

    // Leave the archive for the independent reader, with what each entry must hold.
    if (const auto check = test::get_env("QUORVANE_ZIP_CHECK_DIR"); check && !check->empty()) {
        const fs::path folder(std::u8string(check->begin(), check->end()));
        fs::copy_file(*archive, folder / "support.zip", fs::copy_options::overwrite_existing);
        std::string listing;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Line i of names.txt, counted from zero, belongs to the file named i, so the reader
            // can pair names with contents although entry names contain slashes.
            listing += expected[i].first + "\n";
            test::write_file(folder / "support.zip.expected" / std::to_string(i),
                             expected[i].second);
        }
        test::write_file(folder / "support.zip.expected" / "names.txt", listing);
    }
}

TEST_F(SupportFolders, FailuresCarryTheirMessages) {
    const auto archive = support() / "Quorvane Support.zip";
    {
        // The collector's failure comes after the folder was emptied, before anything is written.
        test::write_file(support() / "stray.txt", "x");
        auto failing = sources({});
        failing.collect_log_files = [] {
            return std::expected<std::vector<fs::path>, std::string>(
                std::unexpect, "vartel_log is not writing to a log file");
        };
        const auto result = make_support_file(failing);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, DeviceErrorCode::INTERNAL);
        EXPECT_EQ(result.error().message,
                  "Failed to collect Quorvane log files: vartel_log is not writing to a log file");
        EXPECT_FALSE(fs::exists(support() / "stray.txt"));
        EXPECT_FALSE(fs::exists(archive));
    }
    {
        // A log file that cannot be opened ends the archive where it got to.
        const auto result = make_support_file(sources({temp_.path() / "missing.log"}));
        ASSERT_FALSE(result.has_value());
        const std::string prefix =
            "Failed to create Quorvane support file: " + test::utf8(archive) + ": ";
        EXPECT_TRUE(result.error().message.starts_with(prefix)) << result.error().message;
        EXPECT_GT(result.error().message.size(), prefix.size());
        const auto names = test::zip_entry_names(test::read_file(archive));
        ASSERT_TRUE(names.has_value());
        // The run fails, yet the archive can still be read: the manifest is complete and the
        // missing log already has its entry. A file at this path is therefore no proof of success;
        // the returned result is.
        EXPECT_EQ(*names, (std::vector<std::string>{"manifest.txt", "logs/missing.log"}));
    }
    {
        // This inner object saves the fixture's values and puts them back at the end of the block,
        // so the next case starts from the fixture's folders again.
        test::ScopedEnvironment env;
        env.unset("LOCALAPPDATA");
        env.unset("HOME");
        const auto result = make_support_file(sources({}));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "%LOCALAPPDATA% or $HOME is not set");
    }
    {
        // A file where the product folder should be.
        test::ScopedEnvironment env;
        env.set_path("LOCALAPPDATA", temp_.path() / "blocked");
        // write_file creates the parent folders and then a plain file named Quorvane, so the
        // Support folder cannot be created beneath it.
        test::write_file(temp_.path() / "blocked" / "Brisomade" / "Quorvane", "x");
        const auto result = make_support_file(sources({}));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().message.starts_with(
            "Failed to create Quorvane support file folder: " +
            test::utf8(temp_.path() / "blocked" / "Brisomade" / "Quorvane" / "Support") + ": "))
            << result.error().message;
    }
}

TEST_F(SupportFolders, TaskOpensTheArchiveFolderAndReportsAFailedOpen) {
    RecordingOpener opener;
    ASSERT_TRUE(generate_support_file_task(sources({}), opener).has_value());
    // The opener receives the folder, not the archive itself.
    EXPECT_EQ(opener.paths, std::vector<fs::path>{support()});
    EXPECT_TRUE(opener.urls.empty());

    opener.failure = "no handler";
    const auto result = generate_support_file_task(sources({}), opener);
    ASSERT_FALSE(result.has_value());
    // The message names the archive although it was the folder that failed to open, so the user
    // can still find the file, which is kept.
    EXPECT_EQ(result.error().message, "Failed to open Quorvane support file folder: " +
                                          test::utf8(support() / "Quorvane Support.zip") +
                                          ": no handler");
    EXPECT_TRUE(fs::exists(support() / "Quorvane Support.zip"));
}

#ifndef _WIN32
TEST_F(SupportFolders, EmptyingNeverFollowsALinkOutOfTheFolder) {
    const auto outside = temp_.path() / "outside";
    test::write_file(outside / "keep.txt", "keep");
    fs::create_directories(support());
    fs::create_directory_symlink(outside, support() / "link-to-outside");
    fs::create_symlink(outside / "keep.txt", support() / "file-link");
    ASSERT_TRUE(make_support_file(sources({})).has_value());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    // symlink_status looks at the link itself. A plain exists() would follow it and answer for the
    // target, which is meant to remain.
    EXPECT_FALSE(fs::exists(fs::symlink_status(support() / "link-to-outside")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(support() / "file-link")));
}
#endif

} // namespace
} // namespace quorvane
