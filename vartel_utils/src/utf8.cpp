#include "vartel_utils/utf8.hpp"

namespace vartel::utf8 {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// What the bytes at a position make of a sequence.
struct Scan {
    // The length the lead byte announces; 0 when it starts no sequence.
    std::size_t length;
    // How many bytes from the lead on are acceptable where they stand (at least 1); the
    // sequence is well formed when this reaches `length`.
    std::size_t taken;
};

// The lead byte decides the length and the range of the second byte; that range is what
// rules out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4). Every
// later byte is a plain continuation byte.
Scan scan(std::string_view text, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead < 0x80) {
        return {1, 1};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;
        second_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 1};
    }
    std::size_t taken = 1;
    while (taken < length && pos + taken < text.size()) {
        const unsigned char next = byte(pos + taken);
        const unsigned char low = taken == 1 ? second_low : 0x80;
        const unsigned char high = taken == 1 ? second_high : 0xBF;
        if (next < low || next > high) {
            break;
        }
        ++taken;
    }
    return {length, taken};
}

} // namespace

std::optional<char32_t> decode(std::string_view text, std::size_t& pos) noexcept {
    const Scan found = scan(text, pos);
    if (found.length == 0 || found.taken != found.length) {
        ++pos;
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (found.length == 1) {
        ++pos;
        return lead;
    }
    // The lead keeps 7 - length bits; each continuation byte adds six.
    char32_t code_point = lead & (0x7Fu >> found.length);
    for (std::size_t i = 1; i < found.length; ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
    }
    pos += found.length;
    return code_point;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<Utf8Fault> first_fault(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Scan found = scan(text, pos);
        if (found.length == 0) {
            return Utf8Fault{pos, 1, false};
        }
        if (found.taken != found.length) {
            return Utf8Fault{pos, found.taken, pos + found.taken == text.size()};
        }
        pos += found.length;
    }
    return std::nullopt;
}

bool is_valid(std::string_view text) noexcept {
    return !first_fault(text);
}

std::string make_valid(std::string_view text, Replacement replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Scan found = scan(text, pos);
        if (found.length != 0 && found.taken == found.length) {
            out.append(text.substr(pos, found.length));
            pos += found.length;
            continue;
        }
        out += replacement_character;
        pos += replacement == Replacement::per_byte ? 1 : found.taken;
    }
    return out;
}

} // namespace vartel::utf8
