// Sets up the process's logger for real. Set-up happens once per process, so every test here
// needs a process of its own (ctest runs each test case alone); in a process where a logger
// already exists a test skips itself.
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "test_environment.hpp"
#include "vartel_log/log_collection.hpp"
#include "vartel_log/log_setup.hpp"
#include "vartel_log/logger.hpp"

namespace {

namespace fs = std::filesystem;
using vartel::log::Level;
using vartel::log::testing::read_file;
using vartel::log::testing::TempFolder;
using vartel::log::testing::write_file;

// u8string returns char8_t characters, which don't convert to std::string directly, so they are
// copied one by one.
std::string text(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// A final newline does not produce an extra empty line, and a last line without one is kept:
// "a\nb\n" and "a\nb" both give two lines. The line counts in the tests rely on this.
std::vector<std::string> lines_of(const std::string& content) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < content.size();) {
        const std::size_t end = content.find('\n', start);
        // When no newline is left, `end` is npos and the count is huge; substr cuts it to the end
        // of the text.
        lines.push_back(content.substr(start, end - start));
        start = end == std::string::npos ? content.size() : end + 1;
    }
    return lines;
}

// What follows the time stamp: " LEVEL target] message".
std::string without_time(const std::string& line) {
    // The stamp takes 22 characters: a bracket, ten for the date, T, eight for the time, Z and a
    // space.
    return line.size() > 22 ? line.substr(22) : line;
}

// Gives each test a temporary folder and an environment without the four variables that set-up
// reads, so that settings of the machine running the tests can't change the outcome.
class InitLogging : public ::testing::Test {
protected:
    void SetUp() override {
        // An installed logger can't be replaced, so expectations about a first set-up would fail
        // here for no good reason.
        if (vartel::log::installed_logger() != nullptr) {
            GTEST_SKIP() << "needs a fresh process (run through ctest)";
        }
        temp.keep();
        vartel::log::testing::unset_environment("VARTEL_LOG");
        vartel::log::testing::unset_environment("VARTEL_LOG_DIR");
        vartel::log::testing::unset_environment("LOCALAPPDATA");
        vartel::log::testing::unset_environment("VARTEL_LOG_STYLE");
    }
    fs::path stderr_file() const { return temp.path() / "stderr.txt"; }
    TempFolder temp;
};

