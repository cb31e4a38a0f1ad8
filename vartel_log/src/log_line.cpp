/*
 * Builds the text of a log record by appending to a caller's string piece by piece: time, padded
 * level, optional target, message. The time is cut to whole seconds, split into a day count and a
 * second of the day, and the day count becomes a calendar date by integer arithmetic alone. Target
 * and message both pass through the indenting step, so the closing newline is the one line break
 * not followed by spaces.
 */
#include "vartel_log/log_line.hpp"

#include <array>

#include <fmt/format.h>

namespace vartel::log {
namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a Gregorian date (the well-known era-based conversion; exact for
// every 64-bit day count we can meet).
CivilDate civil_from_days(std::int64_t days) noexcept {
    // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its year. 1970-01-01
    // becomes 719468: era 4, day_of_era 135080, year_of_era 369, day_of_year 306, mp 10, hence day
    // 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Division truncates towards zero, so negative counts are shifted first to make it a floor;
    // day_of_era then stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so the calendar year is one higher for
    // them.
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
    return {year, month, day};
}

std::string_view level_colour(Level level) noexcept {
    switch (level) {
    case Level::error:
        return "\x1b[31m";
    case Level::warn:
        return "\x1b[33m";
    case Level::info:
        return "\x1b[32m";
    case Level::debug:
        return "\x1b[34m";
    case Level::trace:
        return "\x1b[36m";
    case Level::off:
        break;
    }
    return "";
}

} // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
    case Level::error:
        return "ERROR";
    case Level::warn:
        return "WARN";
    case Level::info:
        return "INFO";
    case Level::debug:
        return "DEBUG";
    case Level::trace:
        return "TRACE";
    case Level::off:
        break;
    }
    return "OFF";
}

void append_utc_time(std::string& out, std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time).time_since_epoch().count();
    std::int64_t days = seconds / 86400;
    std::int64_t second_of_day = seconds % 86400;
    // One second before 1970 divides into day 0 and second -1; this corrects it to day -1 and
    // second 86399, which is 23:59:59 on 31 December 1969.
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year,
                   date.month, date.day, second_of_day / 3600, (second_of_day / 60) % 60,
                   second_of_day % 60);
}

void append_indented(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out.push_back(c);
        // In "\r\n" the indent waits for the "\n", so the pair stays together.
        if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            out.append("    ");
        }
    }
}

void append_log_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                     std::string_view target, std::string_view message, bool colour) {
    out.push_back('[');
    append_utc_time(out, time);
    out.push_back(' ');
    if (colour) {
        out.append(level_colour(level));
    }
    fmt::format_to(std::back_inserter(out), "{:<5}", level_name(level));
    if (colour) {
        out.append("\x1b[0m");
    }
    if (!target.empty()) {
        out.push_back(' ');
        append_indented(out, target);
    }
    out.append("] ");
    append_indented(out, message);
    out.push_back('\n');
}

std::string format_log_line(std::chrono::system_clock::time_point time, Level level,
                            std::string_view target, std::string_view message, bool colour) {
    std::string out;
    // 31 bytes of fixed parts plus 9 for the colour codes; indents may still make the string grow.
    out.reserve(40 + target.size() + message.size());
    append_log_line(out, time, level, target, message, colour);
    return out;
}

} // namespace vartel::log
