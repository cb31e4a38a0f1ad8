#pragma once
// Small text helpers for parsing what hosts and the page send.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// `text` without Unicode white space at either end (UTF-8; invalid bytes are not white space).
std::string_view trim_unicode_whitespace(std::string_view text) noexcept;

// A decimal floating-point number in the usual form: optional sign, digits with an optional
// fraction, optional exponent; "inf", "infinity" and "nan" in any case. Nothing else may
// surround it. Independent of the locale.
std::optional<double> parse_decimal_number(std::string_view text) noexcept;

} // namespace quorvane
