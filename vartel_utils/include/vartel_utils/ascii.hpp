#pragma once
// ASCII case folding for names, keywords and header fields: only 'A'..'Z' change, every other
// byte (UTF-8 ones included) stays as it is, whatever the process's locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace vartel {

constexpr char to_ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_ascii_lower(std::string_view text);

// Equal when equal after `to_ascii_lower`; other bytes compare exactly.
constexpr bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace vartel
