#pragma once
// Small UTF-8 helpers shared by the platform layers and the file-name rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vartel::log::utf8 {

// Decodes one code point at `pos` and advances it; none (pos advanced by one byte) for a
// malformed, overlong or surrogate sequence.
std::optional<char32_t> decode(std::string_view text, std::size_t& pos) noexcept;
void append(std::string& out, char32_t code_point);

bool is_valid(std::string_view text) noexcept;
// Each malformed sequence becomes U+FFFD.
std::string make_valid(std::string_view text);

} // namespace vartel::log::utf8
