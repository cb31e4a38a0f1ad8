#include "vartel_clavo_device_adapter/plugin/state_record.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

// The reader follows the rules and the texts of a strict, derive-style JSON reader: every
// syntax error names the position of the byte where reading stopped; a record's own errors
// (missing, duplicate, wrong length) are positioned where the record's reading ended. The
// position of the last consumed byte is `position()`; that of the byte looked at but not
// consumed is `peek_position()`.

namespace vartel::clavo_device_adapter {

namespace {

// ---------------------------------------------------------------------------------------
// Number formatting (also used for the "floating point `x`" of type errors).

std::string format_finite(double value) {
    // Shortest digits and the decimal exponent of the first one.
    char buffer[64];
    const double magnitude = std::fabs(value);
    auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e_at = text.find('e');
    std::string digits;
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
    if (magnitude == 0.0) {
        return out + "0.0";
    }
    const int length = static_cast<int>(digits.size());
    const int k = exponent - (length - 1); // exponent of the last digit
    const int kk = length + k;             // where the decimal point goes
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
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

// ---------------------------------------------------------------------------------------
// UTF-8 check of texts that become strings.

bool valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t min = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t j = 1; j <= extra; ++j) {
            const auto cc = static_cast<unsigned char>(bytes[i + j]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (cc & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Reader.

struct Error {
    std::string message;
    bool positioned = false;
    std::size_t line = 0;
    std::size_t column = 0;

    [[nodiscard]] std::string text() const {
        return fmt::format("{} at line {} column {}", message, line, column);
    }
};

template <class T>
using Read = std::expected<T, Error>;

constexpr char k_eof_value[] = "EOF while parsing a value";
constexpr char k_eof_list[] = "EOF while parsing a list";
constexpr char k_eof_object[] = "EOF while parsing an object";
constexpr char k_eof_string[] = "EOF while parsing a string";
constexpr char k_expected_colon[] = "expected `:`";
constexpr char k_expected_list_comma[] = "expected `,` or `]`";
constexpr char k_expected_object_comma[] = "expected `,` or `}`";
constexpr char k_expected_ident[] = "expected ident";
constexpr char k_expected_value[] = "expected value";
constexpr char k_invalid_escape[] = "invalid escape";
constexpr char k_invalid_number[] = "invalid number";
constexpr char k_out_of_range[] = "number out of range";
constexpr char k_invalid_code_point[] = "invalid unicode code point";
constexpr char k_control_character[] =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr char k_key_must_be_string[] = "key must be a string";
constexpr char k_lone_surrogate[] = "lone leading surrogate in hex escape";
constexpr char k_trailing_comma[] = "trailing comma";
constexpr char k_trailing_characters[] = "trailing characters";
constexpr char k_end_of_hex_escape[] = "unexpected end of hex escape";
constexpr char k_recursion_limit[] = "recursion limit exceeded";

constexpr int k_max_depth = 128;

// A number as read: an unsigned or negative integer when it fits, else a double.
struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;

    [[nodiscard]] double as_double() const {
        switch (kind) {
        case Kind::unsigned_integer:
            return static_cast<double>(u);
        case Kind::signed_integer:
            return static_cast<double>(i);
        case Kind::floating:
            break;
        }
        return f;
    }
};

// `text` in double quotes, with '"', '\\', '\n', '\r' and '\t' escaped the way both of our
// forms escape them; every other character is appended by `other`.
template <class Other>
void append_quoted(std::string& out, std::string_view text, Other other) {
    out.push_back('"');
    for (char ch : text) {
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            other(out, ch);
        }
    }
    out.push_back('"');
}

// A text as the reader's messages quote it.
std::string debug_quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text, [](std::string& to, char ch) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\0') {
            to += "\\0";
        } else if (c < 0x20 || c == 0x7F) {
            to += fmt::format("\\u{{{:x}}}", c);
        } else {
            to.push_back(ch);
        }
    });
    return out;
}

std::string unexpected_number(const Number& n) {
    switch (n.kind) {
    case Number::Kind::unsigned_integer:
        return fmt::format("integer `{}`", n.u);
    case Number::Kind::signed_integer:
        return fmt::format("integer `{}`", n.i);
    case Number::Kind::floating:
        break;
    }
    return fmt::format("floating point `{}`", format_finite(n.f));
}

