#pragma once
// What the strict reader's two halves share: the texts of its syntax faults, and a number as
// read.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "record_faults.hpp"
#include "vartel_utils/strict_json_reader.hpp"

namespace quorvane {

namespace reader_texts {

inline constexpr char k_eof_value[] = "EOF while parsing a value";
inline constexpr char k_eof_list[] = "EOF while parsing a list";
inline constexpr char k_eof_object[] = "EOF while parsing an object";
inline constexpr char k_eof_string[] = "EOF while parsing a string";
inline constexpr char k_expected_colon[] = "expected `:`";
inline constexpr char k_expected_list_comma[] = "expected `,` or `]`";
inline constexpr char k_expected_object_comma[] = "expected `,` or `}`";
inline constexpr char k_expected_ident[] = "expected ident";
inline constexpr char k_expected_value[] = "expected value";
inline constexpr char k_invalid_escape[] = "invalid escape";
inline constexpr char k_invalid_number[] = "invalid number";
inline constexpr char k_out_of_range[] = "number out of range";
inline constexpr char k_invalid_code_point[] = "invalid unicode code point";
inline constexpr char k_control_character[] =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr char k_key_must_be_string[] = "key must be a string";
inline constexpr char k_lone_surrogate[] = "lone leading surrogate in hex escape";
inline constexpr char k_trailing_comma[] = "trailing comma";
inline constexpr char k_trailing_characters[] = "trailing characters";
inline constexpr char k_end_of_hex_escape[] = "unexpected end of hex escape";
inline constexpr char k_recursion_limit[] = "recursion limit exceeded";

// A fault of a record, positioned later where the record's reading ended.
inline JsonReadError custom(std::string message) {
    return JsonReadError{std::move(message)};
}

inline JsonReadError invalid_type(std::string_view unexpected, std::string_view expected) {
    return custom(record_faults::invalid_type(unexpected, expected));
}

} // namespace reader_texts

// A number as read: an unsigned or negative integer when it fits, else a double.
struct StrictJsonReader::Number {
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

    // What the number is, for type faults: "integer `3`", "floating point `1.5`".
    [[nodiscard]] std::string describe() const {
        switch (kind) {
        case Kind::unsigned_integer:
            return fmt::format("integer `{}`", u);
        case Kind::signed_integer:
            return fmt::format("integer `{}`", i);
        case Kind::floating:
            break;
        }
        return fmt::format("floating point `{}`", format_json_double(f));
    }
};

} // namespace quorvane
