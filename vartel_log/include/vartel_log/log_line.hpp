#pragma once
// The on-disk form of one log record:
//   "[" UTC-time " " LEVEL-padded-to-5 [" " target] "] " message "\n"
// with the UTC time in RFC 3339 at whole seconds ("2025-05-11T05:30:12Z"). Every line break
// inside the message or the target is followed by four spaces, so that text from outside
// (host names, paths, page messages) can never start a line of its own in the file.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "vartel_log/log.hpp"

namespace vartel::log {

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" (and "OFF", never written).
std::string_view level_name(Level level) noexcept;

// RFC 3339 in UTC with whole seconds: the fraction is dropped, not rounded. Times before
// 1970 are written as well (proleptic Gregorian calendar).
void append_utc_time(std::string& out, std::chrono::system_clock::time_point time);

// Appends `text` with each line break ("\n", "\r\n" or a lone "\r") followed by four spaces.
void append_indented(std::string& out, std::string_view text);

// Appends one complete record line. `colour` wraps the padded level in ANSI colour codes
// (only ever used for a terminal; files never get them).
void append_log_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                     std::string_view target, std::string_view message, bool colour = false);

std::string format_log_line(std::chrono::system_clock::time_point time, Level level,
                            std::string_view target, std::string_view message, bool colour = false);

} // namespace vartel::log
