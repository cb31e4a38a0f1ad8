#pragma once
// Misuse of the run loop (a programming error, never an outcome of input) stops the process
// with a fixed text, in the log and on standard error.

#include <string_view>

namespace vartel::run_loop {

[[noreturn]] void fatal_error(std::string_view message) noexcept;

} // namespace vartel::run_loop
