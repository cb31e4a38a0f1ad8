#pragma once
// What the strict reader's two halves share: a number as read, and the fault texts both raise.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "record_faults.hpp"
#include "vartel_utils/strict_json_reader.hpp"

namespace quorvane {

namespace reader_texts {

inline constexpr char k_eof_value[] = "EOF while parsing a value";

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
