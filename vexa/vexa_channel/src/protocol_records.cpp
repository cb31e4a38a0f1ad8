/*
 * Small parsers for protocol requests: the path of a URI, the first header of a given name, and a
 * strict 32-bit decimal number. They report bad input through an empty result and do not throw.
 */
#include "vexa_channel/protocol_records.hpp"

#include "vartel_utils/ascii.hpp"

namespace vexa {

std::string_view uri_path(std::string_view uri) noexcept {
    std::size_t start = 0;
    if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
        start = uri.find('/', scheme_end + 3);
        if (start == std::string_view::npos) {
            return {};
        }
    }
    std::string_view rest = uri.substr(start);
    return rest.substr(0, rest.find_first_of("?#"));
}

// The first match decides even if its value is unusable. The returned view points into `headers`,
// which must outlive it.
std::optional<std::string_view> first_header(const std::vector<Header>& headers,
                                             std::string_view name) noexcept {
    for (const auto& [key, value] : headers) {
        if (vartel::equals_ascii_case_insensitive(key, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) noexcept {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow: it is at most 4294967295
        // before the next step, which gives at most 42949672959.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace vexa
