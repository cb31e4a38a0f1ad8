/*
 * Turns a JSON value into compact text, without whitespace, by a recursive walk that appends to
 * one output string. `write_json` starts the walk, and `append_value` goes down through arrays and
 * objects and hands strings and doubles to the two append functions. Faults come back as texts
 * instead of exceptions, and the first one ends the walk. The append functions extend a string
 * that the caller owns, whereas `write_json` gives out text only when the whole value could be
 * written.
 */
#include "vartel_utils/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "vartel_utils/quoted_text.hpp"
#include "vartel_utils/utf8.hpp"

namespace quorvane {
namespace {

// Deeper values than this come from a fault, not from a record; writing them would only
// risk the stack.
constexpr int max_depth = 512;

// The root is at depth 0, so a value at depth 512 is still written and one at 513 is refused. On
// failure `out` keeps what was appended before the fault, such as an open bracket.
std::expected<void, std::string> append_value(std::string& out, const nlohmann::json& value,
                                              int depth) {
    if (depth > max_depth) {
        return std::unexpected(fmt::format("value nested deeper than {} levels", max_depth));
    }
    using T = nlohmann::json::value_t;
    switch (value.type()) {
    case T::null:
    case T::discarded:
        out += "null";
        return {};
    case T::boolean:
        out += value.get<bool>() ? "true" : "false";
        return {};
    case T::number_integer:
        out += fmt::format("{}", value.get<std::int64_t>());
        return {};
    // Read as unsigned, because a value above the signed 64-bit maximum would come out negative
    // through the case above.
    case T::number_unsigned:
        out += fmt::format("{}", value.get<std::uint64_t>());
        return {};
    case T::number_float:
        return append_json_number(out, value.get<double>());
    case T::string:
        return append_json_string(out, value.get_ref<const std::string&>());
    case T::binary:
        return std::unexpected(std::string("binary data cannot be written as JSON"));
    case T::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            if (auto r = append_value(out, element, depth + 1); !r) {
                return r;
            }
        }
        out += ']';
        return {};
    }
    case T::object: {
        // The library's object is a std::map over std::string, whose order compares the
        // bytes as unsigned characters: ascending byte order.
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            if (auto r = append_json_string(out, key); !r) {
                return r;
            }
            out += ':';
            if (auto r = append_value(out, element, depth + 1); !r) {
                return r;
            }
        }
        out += '}';
        return {};
    }
    }
    return std::unexpected(std::string("unknown JSON value type"));
}

} // namespace

// The check runs before the first append, so a refused text leaves `out` as it was. For the bytes
// `ab` followed by 0xFF the fault names index 2 and 0xFF.
std::expected<void, std::string> append_json_string(std::string& out, std::string_view text) {
    if (const auto fault = vartel::utf8::first_fault(text)) {
        return std::unexpected(fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", fault->index,
                                           static_cast<unsigned char>(text[fault->index])));
    }
    append_quoted(out, text, QuoteForm::json);
    return {};
}

// JSON has no spelling for NaN or the infinities, so they are refused before anything is appended.
std::expected<void, std::string> append_json_number(std::string& out, double number) {
    if (!std::isfinite(number)) {
        return std::unexpected(fmt::format("{} is not a JSON number", number));
    }
    std::array<char, 40> buffer{};
    // Without a format argument `to_chars` gives the shortest text that reads back as the same
    // double, in fixed or exponent form.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    if (ec != std::errc{}) {
        return std::unexpected(std::string("number does not fit its buffer"));
    }
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    if (text.find('.') != std::string_view::npos) {
        out += text;
        return {};
    }
    // Without a fraction the reader would take the number for an integer.
    const std::size_t exponent = text.find('e');
    // The fraction has to go before the exponent: `1e+20` becomes `1.0e+20`. With no exponent
    // `substr` takes the whole text, so `5` becomes `5.0`.
    out += text.substr(0, exponent);
    out += ".0";
    if (exponent != std::string_view::npos) {
        out += text.substr(exponent);
    }
    return {};
}

std::expected<std::string, std::string> write_json(const nlohmann::json& value) {
    std::string out;
    if (auto r = append_value(out, value, 0); !r) {
        return std::unexpected(r.error());
    }
    return out;
}

} // namespace quorvane
