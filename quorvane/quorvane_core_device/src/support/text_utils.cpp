/*
 * Trims Unicode white space from UTF-8 text and reads decimal numbers independently of the locale.
 * Both entry points work on string views, so a trimmed result points into the caller's text and
 * must not outlive it. The number reader takes off the sign, handles the words for infinity and
 * NaN, checks the shape by hand and only then converts. It does not trim, so padded text has to be
 * trimmed first.
 */
#include "quorvane_core_device/text_utils.hpp"

#include "vartel_utils/ascii.hpp"
#include "vartel_utils/utf8.hpp"
#include "vartel_utils/white_space.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvane {
namespace {

// Length of the white-space code point that ends at `end` (exclusive), or 0.
std::size_t whitespace_ending_at(std::string_view s, std::size_t end) noexcept {
    // A UTF-8 code point takes one to four bytes, so each possible start is tried, and a decode
    // counts only if it stops exactly at `end`. U+3000 takes three bytes, so its start is found at
    // len 3.
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        std::size_t pos = end - len;
        const auto cp = vartel::utf8::decode(s, pos);
        if (cp && pos == end) {
            return vartel::is_white_space(*cp) ? len : 0;
        }
    }
    return 0;
}

// Roughly log10 of a well-formed unsigned decimal text; only its sign matters to the caller.
long long decimal_magnitude(std::string_view s) noexcept {
    long long magnitude = 0;
    bool seen_point = false;
    bool seen_nonzero = false;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            seen_point = true;
        } else if (!seen_nonzero && s[i] != '0') {
            seen_nonzero = true;
        } else if (!seen_nonzero && seen_point) {
            --magnitude;
        }
        // For nonzero digits the result m places them in [10^(m-1), 10^m): "123" gives 3, "0.1"
        // gives 0 and "0.001" gives -2.
        if (seen_nonzero && !seen_point && s[i] != '.') {
            ++magnitude;
        }
    }
    long long exponent = 0;
    bool negative = false;
    if (i < s.size()) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        for (; i < s.size(); ++i) {
            // The cap keeps an exponent of any length from overflowing.
            exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
        }
    }
    return magnitude + (negative ? -exponent : exponent);
}

} // namespace

std::string_view trim_unicode_whitespace(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const auto cp = vartel::utf8::decode(text, next);
        // Malformed UTF-8 stops the trim just as a visible character does, so bad bytes stay in
        // the result.
        if (!cp || !vartel::is_white_space(*cp)) {
            break;
        }
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t len = whitespace_ending_at(text, end);
        if (len == 0 || end - len < begin) {
            break;
        }
        end -= len;
    }
    return text.substr(begin, end - begin);
}

std::optional<double> parse_decimal_number(std::string_view text) noexcept {
    std::string_view s = text;
    bool negative = false;
    // from_chars rejects a leading '+', so the sign comes off here. Only one is taken: "--5" fails
    // the digit check below.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (vartel::equals_ascii_case_insensitive(s, "inf") ||
        vartel::equals_ascii_case_insensitive(s, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (vartel::equals_ascii_case_insensitive(s, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Check the shape first: from_chars alone would accept forms such as "nan(1)" or hex.
    std::size_t i = 0;
    std::size_t int_digits = 0;
    std::size_t frac_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++int_digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++frac_digits;
        }
    }
    // "5." and ".5" both pass; a lone "." or an empty text does not.
    if (int_digits + frac_digits == 0) {
        return std::nullopt;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) {
            return std::nullopt;
        }
    }
    if (i != s.size()) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars leaves `value` unchanged when out of range, so the text itself must tell which
    // way: "1e400" gives 1 + 400 = 401, "1e-400" gives 1 - 400 = -399.
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: too large reads as infinity, too small as zero.
        value = decimal_magnitude(s) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace quorvane
