#pragma once
// Text forms of the relay's frames: UTF-8 for every string, base64 for bodies, and the
// response header text of WebView2 ("Name: value" lines) as name/value pairs.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webview2_fake {

// Unpaired surrogates and invalid bytes become U+FFFD.
std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view text);

std::string base64_encode(const std::vector<std::uint8_t>& bytes);
// Characters outside the alphabet are skipped; padding ends the data.
std::vector<std::uint8_t> base64_decode(std::string_view text);

// One pair per "Name: value" line (line feed or CR LF). Lines without ": " or whose name is not
// an HTTP token (the error text of a 400 answer) are left out: the browser refuses a response
// that carries them.
std::vector<std::pair<std::string, std::string>> parse_header_text(std::string_view text);

} // namespace webview2_fake
