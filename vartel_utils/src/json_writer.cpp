#include "vartel_utils/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace quorvane {
namespace {

// Deeper values than this come from a fault, not from a record; writing them would only
// risk the stack.
constexpr int max_depth = 512;

// The length of the UTF-8 sequence starting at `text[i]`, or 0 if it is not well formed
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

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

std::expected<void, std::string> append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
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
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                const std::size_t length = utf8_sequence_length(text, i);
                if (length == 0) {
                    return std::unexpected(
                        fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", i, c));
                }
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
        }
        ++i;
    }
    out += '"';
    return {};
}

std::expected<void, std::string> append_json_number(std::string& out, double number) {
    if (!std::isfinite(number)) {
        return std::unexpected(fmt::format("{} is not a JSON number", number));
    }
    std::array<char, 40> buffer{};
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
