/*
 * Checks the exact text of a log record: UTC time to the second, level padded to five characters,
 * target, and message, ending in a line feed. Expected strings are compared whole, so spacing and
 * line ends count as part of the format. The cases also cover dates around the epoch and leap
 * years, and line breaks inside a record, which must be followed by an indent so that continuation
 * text never starts at the left edge.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "vartel_log/log_line.hpp"

namespace {

using namespace std::chrono;
using vartel::log::Level;

// Builds a time point from calendar fields read as UTC, so the results do not depend on the time
// zone of the machine.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss,
                             milliseconds extra = {}) {
    // The date converts to midnight and the rest is added as durations. Out-of-range hours or
    // minutes would carry over rather than fail.
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss) + extra;
}

struct LineCase {
    const char* name;
    system_clock::time_point time;
    Level level;
    const char* target;
    const char* message;
    const char* expected;
};

class LogLineFormat : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLineFormat, WritesTheRecordAsOneLine) {
    const LineCase& c = GetParam();
    EXPECT_EQ(vartel::log::format_log_line(c.time, c.level, c.target, c.message), c.expected);
}

// Shared by the cases that test something other than time, so their expected lines all start with
// the same stamp.
const auto k_time = utc(2025, 5, 11, 5, 30, 12);

// Seconds are floored, not rounded or cut towards zero: 12.999 prints as 12, and half a second
// before the epoch prints as 23:59:59 of the day before, where cutting towards zero would give
// 1970. An indent of four spaces follows LF, CR LF or a lone CR, with CR LF treated as one break.
// The original break characters are kept, and a break in the target is indented in the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineFormat,
    ::testing::Values(
        LineCase{"Info", k_time, Level::info, "quorvane_plugin::diagnostics",
                 "Quorvane Sentry diagnostics enabled",
                 "[2025-05-11T05:30:12Z INFO  quorvane_plugin::diagnostics] Quorvane Sentry "
                 "diagnostics enabled\n"},
        LineCase{"Error", k_time, Level::error, "a", "m", "[2025-05-11T05:30:12Z ERROR a] m\n"},
        LineCase{"Warn", k_time, Level::warn, "a", "m", "[2025-05-11T05:30:12Z WARN  a] m\n"},
        LineCase{"Debug", k_time, Level::debug, "a", "m", "[2025-05-11T05:30:12Z DEBUG a] m\n"},
        LineCase{"Trace", k_time, Level::trace, "a", "m", "[2025-05-11T05:30:12Z TRACE a] m\n"},
        LineCase{"EmptyTargetDropsItsSpace", k_time, Level::info, "", "hello",
                 "[2025-05-11T05:30:12Z INFO ] hello\n"},
        LineCase{"EmptyMessage", k_time, Level::warn, "t", "", "[2025-05-11T05:30:12Z WARN  t] \n"},
        LineCase{"FractionDroppedNotRounded", utc(2025, 5, 11, 5, 30, 12, milliseconds(999)),
                 Level::info, "t", "m", "[2025-05-11T05:30:12Z INFO  t] m\n"},
        LineCase{"Epoch", system_clock::time_point{}, Level::info, "t", "m",
                 "[1970-01-01T00:00:00Z INFO  t] m\n"},
        LineCase{"LeapDay", utc(2024, 2, 29, 23, 59, 59), Level::info, "t", "m",
                 "[2024-02-29T23:59:59Z INFO  t] m\n"},
        LineCase{"CenturyNotLeap", utc(2100, 3, 1, 0, 0, 0), Level::info, "t", "m",
                 "[2100-03-01T00:00:00Z INFO  t] m\n"},
        LineCase{"BeforeEpochFloorsTheSecond", utc(1969, 12, 31, 23, 59, 59, milliseconds(500)),
                 Level::info, "t", "m", "[1969-12-31T23:59:59Z INFO  t] m\n"},
        LineCase{"LineBreakIndentsContinuation", k_time, Level::info, "t", "first\nsecond",
                 "[2025-05-11T05:30:12Z INFO  t] first\n    second\n"},
        LineCase{"TrailingLineBreak", k_time, Level::info, "t", "end\n",
                 "[2025-05-11T05:30:12Z INFO  t] end\n    \n"},
        // Text from a host or a page must not be able to start a line that looks like a
        // record of its own, whatever line-break convention it uses.
        LineCase{"ForgedRecordAfterLf", k_time, Level::info, "t",
                 "host=x\n[2025-05-11T05:30:12Z ERROR fake] boom",
                 "[2025-05-11T05:30:12Z INFO  t] host=x\n    [2025-05-11T05:30:12Z ERROR fake] "
                 "boom\n"},
        LineCase{"CrLfIndentsOnce", k_time, Level::info, "t", "a\r\nb",
                 "[2025-05-11T05:30:12Z INFO  t] a\r\n    b\n"},
        LineCase{"LoneCrIndents", k_time, Level::info, "t", "a\rb",
                 "[2025-05-11T05:30:12Z INFO  t] a\r    b\n"},
        LineCase{"BreakInTarget", k_time, Level::info, "t\nx", "m",
                 "[2025-05-11T05:30:12Z INFO  t\n    x] m\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Colour is an optional last argument; the cases above leave it out and expect no escape codes.
TEST(LogLineColour, WrapsOnlyThePaddedLevel) {
    // Escape code 33 turns on yellow and 0 resets it. The padding space of "WARN " lies inside the
    // coloured part and the separator before the target lies outside, so the visible columns match
    // those of the plain format.
    EXPECT_EQ(vartel::log::format_log_line(k_time, Level::warn, "t", "m", true),
              "[2025-05-11T05:30:12Z \x1b[33mWARN \x1b[0m t] m\n");
}

} // namespace
