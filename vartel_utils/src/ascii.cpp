/*
 * Lower-cases a copy of the text, one byte at a time.
 */
#include "vartel_utils/ascii.hpp"

namespace vartel {

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = to_ascii_lower(c);
    }
    return out;
}

} // namespace vartel
