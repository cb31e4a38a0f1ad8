// The strict reader's tokens: literals, numbers and strings.
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "strict_json_reader_texts.hpp"
#include "vartel_utils/strict_json_reader.hpp"
#include "vartel_utils/utf8.hpp"

namespace quorvane {

using namespace reader_texts;

namespace {

// Syntax fault texts.
constexpr char k_eof_string[] = "EOF while parsing a string";
constexpr char k_expected_ident[] = "expected ident";
constexpr char k_invalid_escape[] = "invalid escape";
constexpr char k_invalid_number[] = "invalid number";
constexpr char k_out_of_range[] = "number out of range";
constexpr char k_invalid_code_point[] = "invalid unicode code point";
constexpr char k_control_character[] =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr char k_lone_surrogate[] = "lone leading surrogate in hex escape";
constexpr char k_end_of_hex_escape[] = "unexpected end of hex escape";

// For a number that does not fit a double: whether it is too large rather than too small,
// from the decimal exponent of its first significant digit.
bool overflows(const char* begin, const char* end) {
    // Together with the written exponent this gives the number's order of magnitude. In
    // "123.4e-400" the lead is 2 and the sum -398, so too small; in "0.001e400" the lead is -3 and
    // the sum 397, so too large.
    long long lead = 0; // exponent of the first non-zero digit, before the 'e' part
    bool seen_digit = false;
    long long integer_digits = 0;
    long long leading_fraction_zeros = 0;
    bool in_fraction = false;
    const char* p = begin;
    if (p != end && *p == '-') {
        ++p;
    }
    for (; p != end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            in_fraction = true;
        } else if (!in_fraction) {
            // Leading integer zeros carry no magnitude, so counting starts at the first non-zero
            // digit; later zeros do count, as in "100".
            if (seen_digit || *p != '0') {
                seen_digit = true;
                ++integer_digits;
            }
        } else if (!seen_digit) {
            if (*p == '0') {
                ++leading_fraction_zeros;
            } else {
                seen_digit = true;
            }
        }
    }
    lead = seen_digit && integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
    long long exponent = 0;
    if (p != end) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        for (; p != end; ++p) {
            // The cap keeps the accumulation from overflowing on an absurdly long exponent, while
            // staying far beyond the range of a double.
            exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1'000'000'000);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // The sign alone is enough because the caller asks only about values a double cannot hold,
    // which lie hundreds of decimal orders from 1 on either side.
    return lead + exponent > 0;
}

} // namespace

// --- identifiers and numbers ---

JsonReadFault StrictJsonReader::parse_ident(std::string_view rest) {
    // Each byte is consumed before it is compared, so a mismatch leaves the reader just past the
    // wrong byte. What follows the last matched byte is not looked at here.
    for (char expected : rest) {
        auto c = next_char();
        if (!c) {
            return error(k_eof_value);
        }
        if (*c != static_cast<unsigned char>(expected)) {
            return error(k_expected_ident);
        }
    }
    return std::nullopt;
}

// The sign is consumed by the caller; `start` is where the number's text (sign included)
// begins. With `want_value` false only the syntax is checked (an ignored member).
std::expected<StrictJsonReader::Number, JsonReadError>
StrictJsonReader::parse_integer(bool positive, std::size_t start, bool want_value) {
    auto first = next_char();
    if (!first) {
        return std::unexpected(error(k_eof_value));
    }
    if (*first == '0') {
        // JSON allows no leading zeros: "0" and "0.5" pass, "01" stops at the 1, which is only
        // peeked at and not consumed.
        if (peek_or_null() >= '0' && peek_or_null() <= '9') {
            return std::unexpected(peek_error(k_invalid_number));
        }
    } else if (*first < '1' || *first > '9') {
        return std::unexpected(error(k_invalid_number));
    }
    std::uint64_t significand = *first - '0';
    bool overflow = false;
    while (peek_or_null() >= '0' && peek_or_null() <= '9') {
        const std::uint64_t digit = peek_or_null() - '0';
        // Tests before multiplying whether significand * 10 + digit still fits 64 bits. With
        // 1844674407370955161 so far, a 5 fits exactly and a 6 overflows. Once overflow is set the
        // significand is stale, but the remaining digits are still consumed so that the number's
        // text ends in the right place.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            overflow = true;
        } else if (!overflow) {
            significand = significand * 10 + digit;
        }
        eat_char();
    }
    // An integer too long for 64 bits is not a fault: it is reread from its text as a double
    // below.
    bool is_float = overflow;
    if (peek_or_null() == '.') {
        eat_char();
        bool any = false;
        while (peek_or_null() >= '0' && peek_or_null() <= '9') {
            eat_char();
            any = true;
        }
        if (!any) {
            // At least one digit must follow the point. The null that peek_or_null gives at the
            // end of input could also be a real byte, so peek decides between the two faults: "1."
            // at the end is an EOF, "1.x" an invalid number.
            return std::unexpected(peek() ? peek_error(k_invalid_number) : peek_error(k_eof_value));
        }
        is_float = true;
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        eat_char();
        if (peek_or_null() == '+' || peek_or_null() == '-') {
            eat_char();
        }
        // An exponent needs at least one digit after the optional sign, so the first is taken with
        // next_char, which tells the end of input from a wrong byte. Further digits are optional,
        // and leading zeros are allowed here.
        auto digit = next_char();
        if (!digit) {
            return std::unexpected(error(k_eof_value));
        }
        if (*digit < '0' || *digit > '9') {
            return std::unexpected(error(k_invalid_number));
        }
        while (peek_or_null() >= '0' && peek_or_null() <= '9') {
            eat_char();
        }
        is_float = true;
    }
    Number n;
    // Returning before any conversion means an ignored number such as 1e400 raises no range fault;
    // the Number returned is a default zero and carries no meaning.
    if (!want_value) {
        return n;
    }
    if (!is_float) {
        if (positive) {
            n.kind = Number::Kind::unsigned_integer;
            n.u = significand;
        } else if (significand == 0) {
            n.kind = Number::Kind::floating; // "-0" is the double -0.0
            n.f = -0.0;
        } else if (significand <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            n.kind = Number::Kind::signed_integer;
            // The negation is done in unsigned arithmetic, where it wraps, because the magnitude
            // 9223372036854775808 has no positive int64_t; the conversion then yields exactly the
            // minimum. One more, -9223372036854775809, takes the branch below and becomes a
            // double.
            n.i = static_cast<std::int64_t>(0 - significand);
        } else {
            is_float = true;
        }
    }
    if (is_float) {
        n.kind = Number::Kind::floating;
        const char* begin = text_.data() + start;
        const char* end = text_.data() + index_;
        // The conversion starts again from the source text, sign included, so no precision is lost
        // through the significand. from_chars leaves the value untouched when the result is out of
        // range, so both cases are settled by hand: 1e-400 becomes zero with its sign kept, 1e400
        // is a fault.
        double value = 0.0;
        auto result = std::from_chars(begin, end, value);
        if (result.ec == std::errc::result_out_of_range) {
            if (!overflows(begin, end)) {
                value = positive ? 0.0 : -0.0; // too small: rounds to zero
            } else {
                return std::unexpected(error(k_out_of_range));
            }
        } else if (result.ec != std::errc{} || result.ptr != end) {
            return std::unexpected(error(k_invalid_number));
        }
        n.f = value;
    }
    return n;
}

