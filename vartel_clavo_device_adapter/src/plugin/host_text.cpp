#include "vartel_clavo_device_adapter/plugin/host_text.hpp"

#include <cstdint>

namespace vartel::clavo_device_adapter {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte, which excludes overlong
        // forms, surrogates and values above U+10FFFF.
        std::size_t length = 0;
        unsigned char second_low = 0x80;
        unsigned char second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                second_low = 0xA0;
            } else if (lead == 0xED) {
                second_high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                second_low = 0x90;
            } else if (lead == 0xF4) {
                second_high = 0x8F;
            }
        }
        if (length == 0) {
            out += replacement_character;
            ++i;
            continue;
        }
        // Take the longest valid prefix; a broken sequence becomes one replacement and the
        // byte that broke it starts afresh.
        std::size_t taken = 1;
        while (taken < length && i + taken < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i + taken]);
            const bool ok =
                taken == 1 ? (byte >= second_low && byte <= second_high) : is_continuation(byte);
            if (!ok) {
                break;
            }
            ++taken;
        }
        if (taken == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += replacement_character;
        }
        i += taken;
    }
    return out;
}

std::string host_text_or_unknown(const char* text) {
    if (text == nullptr) {
        return "unknown";
    }
    return utf8_lossy(text);
}

} // namespace vartel::clavo_device_adapter