Error custom(std::string message) {
    return Error{std::move(message)};
}

Error invalid_type(std::string_view unexpected, std::string_view expected) {
    return custom(fmt::format("invalid type: {}, expected {}", unexpected, expected));
}

class Reader {
public:
    explicit Reader(std::string_view text)
        : text_(text) {}

    Read<SerializedPluginState> document() {
        auto state = plugin_state();
        if (!state) {
            return state;
        }
        // Only white space may follow.
        if (parse_whitespace()) {
            return std::unexpected(peek_error(k_trailing_characters));
        }
        return state;
    }

private:
    // --- positions and bytes ---

    [[nodiscard]] std::pair<std::size_t, std::size_t> position_of(std::size_t end) const {
        std::size_t line = 1;
        std::size_t column = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return {line, column};
    }
    Error at(std::string message, std::size_t end) const {
        auto [line, column] = position_of(end);
        return Error{std::move(message), true, line, column};
    }
    Error error(std::string message) const { return at(std::move(message), index_); }
    Error peek_error(std::string message) const {
        return at(std::move(message), std::min(text_.size(), index_ + 1));
    }
    Error fix_position(Error e) const {
        if (!e.positioned) {
            auto [line, column] = position_of(index_);
            e.positioned = true;
            e.line = line;
            e.column = column;
        }
        return e;
    }