// The start is saved before the sign is eaten, because parse_integer hands the text from there to
// from_chars and relies on it to apply the minus.
std::expected<StrictJsonReader::Number, JsonReadError> StrictJsonReader::number(bool want_value) {
    const std::size_t start = index_;
    if (peek_or_null() == '-') {
        eat_char();
        return parse_integer(false, start, want_value);
    }
    return parse_integer(true, start, want_value);
}

// --- strings ---

JsonReadFault StrictJsonReader::decode_hex_escape(std::uint16_t& out) {
    // Requires index_ to be no greater than the text's size, or the unsigned subtraction would
    // wrap. With fewer than four bytes left the fault is an EOF, whatever those bytes are, and it
    // is raised from the end of the text.
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return error(k_eof_string);
    }
    std::uint16_t value = 0;
    bool ok = true;
    // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9. A bad digit
    // is only noted, so that all four bytes are consumed before the fault is raised.
    for (int k = 0; k < 4; ++k) {
        const char c = text_[index_ + static_cast<std::size_t>(k)];
        value = static_cast<std::uint16_t>(value << 4);
        if (c >= '0' && c <= '9') {
            value |= static_cast<std::uint16_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<std::uint16_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<std::uint16_t>(c - 'A' + 10);
        } else {
            ok = false;
        }
    }
    index_ += 4;
    if (!ok) {
        return error(k_invalid_escape);
    }
    out = value;
    return std::nullopt;
}