TEST_F(InitLogging, RotatesWritesTheFileAndFeedsTheCollector) {
    const fs::path folder = temp.path() / "logs";
    fs::create_directories(folder);
    // A current log must already exist, otherwise the set-up would have nothing to rotate into an
    // archive.
    write_file(folder / "Quorvane Latest.log", 10, std::chrono::seconds(60));
    vartel::log::testing::set_environment("VARTEL_LOG_DIR", text(folder));

    // Held in an optional so that the capture can be ended in the middle of the test, before its
    // file is read.
    std::optional<vartel::log::testing::StderrCapture> capture(std::in_place, stderr_file());
    // Concurrent first calls: exactly one set-up.
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([] { vartel::log::init_logging("Quorvane"); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    ASSERT_NE(vartel::log::installed_logger(), nullptr);

    const fs::path current = folder / "Quorvane Latest.log";
    std::vector<fs::path> archives;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path() != current) {
            archives.push_back(entry.path());
        }
    }
    // One archive shows that four concurrent calls rotated once; a second rotation would have left
    // another file behind.
    ASSERT_EQ(archives.size(), 1u);
    const std::string archive_name = text(archives[0].filename());
    // The time in the archive's name is not known beforehand, so only its start, its ending and,
    // below, its length are checked.
    EXPECT_TRUE(archive_name.starts_with("Quorvane 2") && archive_name.ends_with(".log"))
        << archive_name;
    EXPECT_EQ(archive_name.size(), std::string("Quorvane 20250511_143012_045.log").size());
    // Still empty, because set-up messages go to standard error alone and no record has been
    // logged yet.
    EXPECT_EQ(fs::file_size(current), 0u);

    // The session header and end lines as the entry writes them, through the front end.
    constexpr auto target = "quorvane_plugin::diagnostics";
    VARTEL_LOG_INFO(target, "Quorvane diagnostic_session_id={}", "qv-19a2b3c4d5e");
    VARTEL_LOG_INFO(target,
                    "Quorvane session_header product={} stack={} plugin_version=1.0.6 "
                    "target_os={} target_arch={} os_version={}",
                    "quorvane", "wrac", "windows", "x86_64", "unknown");
    VARTEL_LOG_DEBUG(target, "not written at the default level");
    // The newline inside the message is the point here: the rest must come out as an indented
    // continuation line, so that text in a message can't pass for a record of its own.
    VARTEL_LOG_WARN("vartel_clavo_device_adapter::plugin", "path=C:\\a\nforged");
    VARTEL_LOG_INFO(target, "Quorvane session_end status=normal diagnostic_session_id={}",
                    "qv-19a2b3c4d5e");

    capture.reset();

    // The file can be read while the logger still has it open.
    const std::string file_text = read_file(current);
    // Standard error gets the set-up line and then the very same record lines.
    EXPECT_EQ(read_file(stderr_file()), "[vartel_log] output=" + text(current) + "\n" + file_text);
    const auto lines = lines_of(file_text);
    // Four records pass the filter and the one with the newline takes two lines; the debug record
    // is missing.
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& line : lines) {
        if (!line.starts_with("    ")) {
            // Picks the fixed characters of the stamp by position: the bracket at 0, T at 11, and
            // Z with a space at 20 and 21. Continuation lines have no stamp and are left out.
            EXPECT_EQ(line.substr(0, 1) + line.substr(11, 1) + line.substr(20, 2), "[TZ ") << line;
        }
    }
    // Level names are padded to five characters, hence the two spaces after INFO and WARN.
    EXPECT_EQ(without_time(lines[0]),
              "INFO  quorvane_plugin::diagnostics] Quorvane diagnostic_session_id=qv-19a2b3c4d5e");
    EXPECT_EQ(without_time(lines[1]),
              "INFO  quorvane_plugin::diagnostics] Quorvane session_header product=quorvane "
              "stack=wrac plugin_version=1.0.6 target_os=windows target_arch=x86_64 "
              "os_version=unknown");
    EXPECT_EQ(without_time(lines[2]), "WARN  vartel_clavo_device_adapter::plugin] path=C:\\a");
    EXPECT_EQ(lines[3], "    forged");
    EXPECT_EQ(without_time(lines[4]),
              "INFO  quorvane_plugin::diagnostics] Quorvane session_end status=normal "
              "diagnostic_session_id=qv-19a2b3c4d5e");

    // The recorded destination is the canonical current file; the collector starts there.
    const auto* recorded = vartel::log::recorded_log_destination();
    ASSERT_NE(recorded, nullptr);
    ASSERT_TRUE(recorded->has_value());
    EXPECT_EQ(**recorded, fs::canonical(current));
    const auto collected = vartel::log::collect_log_files(30, 5 * 1024 * 1024);
    ASSERT_TRUE(collected.has_value()) << collected.error().message;
    // The current file comes first and the archive second.
    ASSERT_EQ(collected->size(), 2u);
    EXPECT_EQ(collected->at(0), **recorded);
    // Only the file names are compared, as the collector starts from the canonical path and the
    // test's own folder may be spelled differently.
    EXPECT_EQ(collected->at(1).filename(), archives[0].filename());

    // A second set-up (another entry in the same process) changes nothing.
    vartel::log::testing::set_environment("VARTEL_LOG_DIR", text(temp.path() / "elsewhere"));
    // The variable now points elsewhere, so a set-up that wrongly ran again would show up as a new
    // folder there or as another archive in the old one.
    vartel::log::init_logging("Other");
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    vartel::log::record_log_destination(std::nullopt); // the first record stays
    // Compares the pointers, not just the paths: the first recorded object itself must still be in
    // place.
    EXPECT_EQ(vartel::log::recorded_log_destination(), recorded);
}

// The tee writer ignores a failed write to standard error, so the record must reach the file
// anyway. This test also covers the folder built from LOCALAPPDATA and the app name.
TEST_F(InitLogging, WritesTheFileWhenTheHostGaveNoStandardError) {
    vartel::log::testing::set_environment("LOCALAPPDATA", text(temp.path()));
    const fs::path current =
        temp.path() / "Brisomade" / "Logs" / "Quorvane" / "Quorvane Latest.log";
    {
        // The block ends the closed state before the assertions, which may need standard error to
        // report.
        vartel::log::testing::ClosedStderr closed;
        vartel::log::init_logging("Quorvane");
        VARTEL_LOG_ERROR("quorvane_plugin", "written while standard error is closed");
    }
    const auto lines = lines_of(read_file(current));
    // Just the record: the output line that set-up writes to standard error never goes into the
    // file.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(without_time(lines[0]),
              "ERROR quorvane_plugin] written while standard error is closed");
}

// environment_text answers none for such a value, so choose_log_directory treats the variable as
// unset and takes the next choice.
TEST_F(InitLogging, VartelLogDirThatIsNotUnicodeFallsBackToLocalAppData) {
    vartel::log::testing::set_environment_not_unicode("VARTEL_LOG_DIR");
    vartel::log::testing::set_environment("LOCALAPPDATA", text(temp.path()));
    vartel::log::init_logging("Quorvane");
    EXPECT_TRUE(
        fs::exists(temp.path() / "Brisomade" / "Logs" / "Quorvane" / "Quorvane Latest.log"));
}