    [[nodiscard]] std::optional<unsigned char> peek() const {
        if (index_ < text_.size()) {
            return static_cast<unsigned char>(text_[index_]);
        }
        return std::nullopt;
    }
    [[nodiscard]] unsigned char peek_or_null() const { return peek().value_or(0); }
    void eat_char() { ++index_; }
    std::optional<unsigned char> next_char() {
        auto c = peek();
        if (c) {
            ++index_;
        }
        return c;
    }
    std::optional<unsigned char> parse_whitespace() {
        for (;;) {
            auto c = peek();
            if (c && (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r')) {
                eat_char();
                continue;
            }
            return c;
        }
    }

    // --- depth ---

    std::optional<Error> enter() {
        if (--remaining_depth_ == 0) {
            return peek_error(k_recursion_limit);
        }
        eat_char();
        return std::nullopt;
    }
    void leave() { ++remaining_depth_; }

    // --- identifiers and numbers ---

    std::optional<Error> parse_ident(std::string_view rest) {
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
    Read<Number> parse_integer(bool positive, std::size_t start, bool want_value) {
        auto first = next_char();
        if (!first) {
            return std::unexpected(error(k_eof_value));
        }
        if (*first == '0') {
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
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                overflow = true;
            } else if (!overflow) {
                significand = significand * 10 + digit;
            }
            eat_char();
        }
        bool is_float = overflow;
        if (peek_or_null() == '.') {
            eat_char();
            bool any = false;
            while (peek_or_null() >= '0' && peek_or_null() <= '9') {
                eat_char();
                any = true;
            }
            if (!any) {
                return std::unexpected(peek() ? peek_error(k_invalid_number)
                                              : peek_error(k_eof_value));
            }
            is_float = true;
        }
        if (peek_or_null() == 'e' || peek_or_null() == 'E') {
            eat_char();
            if (peek_or_null() == '+' || peek_or_null() == '-') {
                eat_char();
            }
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
                n.i = static_cast<std::int64_t>(0 - significand);
            } else {
                is_float = true;
            }
        }
        if (is_float) {
            n.kind = Number::Kind::floating;
            const char* begin = text_.data() + start;
            const char* end = text_.data() + index_;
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

    // For a number that does not fit a double: whether it is too large rather than too small,
    // from the decimal exponent of its first significant digit.
    static bool overflows(const char* begin, const char* end) {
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
        lead =
            seen_digit && integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
        long long exponent = 0;
        if (p != end) {
            ++p;
            bool negative = false;
            if (p != end && (*p == '+' || *p == '-')) {
                negative = *p == '-';
                ++p;
            }
            for (; p != end; ++p) {
                exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1'000'000'000);
            }
            if (negative) {
                exponent = -exponent;
            }
        }
        return lead + exponent > 0;
    }

    Read<Number> number(bool want_value) {
        const std::size_t start = index_;
        if (peek_or_null() == '-') {
            eat_char();
            return parse_integer(false, start, want_value);
        }
        return parse_integer(true, start, want_value);
    }

    // --- strings ---

    std::optional<Error> decode_hex_escape(std::uint16_t& out) {
        if (text_.size() - index_ < 4) {
            index_ = text_.size();
            return error(k_eof_string);
        }
        std::uint16_t value = 0;
        bool ok = true;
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

    static void push_utf8(std::uint32_t code, std::string& out) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    std::optional<Error> unicode_escape(bool validate, std::string& out) {
        std::uint16_t n = 0;
        if (auto e = decode_hex_escape(n)) {
            return e;
        }
        if (validate && n >= 0xDC00 && n <= 0xDFFF) {
            return error(k_lone_surrogate);
        }
        if (n < 0xD800 || n > 0xDBFF) {
            push_utf8(n, out);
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
        push_utf8(((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u,
                  out);
        return std::nullopt;
    }

    // After the opening quote. `validate` false: an ignored value (escapes are checked,
    // UTF-8 and surrogate pairs are not).
    Read<std::string> parse_str(bool validate) {
        std::string out;
        for (;;) {
            if (index_ == text_.size()) {
                return std::unexpected(error(k_eof_string));
            }
            const auto c = static_cast<unsigned char>(text_[index_]);
            if (c == '"') {
                ++index_;
                if (validate && !valid_utf8(out)) {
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
            if (c < 0x20) {
                ++index_;
                return std::unexpected(error(k_control_character));
            }
            out.push_back(static_cast<char>(c));
            ++index_;
        }
    }

    // --- values of the wrong type ---

    // Reads the value at hand to describe it in the type error.
    Error peek_invalid_type(std::string_view expected) {
        Error e;
        switch (peek_or_null()) {
        case 'n':
            eat_char();
            if (auto err = parse_ident("ull")) {
                return *err;
            }
            e = invalid_type("null", expected);
            break;
        case 't':
            eat_char();
            if (auto err = parse_ident("rue")) {
                return *err;
            }
            e = invalid_type("boolean `true`", expected);
            break;
        case 'f':
            eat_char();
            if (auto err = parse_ident("alse")) {
                return *err;
            }
            e = invalid_type("boolean `false`", expected);
            break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            auto n = number(true);
            if (!n) {
                return n.error();
            }
            e = invalid_type(unexpected_number(*n), expected);
            break;
        }
        case '"': {
            eat_char();
            auto s = parse_str(true);
            if (!s) {
                return s.error();
            }
            e = invalid_type(fmt::format("string {}", debug_quoted(*s)), expected);
            break;
        }
        case '[':
            e = invalid_type("sequence", expected);
            break;
        case '{':
            e = invalid_type("map", expected);
            break;
        default:
            return peek_error(k_expected_value);
        }
        return fix_position(std::move(e));
    }

    // --- ignored values (unknown members), without recursion ---

    std::optional<Error> ignore_value() {
        std::vector<unsigned char> stack;
        std::optional<unsigned char> enclosing;
        for (;;) {
            auto peeked = parse_whitespace();
            if (!peeked) {
                return peek_error(k_eof_value);
            }
            std::optional<unsigned char> frame;
            switch (*peeked) {
            case 'n':
                eat_char();
                if (auto e = parse_ident("ull")) {
                    return e;
                }
                break;
            case 't':
                eat_char();
                if (auto e = parse_ident("rue")) {
                    return e;
                }
                break;
            case 'f':
                eat_char();
                if (auto e = parse_ident("alse")) {
                    return e;
                }
                break;
            case '"': {
                eat_char();
                if (auto s = parse_str(false); !s) {
                    return s.error();
                }
                break;
            }
            case '[':
            case '{':
                if (enclosing) {
                    stack.push_back(*enclosing);
                    enclosing.reset();
                }
                eat_char();
                frame = *peeked;
                break;
            default:
                if (*peeked == '-' || (*peeked >= '0' && *peeked <= '9')) {
                    if (auto n = number(false); !n) {
                        return n.error();
                    }
                    break;
                }
                return peek_error(k_expected_value);
            }
            bool accept_comma = false;
            unsigned char current = 0;
            if (frame) {
                current = *frame;
            } else if (enclosing) {
                current = *enclosing;
                enclosing.reset();
                accept_comma = true;
            } else if (!stack.empty()) {
                current = stack.back();
                stack.pop_back();
                accept_comma = true;
            } else {
                return std::nullopt;
            }
            for (;;) {
                auto c = parse_whitespace();
                if (!c) {
                    return peek_error(current == '[' ? k_eof_list : k_eof_object);
                }
                if (*c == ',' && accept_comma) {
                    eat_char();
                    break;
                }
                const bool closes = (*c == ']' && current == '[') || (*c == '}' && current == '{');
                if (!closes) {
                    if (accept_comma) {
                        return peek_error(current == '[' ? k_expected_list_comma
                                                         : k_expected_object_comma);
                    }
                    break;
                }
                eat_char();
                if (stack.empty()) {
                    return std::nullopt;
                }
                current = stack.back();
                stack.pop_back();
                accept_comma = true;
            }
            if (current == '{') {
                auto c = parse_whitespace();
                if (!c) {
                    return peek_error(k_eof_object);
                }
                if (*c != '"') {
                    return peek_error(k_key_must_be_string);
                }
                eat_char();
                if (auto s = parse_str(false); !s) {
                    return s.error();
                }
                c = parse_whitespace();
                if (!c) {
                    return peek_error(k_eof_object);
                }
                if (*c != ':') {
                    return peek_error(k_expected_colon);
                }
                eat_char();
            }
            enclosing = current;
        }
    }

    // --- sequences and maps ---

    // Before each element: false at the closing bracket (not consumed).
    Read<bool> next_element(bool& first) {
        auto c = parse_whitespace();
        if (!c) {
            return std::unexpected(peek_error(k_eof_list));
        }
        if (*c == ']') {
            return false;
        }
        if (*c == ',' && !first) {
            eat_char();
            c = parse_whitespace();
        } else if (!first) {
            return std::unexpected(peek_error(k_expected_list_comma));
        }
        first = false;
        if (!c) {
            return std::unexpected(peek_error(k_eof_value));
        }
        if (*c == ']') {
            return std::unexpected(peek_error(k_trailing_comma));
        }
        return true;
    }

    std::optional<Error> end_seq() {
        auto c = parse_whitespace();
        if (!c) {
            return peek_error(k_eof_list);
        }
        if (*c == ']') {
            eat_char();
            return std::nullopt;
        }
        if (*c == ',') {
            eat_char();
            if (parse_whitespace() == std::optional<unsigned char>(']')) {
                return peek_error(k_trailing_comma);
            }
        }
        return peek_error(k_trailing_characters);
    }

    // Before each key: the key, or nothing at the closing brace (not consumed).
    Read<std::optional<std::string>> next_key(bool& first) {
        auto c = parse_whitespace();
        if (!c) {
            return std::unexpected(peek_error(k_eof_object));
        }
        if (*c == '}') {
            return std::optional<std::string>();
        }
        if (*c == ',' && !first) {
            eat_char();
            c = parse_whitespace();
        } else if (!first) {
            return std::unexpected(peek_error(k_expected_object_comma));
        }
        first = false;
        if (!c) {
            return std::unexpected(peek_error(k_eof_value));
        }
        if (*c == '}') {
            return std::unexpected(peek_error(k_trailing_comma));
        }
        if (*c != '"') {
            return std::unexpected(peek_error(k_key_must_be_string));
        }
        eat_char();
        auto key = parse_str(true);
        if (!key) {
            return std::unexpected(key.error());
        }
        return std::optional<std::string>(std::move(*key));
    }

    std::optional<Error> object_colon() {
        auto c = parse_whitespace();
        if (!c) {
            return peek_error(k_eof_object);
        }
        if (*c != ':') {
            return peek_error(k_expected_colon);
        }
        eat_char();
        return std::nullopt;
    }

    std::optional<Error> end_map() {
        auto c = parse_whitespace();
        if (!c) {
            return peek_error(k_eof_object);
        }
        if (*c == '}') {
            eat_char();
            return std::nullopt;
        }
        if (*c == ',') {
            return peek_error(k_trailing_comma);
        }
        return peek_error(k_trailing_characters);
    }

    // A container read by `visit` between its brackets: the reading of the container's own
    // end happens even when `visit` failed, as the record's errors are positioned after it.
    template <class T, class Visit>
    Read<T> container(unsigned char open, Visit visit) {
        if (auto e = enter()) {
            return std::unexpected(*e);
        }
        Read<T> result = visit();
        leave();
        auto end = open == '[' ? end_seq() : end_map();
        if (!result) {
            return std::unexpected(fix_position(std::move(result.error())));
        }
        if (end) {
            return std::unexpected(*end);
        }
        return result;
    }

    // --- scalar fields ---

    Read<Number> number_field(std::string_view expected) {
        auto c = parse_whitespace();
        if (!c) {
            return std::unexpected(peek_error(k_eof_value));
        }
        if (*c != '-' && (*c < '0' || *c > '9')) {
            return std::unexpected(peek_invalid_type(expected));
        }
        return number(true);
    }

    template <class U>
    Read<U> unsigned_field(std::string_view expected) {
        auto n = number_field(expected);
        if (!n) {
            return std::unexpected(n.error());
        }
        Error e;
        switch (n->kind) {
        case Number::Kind::unsigned_integer:
            if (n->u <= std::numeric_limits<U>::max()) {
                return static_cast<U>(n->u);
            }
            e = custom(fmt::format("invalid value: integer `{}`, expected {}", n->u, expected));
            break;
        case Number::Kind::signed_integer:
            e = custom(fmt::format("invalid value: integer `{}`, expected {}", n->i, expected));
            break;
        case Number::Kind::floating:
            e = invalid_type(unexpected_number(*n), expected);
            break;
        }
        return std::unexpected(fix_position(std::move(e)));
    }

    Read<double> double_field() {
        auto n = number_field("f64");
        if (!n) {
            return std::unexpected(n.error());
        }
        return n->as_double();
    }

    // --- the records ---

    // A sequence of values, each read by `element`.
    template <class T, class Element>
    Read<std::vector<T>> sequence(Element element) {
        auto c = parse_whitespace();
        if (!c) {
            return std::unexpected(peek_error(k_eof_value));
        }
        if (*c != '[') {
            return std::unexpected(peek_invalid_type("a sequence"));
        }
        return container<std::vector<T>>('[', [&]() -> Read<std::vector<T>> {
            std::vector<T> values;
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more) {
                    return std::unexpected(more.error());
                }
                if (!*more) {
                    return values;
                }
                auto value = element();
                if (!value) {
                    return std::unexpected(value.error());
                }
                values.push_back(std::move(*value));
            }
        });
    }

    // A record written as an object with the fields `names` (others are skipped) or as a
    // sequence of their values in that order; read_field(i, record) reads field i's value.
    template <class T, std::size_t N, class Field>
    Read<T> struct_record(std::string_view expected, const std::array<std::string_view, N>& names,
                          Field read_field) {
        auto c = parse_whitespace();
        if (!c) {
            return std::unexpected(peek_error(k_eof_value));
        }
        if (*c == '[') {
            return container<T>('[', [&]() -> Read<T> {
                T out{};
                bool first = true;
                for (std::size_t field = 0; field < N; ++field) {
                    auto more = next_element(first);
                    if (!more) {
                        return std::unexpected(more.error());
                    }
                    if (!*more) {
                        return std::unexpected(
                            custom(fmt::format("invalid length {}, expected {} with {} elements",
                                               field, expected, N)));
                    }
                    if (auto e = read_field(field, out)) {
                        return std::unexpected(*e);
                    }
                }
                return out;
            });
        }
        if (*c == '{') {
            return container<T>('{', [&]() -> Read<T> {
                T out{};
                std::array<bool, N> seen{};
                bool first = true;
                for (;;) {
                    auto key = next_key(first);
                    if (!key) {
                        return std::unexpected(key.error());
                    }
                    if (!*key) {
                        break;
                    }
                    const auto field = static_cast<std::size_t>(
                        std::find(names.begin(), names.end(), **key) - names.begin());
                    if (field < N && seen[field]) {
                        return std::unexpected(
                            custom(fmt::format("duplicate field `{}`", names[field])));
                    }
                    if (auto e = object_colon()) {
                        return std::unexpected(*e);
                    }
                    if (auto e = field < N ? read_field(field, out) : ignore_value()) {
                        return std::unexpected(*e);
                    }
                    if (field < N) {
                        seen[field] = true;
                    }
                }
                for (std::size_t field = 0; field < N; ++field) {
                    if (!seen[field]) {
                        return std::unexpected(
                            custom(fmt::format("missing field `{}`", names[field])));
                    }
                }
                return out;
            });
        }
        return std::unexpected(peek_invalid_type(expected));
    }

    // Stores a read value, or answers its error.
    template <class T, class R>
    static std::optional<Error> store(T& to, R&& read) {
        if (!read) {
            return read.error();
        }
        to = std::move(*read);
        return std::nullopt;
    }

    Read<std::vector<std::uint8_t>> byte_list() {
        return sequence<std::uint8_t>([&] { return unsigned_field<std::uint8_t>("u8"); });
    }

    using Properties = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

    Read<Properties> properties() {
        auto c = parse_whitespace();
        if (!c) {
            return std::unexpected(peek_error(k_eof_value));
        }
        if (*c != '{') {
            return std::unexpected(peek_invalid_type("a map"));
        }
        return container<Properties>('{', [&]() -> Read<Properties> {
            Properties out;
            bool first = true;
            for (;;) {
                auto key = next_key(first);
                if (!key) {
                    return std::unexpected(key.error());
                }
                if (!*key) {
                    return out;
                }
                if (auto e = object_colon()) {
                    return std::unexpected(*e);
                }
                auto bytes = byte_list();
                if (!bytes) {
                    return std::unexpected(bytes.error());
                }
                out.insert_or_assign(std::move(**key), std::move(*bytes)); // the later wins
            }
        });
    }

    Read<SerializedParamValue> param_value() {
        static constexpr std::array<std::string_view, 2> names{"param_id", "value"};
        return struct_record<SerializedParamValue>(
            "struct SerializedParamValue", names,
            [&](std::size_t field, SerializedParamValue& out) {
                return field == 0 ? store(out.param_id, unsigned_field<std::uint32_t>("u32"))
                                  : store(out.value, double_field());
            });
    }

    Read<std::vector<SerializedParamValue>> param_list() {
        return sequence<SerializedParamValue>([&] { return param_value(); });
    }

    Read<SerializedPluginState> plugin_state() {
        static constexpr std::array<std::string_view, 3> names{"format_version", "params",
                                                               "custom_properties"};
        return struct_record<SerializedPluginState>(
            "struct SerializedPluginState", names,
            [&](std::size_t field, SerializedPluginState& out) {
                switch (field) {
                case 0:
                    return store(out.format_version, unsigned_field<std::uint32_t>("u32"));
                case 1:
                    return store(out.params, param_list());
                default:
                    return store(out.custom_properties, properties());
                }
            });
    }

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = k_max_depth;
};

void append_json_string(std::string& out, std::string_view text) {
    append_quoted(out, text, [](std::string& to, char ch) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\b') {
            to += "\\b";
        } else if (ch == '\f') {
            to += "\\f";
        } else if (c < 0x20) {
            to += fmt::format("\\u{:04x}", c);
        } else {
            to.push_back(ch);
        }
    });
}

} // namespace

std::string format_json_double(double value) {
    return format_finite(value);
}

std::expected<std::string, std::string>
write_serialized_plugin_state(const SerializedPluginState& state) {
    std::string out = fmt::format("{{\"format_version\":{},\"params\":[", state.format_version);
    bool first = true;
    for (const SerializedParamValue& param : state.params) {
        if (!std::isfinite(param.value)) {
            return std::unexpected(fmt::format("parameter {} has a value that is not finite: {}",
                                               param.param_id, param.value));
        }
        out += first ? "" : ",";
        first = false;
        out += fmt::format("{{\"param_id\":{},\"value\":{}}}", param.param_id,
                           format_finite(param.value));
    }
    out += "],\"custom_properties\":{";
    first = true;
    for (const auto& [key, bytes] : state.custom_properties) {
        if (!valid_utf8(key)) {
            return std::unexpected(
                std::string("a custom property key is not valid UTF-8 and cannot be saved"));
        }
        out += first ? "" : ",";
        first = false;
        append_json_string(out, key);
        out += ":[";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            out += i == 0 ? "" : ",";
            out += std::to_string(bytes[i]);
        }
        out += ']';
    }
    out += "}}";
    return out;
}

std::expected<SerializedPluginState, std::string>
parse_serialized_plugin_state(std::string_view text) {
    Reader reader(text);
    auto state = reader.document();
    if (!state) {
        return std::unexpected(state.error().text());
    }
    return std::move(*state);
}

} // namespace vartel::clavo_device_adapter
