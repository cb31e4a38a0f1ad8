/*
 * Converts strings between UTF-16 and UTF-8, bytes to and from base64, and raw header text into
 * name/value pairs. Both base64 functions work from one alphabet: the encoder indexes it, and the
 * decoder inverts it into a lookup table on each call. Nothing is kept between calls and no error
 * is reported: the decoder and the header parser drop what they cannot use and return the rest.
 */
#include "wire_text.hpp"

#include <windows.h>

#include <algorithm>
#include <array>

namespace webview2_fake {

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    // This first call only measures. The length is passed explicitly, so the view needs no
    // terminator and the size counts none. A zero length would make the call fail, hence the early
    // return for empty text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring to_wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read out as four 6-bit indexes: "Man" is 0x4D616E, which gives
        // 19, 22, 5 and 46, or "TWFu".
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, and the absent ones count as zero bits: "Ma" gives 19, 22, 4
        // and one pad, or "TWE=".
        const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
    std::array<int, 256> value{};
    value.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0) {
            continue;
        }
        // Fewer than 8 bits are pending before each step, so the bits shifted out at the top were
        // already written. A remainder at the end is dropped: "TQ" carries 12 bits and yields one
        // byte.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
        }
    }
    return out;
}

namespace {

// An HTTP token: what a header name may be.
bool is_token(std::string_view name) {
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::ranges::all_of(name, [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               extra.find(c) != std::string_view::npos;
    });
}

} // namespace

std::vector<std::pair<std::string, std::string>> parse_header_text(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The first match splits the line, so "Link: <a>; x: y" keeps "<a>; x: y" as its value.
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
            continue;
        }
        out.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    }
    return out;
}

} // namespace webview2_fake
