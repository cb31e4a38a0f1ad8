#pragma once
// The time suffix that makes the loop window's class name unique per load of the library.

#include <cstdint>
#include <string>

namespace vartel::run_loop {

// `value` in base 36 with the digits 0-9 then A-Z, most significant first; "0" for zero.
std::string to_base36(std::uint64_t value);

// Milliseconds since 1970-01-01 00:00 UTC, in base 36.
std::string unique_time_suffix();

} // namespace vartel::run_loop