// With neither folder variable set, choose_log_directory has nothing to offer and the logger is
// built on standard error.
TEST_F(InitLogging, WithoutAnyFolderLogsToStandardErrorOnly) {
    {
        vartel::log::testing::StderrCapture capture(stderr_file());
        vartel::log::init_logging("Quorvane");
        VARTEL_LOG_INFO("vartel_log", "to standard error");
    }
    const auto lines = lines_of(read_file(stderr_file()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[vartel_log] output=stderr");
    EXPECT_EQ(without_time(lines[1]), "INFO  vartel_log] to standard error");
    ASSERT_NE(vartel::log::installed_logger(), nullptr);
    const auto* recorded = vartel::log::recorded_log_destination();
    ASSERT_NE(recorded, nullptr);
    // The pointer is set but the optional is empty, which is how "set up without a file" differs
    // from "not set up". The collector then has no place to start and reports an error.
    EXPECT_FALSE(recorded->has_value());
    const auto collected = vartel::log::collect_log_files(30, 5 * 1024 * 1024);
    ASSERT_FALSE(collected.has_value());
    EXPECT_EQ(collected.error().message, "vartel_log is not writing to a log file");
}

TEST_F(InitLogging, FolderThatCannotBeCreatedFallsBackToStandardError) {
    // An ordinary file stands where a parent folder would be needed, so creating the folder fails
    // on every platform, whatever rights the user has.
    write_file(temp.path() / "plain-file", 1);
    const fs::path folder = temp.path() / "plain-file" / "logs";
    vartel::log::testing::set_environment("VARTEL_LOG_DIR", text(folder));
    {
        vartel::log::testing::StderrCapture capture(stderr_file());
        vartel::log::init_logging("Quorvane");
    }
    const auto lines = lines_of(read_file(stderr_file()));
    // The reason comes first and the fallback's output line second, since init_file_logging prints
    // the preparation messages before it switches over.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Failed to create log directory '" + text(folder) + "': "))
        << lines[0];
    EXPECT_EQ(lines[1], "[vartel_log] output=stderr");
    const auto* recorded = vartel::log::recorded_log_destination();
    ASSERT_NE(recorded, nullptr);
    EXPECT_FALSE(recorded->has_value());
}

TEST_F(InitLogging, EmptyVartelLogDirMeansTheCurrentFolder) {
    const fs::path folder = temp.path() / "cwd";
    fs::create_directories(folder);
    write_file(folder / "Quorvane Latest.log", 3);
    // Changes the folder for the whole process, which does no harm to other tests as long as each
    // one runs alone.
    fs::current_path(folder);
    vartel::log::testing::set_environment("VARTEL_LOG_DIR", "");
    // Set as well, to prove that an empty VARTEL_LOG_DIR still takes precedence over it.
    vartel::log::testing::set_environment("LOCALAPPDATA", text(temp.path()));
    vartel::log::init_logging("Quorvane");
    VARTEL_LOG_INFO("vartel_log", "here");
    EXPECT_FALSE(fs::exists(temp.path() / "Brisomade"));
    // Two entries: the earlier file, now an archive, and the new current one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    EXPECT_TRUE(read_file(folder / "Quorvane Latest.log").ends_with("] here\n"));
    const auto* recorded = vartel::log::recorded_log_destination();
    ASSERT_NE(recorded, nullptr);
    ASSERT_TRUE(recorded->has_value());
    // The configured folder was empty, so the prepared path is relative; only the canonical form
    // stays right if the host changes its current folder later.
    EXPECT_TRUE((*recorded)->is_absolute());
    EXPECT_EQ(**recorded, fs::canonical(folder / "Quorvane Latest.log"));
}

TEST_F(InitLogging, FilterComesFromTheEnvironment) {
    vartel::log::testing::set_environment("VARTEL_LOG_DIR", text(temp.path()));
    // Mixes a general level, a level for one target and a directive with an unknown level. The bad
    // one must cost a warning and leave the other two in force.
    vartel::log::testing::set_environment("VARTEL_LOG",
                                          "warn,quorvane_plugin::diagnostics=debug,bad=loud");
    {
        vartel::log::testing::StderrCapture capture(stderr_file());
        vartel::log::init_logging("Quorvane");
    }
    // The filter is read when the logger is built, after the output line.
    const auto lines = lines_of(read_file(stderr_file()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "warning: invalid log filter directive 'bad=loud', ignoring it");
    // The target's own directive lets debug through but not trace, while other targets follow the
    // general level: info is dropped and warn passes.
    EXPECT_TRUE(vartel::log::enabled(Level::debug, "quorvane_plugin::diagnostics"));
    EXPECT_FALSE(vartel::log::enabled(Level::trace, "quorvane_plugin::diagnostics"));
    EXPECT_FALSE(vartel::log::enabled(Level::info, "run_loop"));
    EXPECT_TRUE(vartel::log::enabled(Level::warn, "run_loop"));
}

} // namespace