JsonReadFault StrictJsonReader::unicode_escape(bool validate, std::string& out) {
    std::uint16_t n = 0;
    if (auto e = decode_hex_escape(n)) {
        return e;
    }
    if (validate && n >= 0xDC00 && n <= 0xDFFF) {
        return error(k_lone_surrogate);
    }
    if (n < 0xD800 || n > 0xDBFF) {
        // A lone trailing surrogate gets here only in a skipped string, whose text is not kept.
        if (n < 0xDC00 || n > 0xDFFF) {
            vartel::utf8::append(out, n);
        }
        return std::nullopt;
    }
    for (char expected : {'\\', 'u'}) {
        if (!peek()) {
            return peek_error(k_eof_string);
        }
        if (*peek() != static_cast<unsigned char>(expected)) {
            if (validate) {
                eat_char();
                return error(k_end_of_hex_escape);
            }
            return std::nullopt;
        }
        eat_char();
    }
    std::uint16_t n2 = 0;
    if (auto e = decode_hex_escape(n2)) {
        return e;
    }
    if (n2 < 0xDC00 || n2 > 0xDFFF) {
        if (validate) {
            return error(k_lone_surrogate);
        }
        return std::nullopt;
    }
    // Each surrogate carries ten bits of the code point less 0x10000. For D83D DE00 these are 0x3D
    // and 0x200, which join to 0xF600 and give U+1F600.
    vartel::utf8::append(out,
                         ((static_cast<char32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u);
    return std::nullopt;
}

// After the opening quote. `validate` false: an ignored value (escapes are checked,
// UTF-8 and surrogate pairs are not).
std::expected<std::string, JsonReadError> StrictJsonReader::parse_str(bool validate) {
    // Holds the decoded text, not the source slice, since escapes change its length.
    std::string out;
    for (;;) {
        if (index_ == text_.size()) {
            return std::unexpected(error(k_eof_string));
        }
        const auto c = static_cast<unsigned char>(text_[index_]);
        if (c == '"') {
            ++index_;
            // Checked once over the whole decoded text, as raw bytes from 0x80 up are copied
            // without a look. Scanning byte by byte for quotes and backslashes is still sound,
            // because no byte of a multibyte UTF-8 sequence is below 0x80.
            if (validate && !vartel::utf8::is_valid(out)) {
                return std::unexpected(error(k_invalid_code_point));
            }
            return out;
        }
        if (c == '\\') {
            ++index_;
            auto escape = next_char();
            if (!escape) {
                return std::unexpected(error(k_eof_string));
            }
            switch (*escape) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u':
                if (auto e = unicode_escape(validate, out)) {
                    return std::unexpected(*e);
                }
                break;
            default:
                return std::unexpected(error(k_invalid_escape));
            }
            continue;
        }
        // JSON requires these characters to be escaped, so a raw newline or tab in a string is a
        // fault. The byte is consumed first, which puts the fault just after it. 0x7F is accepted.
        if (c < 0x20) {
            ++index_;
            return std::unexpected(error(k_control_character));
        }
        out.push_back(static_cast<char>(c));
        ++index_;
    }
}

// Writes the shortest digits that read back to the same double, in plain notation for moderate
// magnitudes and with an exponent otherwise. The value must be finite, since the text is split at
// its 'e'. Plain results keep a ".0", so a whole double does not look like an integer.
std::string format_json_double(double value) {
    // Shortest digits and the decimal exponent of the first one.
    char buffer[64];
    const double magnitude = std::fabs(value);
    auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e_at = text.find('e');
    std::string digits;
    // Dropping the point leaves a bare digit string: 1234.5 prints as "1.2345e+03" and gives
    // "12345" with exponent 3.
    for (char c : text.substr(0, e_at)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    std::size_t exponent_at = e_at + 1;
    if (exponent_at < text.size() && text[exponent_at] == '+') {
        ++exponent_at; // from_chars takes no plus sign
    }
    std::from_chars(text.data() + exponent_at, text.data() + text.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string out = std::signbit(value) ? "-" : "";
    // Zero has no first significant digit to place a point by, so it is handled apart; the sign
    // was taken from the sign bit, so negative zero gives "-0.0".
    if (magnitude == 0.0) {
        return out + "0.0";
    }
    const int length = static_cast<int>(digits.size());
    // For 1234.5 k is 3 - 4 = -1 and kk is 4: four digits stand before the point. A kk of zero or
    // less means the number is below 1.
    const int k = exponent - (length - 1); // exponent of the last digit
    const int kk = length + k;             // where the decimal point goes
    // Whole numbers of up to 16 digits: 1500 has digits "15" and k = 2, giving "1500.0". 1e15 is
    // still written out, while 1e16 has kk = 17 and falls to the exponent form.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits, as k is negative here and kk therefore less than the
        // length.
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Small fractions with at most four zeros after the point: 0.00012 has kk = -3 and gets
        // three. 0.00001 is still plain; 0.000001 has kk = -5 and becomes "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // One digit, then the rest after a point if there are more, so 1e20 gets no ".0". The
        // exponent kk - 1 is that of the first digit and is written without a plus sign or
        // padding: "1e20", "1.25e-7".
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

} // namespace quorvane
