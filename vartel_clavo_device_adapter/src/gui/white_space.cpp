/*
 * Tells whether UTF-8 text holds nothing but white space; empty text counts as blank, while bytes
 * that fail to decode count as content.
 */
#include "vartel_clavo_device_adapter/gui/white_space.hpp"

#include "vartel_utils/utf8.hpp"
#include "vartel_utils/white_space.hpp"

namespace vartel::clavo_device_adapter {

bool is_blank_text(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = vartel::utf8::decode(text, i);
        if (!c || !vartel::is_white_space(*c)) {
            return false;
        }
    }
    return true;
}

} // namespace vartel::clavo_device_adapter
