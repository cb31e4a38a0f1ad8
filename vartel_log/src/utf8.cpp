/*
 * Decodes, checks and repairs UTF-8 one code point at a time. Both is_valid and make_valid walk
 * the text through decode, which moves the position forward on success and failure alike, so their
 * loops always end. The repair writes each result back through append.
 */
#include "utf8.hpp"

namespace vartel::log::utf8 {

// `pos` must be below text.size(), as the lead byte is read unchecked.
std::optional<char32_t> decode(std::string_view text, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t code_point = 0;
    // The smallest value that needs this length; it exposes overlong forms such as C0 80, which
    // would decode to 0.
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    if (pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. A failure
    // skips only the lead byte, so a valid character right after it is still found.
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return code_point;
}

// The code point is not checked here, so the caller must pass a valid one. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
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

bool is_valid(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!decode(text, pos)) {
            return false;
        }
    }
    return true;
}

std::string make_valid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = decode(text, pos);
        // A cut-off E2 82 at the end gives two replacements, one per skipped byte. Each takes
        // three bytes, so the result can outgrow the reserved size.
        append(out, cp.value_or(U'\uFFFD'));
    }
    return out;
}

} // namespace vartel::log::utf8
