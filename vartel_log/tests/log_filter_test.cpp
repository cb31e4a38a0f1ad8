/*
 * Checks the parser for log filter text and the decisions of the filter it builds. Text is a
 * comma-separated list of directives, each a level, a target or target=level, with an optional
 * message pattern after a slash. Parsing does not fail as a whole: bad directives are dropped and
 * reported as warnings next to a usable filter. A record is judged by level and target through
 * enabled, by its text through message_passes, and max_level gives a quick upper bound for both.
 */
#include <gtest/gtest.h>

#include "vartel_log/log_filter.hpp"

namespace {

using vartel::log::Level;
using vartel::log::parse_log_filter;

struct FilterCase {
    const char* filter_text;
    Level level;
    const char* target;
    bool enabled;
};

class LogFilterDirectives : public ::testing::TestWithParam<FilterCase> {};

// Parses afresh for each row, so a row shows the effect of its own text alone. Warnings are not
// looked at here, even for rows with bad directives.
TEST_P(LogFilterDirectives, DecidesPerLevelAndTarget) {
    const FilterCase& c = GetParam();
    const auto parsed = parse_log_filter(c.filter_text);
    EXPECT_EQ(parsed.filter.enabled(c.level, c.target), c.enabled)
        << "filter '" << c.filter_text << "' level " << static_cast<int>(c.level) << " target '"
        << c.target << "'";
    // The front end's cheap check must never refuse a record the directives accept.
    if (c.enabled) {
        // Levels compare by verbosity, with the more verbose one greater. If max_level were too
        // low, a caller using it as an early exit would lose records that a directive had enabled.
        EXPECT_LE(c.level, parsed.filter.max_level());
    }
}

// Has a sub-module part, so a directive naming only the piece before "::" must match it as a
// parent.
constexpr const char* k_adapter = "vartel_clavo_device_adapter::plugin";

// A target matches itself and anything below it at a "::" boundary: a::b covers a::b::c but not
// a::bc or a. In "trace,a=off" the directive for a beats the general level, so a::b is silent even
// for errors while b is still logged. A target without a level enables everything down to trace.
// When only bad directives are given, info applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilterDirectives,
    ::testing::Values(
        // The default and plain levels.
        FilterCase{"", Level::info, k_adapter, true},
        FilterCase{"", Level::debug, k_adapter, false},
        FilterCase{"warn", Level::warn, k_adapter, true},
        FilterCase{"warn", Level::info, k_adapter, false},
        FilterCase{"TRACE", Level::trace, "", true}, FilterCase{"off", Level::error, "a", false},
        // Targets and their sub-modules.
        FilterCase{"vartel_clavo_device_adapter=debug", Level::debug, k_adapter, true},
        FilterCase{"vartel_clavo_device_adapter=debug", Level::error, "quorvane_plugin", false},
        FilterCase{"a::b=trace", Level::trace, "a::b", true},
        FilterCase{"a::b=trace", Level::trace, "a::b::c", true},
        FilterCase{"a::b=trace", Level::trace, "a::bc", false},
        FilterCase{"a::b=trace", Level::trace, "a", false},
        FilterCase{"vartel_log", Level::trace, "vartel_log", true},
        // The most specific directive wins, whatever the order.
        FilterCase{"info,a::b=debug", Level::debug, "a::b::c", true},
        FilterCase{"a::b=debug,info", Level::debug, "a::x", false},
        FilterCase{"trace,a=off", Level::error, "a::b", false},
        FilterCase{"trace,a=off", Level::error, "b", true},
        FilterCase{"a=warn,a=debug", Level::debug, "a", true},
        // Spaces around parts, bad parts ignored.
        FilterCase{" warn , a = debug ", Level::debug, "a", true},
        FilterCase{"a=loud,warn", Level::warn, "a", true},
        FilterCase{"a=loud,warn", Level::info, "a", false},
        FilterCase{"a=loud", Level::info, "a", true}, FilterCase{"=debug", Level::info, "a", true},
        FilterCase{"a=debug=x", Level::info, "a", true}));

// Warnings come in the order of the text and quote the directive; the valid "warn" between the two
// bad ones adds none.
TEST(LogFilterParse, ReportsEachIgnoredDirective) {
    const auto parsed = parse_log_filter("a=loud,warn,=debug");
    ASSERT_EQ(parsed.warnings.size(), 2u);
    EXPECT_EQ(parsed.warnings[0], "warning: invalid log filter directive 'a=loud', ignoring it");
    EXPECT_EQ(parsed.warnings[1], "warning: invalid log filter directive '=debug', ignoring it");
}

TEST(LogFilterParse, MaxLevelIsTheMostVerboseDirective) {
    EXPECT_EQ(parse_log_filter("").filter.max_level(), Level::info);
    // The maximum is taken over all directives, so debug for one target raises it although the
    // general level is error.
    EXPECT_EQ(parse_log_filter("error,a=debug").filter.max_level(), Level::debug);
    EXPECT_EQ(parse_log_filter("off").filter.max_level(), Level::off);
    EXPECT_EQ(vartel::log::LogFilter().max_level(), Level::info);
}

TEST(LogFilterParse, PatternAfterSlashFiltersMessages) {
    // The part before the slash sets levels as usual, and "session" only has to occur somewhere in
    // the message. Level and message are separate questions, so a caller must ask both.
    const auto parsed = parse_log_filter("debug/session");
    EXPECT_TRUE(parsed.filter.enabled(Level::debug, "a"));
    EXPECT_TRUE(parsed.filter.message_passes("Quorvane session_end status=normal"));
    EXPECT_FALSE(parsed.filter.message_passes("other"));
    EXPECT_TRUE(parse_log_filter("debug").filter.message_passes("anything"));
    // A pattern alone keeps the default levels.
    const auto pattern_only = parse_log_filter("/x");
    EXPECT_TRUE(pattern_only.filter.enabled(Level::info, "a"));
    EXPECT_FALSE(pattern_only.filter.enabled(Level::debug, "a"));
}

} // namespace
