/*
 * Checks the path of a log record from the filter to its output. A Logger drops or formats the
 * record and hands the finished line to its sink, here either an in-memory CaptureSink or a
 * LogTeeWriter that writes both a file and standard error. Tests that read the log file do so
 * while the writer still exists, so the lines must have reached the file by then. The last test
 * goes through the logging macros instead and needs a process with no installed logger.
 */
#include <thread>

#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "test_environment.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_log/log_line.hpp"
#include "vartel_log/logger.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

namespace fs = std::filesystem;
using vartel::log::Level;
using vartel::log::LogFile;
using vartel::log::Logger;
using vartel::log::LogTeeWriter;
using vartel::log::testing::read_file;
using vartel::log::testing::TempFolder;

// Counts how often it is formatted, to prove a disabled record formats nothing.
struct Expensive {
    static inline int formatted = 0;
};

} // namespace

// A specialization must be declared in a namespace that encloses fmt, so the unnamed namespace is
// closed before it and reopened after. Parsing of "{}" is inherited from the string_view
// formatter.
template <>
struct fmt::formatter<Expensive> : fmt::formatter<std::string_view> {
    auto format(const Expensive&, format_context& context) const {
        ++Expensive::formatted;
        return fmt::formatter<std::string_view>::format("expensive", context);
    }
};

namespace {

// The Logger takes ownership of its sink, so the lines live in a vector owned by the test. Declare
// that vector before the logger, since the sink holds only a reference to it.
class CaptureSink final : public vartel::log::LogSink {
public:
    explicit CaptureSink(std::vector<std::string>& lines)
        : lines_(lines) {}
    std::error_code write(std::string_view bytes) noexcept override {
        // Copies the bytes and adds one element per write, so the vector's size counts writes, not
        // newlines.
        lines_.emplace_back(bytes);
        return {};
    }
    void flush() noexcept override { ++flushes; }
    int flushes = 0;

private:
    std::vector<std::string>& lines_;
};

std::error_code failing_stderr(std::string_view) noexcept {
    return std::make_error_code(std::errc::bad_file_descriptor);
}

std::shared_ptr<vartel::Mutex<LogFile>> open_shared(const fs::path& path) {
    auto file = LogFile::open_for_append(path);
    EXPECT_TRUE(file.has_value());
    return std::make_shared<vartel::Mutex<LogFile>>(std::move(*file));
}

TEST(LogTeeWriter, WritesTheFileWhenStandardErrorFails) {
    TempFolder temp;
    const fs::path path = temp.path() / "Quorvane Latest.log";
    LogTeeWriter tee(open_shared(path), failing_stderr);
    // An error_code converts to true when it holds an error, so this expects success although the
    // standard error half has failed.
    EXPECT_FALSE(tee.write("[line one]\n"));
    EXPECT_FALSE(tee.write("[line two]\n"));
    tee.flush();
    EXPECT_EQ(read_file(path), "[line one]\n[line two]\n");
}

TEST(LogTeeWriter, WritesTheFileWhileTheProcessStandardErrorIsClosed) {
    TempFolder temp;
    const fs::path path = temp.path() / "Quorvane Latest.log";
    Logger logger(vartel::log::LogFilter(), std::make_unique<LogTeeWriter>(open_shared(path)));
    {
        vartel::log::testing::ClosedStderr closed;
        // Proves that standard error really refuses writes; otherwise the test could pass without
        // exercising the failure. The scope then restores it before the checks below.
        ASSERT_TRUE(vartel::log::write_to_stderr("x"));
        logger.log(Level::warn, "vartel_clavo_device_adapter::plugin", "host=Some DAW");
    }
    const std::string text = read_file(path);
    // Only the end is compared because the time stamp varies. WARN is followed by two spaces,
    // which lines it up with five-letter levels such as DEBUG.
    EXPECT_TRUE(text.ends_with(" WARN  vartel_clavo_device_adapter::plugin] host=Some DAW\n"))
        << text;
}

TEST(Logger, WritesOneFormattedLineAndFlushesPerRecord) {
    std::vector<std::string> lines;
    auto sink = std::make_unique<CaptureSink>(lines);
    // Taken before the move; it stays usable as long as the logger owns the sink.
    CaptureSink* raw = sink.get();
    Logger logger(vartel::log::parse_log_filter("debug").filter, std::move(sink));
    const auto time = std::chrono::sys_days(std::chrono::year(2025) / 5 / 11) +
                      std::chrono::hours(5) + std::chrono::minutes(30) + std::chrono::seconds(12);
    logger.log_at(time, Level::debug, "run_loop", "a\nb");
    ASSERT_EQ(lines.size(), 1u);
    // The line break inside the message stays within one write, and the text after it is indented
    // by four spaces.
    EXPECT_EQ(lines[0], "[2025-05-11T05:30:12Z DEBUG run_loop] a\n    b\n");
    EXPECT_EQ(raw->flushes, 1);
}

TEST(Logger, MessagePatternDropsOtherRecords) {
    std::vector<std::string> lines;
    // The part after the slash is matched against the message. Both records below are at info, so
    // only the pattern can tell them apart: "session" occurs inside "session_end".
    Logger logger(vartel::log::parse_log_filter("info/session").filter,
                  std::make_unique<CaptureSink>(lines));
    logger.log(Level::info, "t", "Quorvane session_end status=normal");
    logger.log(Level::info, "t", "unrelated");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("] Quorvane session_end status=normal\n"));
}

TEST(Logger, LinesOfConcurrentThreadsNeverInterleave) {
    TempFolder temp;
    const fs::path path = temp.path() / "Quorvane Latest.log";
    Logger logger(vartel::log::LogFilter(),
                  std::make_unique<LogTeeWriter>(open_shared(path), failing_stderr));
    constexpr int k_threads = 6;
    constexpr int k_records = 200;
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        // The index is captured by value because the loop changes it while threads start; the rest
        // may be by reference since every thread is joined before those objects go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < k_records; ++i) {
                logger.log(Level::info, "thread" + std::to_string(t), payload);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string text = read_file(path);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(text.data() + start, end - start);
        // A line torn by another thread would lose its opening bracket or its unbroken run of 300
        // payload characters.
        EXPECT_TRUE(line.starts_with("[") && line.ends_with("] " + payload)) << line;
        ++lines;
        start = end + 1;
    }
    // 6 threads times 200 records gives 1200 lines, so a lost record fails here even if the
    // remaining lines are whole.
    EXPECT_EQ(lines, static_cast<std::size_t>(k_threads * k_records));
}

// Runs in a process without set-up: the default filter (info) is in force.
TEST(LogFrontEnd, DisabledRecordCostsNoFormattingAllocationOrLock) {
    Expensive::formatted = 0;
    // The counter is per thread and never reset, so it is compared with this starting value.
    const auto locks_before = vartel::lock_acquisitions_on_this_thread();
    test_support::AllocationScope allocations;
    for (int i = 0; i < 100; ++i) {
        VARTEL_LOG_DEBUG("quorvane_core_device::processor", "value {}", Expensive{});
        VARTEL_LOG_TRACE("quorvane_core_device::processor", "value {}", Expensive{});
    }
    EXPECT_EQ(allocations.allocations(), 0u);
    EXPECT_EQ(vartel::lock_acquisitions_on_this_thread(), locks_before);
    EXPECT_EQ(Expensive::formatted, 0);
    EXPECT_FALSE(vartel::log::enabled(Level::debug, "any"));
    EXPECT_TRUE(vartel::log::enabled(Level::info, "any"));
    EXPECT_EQ(vartel::log::installed_logger(), nullptr);
}

} // namespace
