/*
 * Turns a host's C string into valid UTF-8, with a null pointer answered as "unknown" before
 * anything reads it.
 */
#include "vartel_clavo_device_adapter/plugin/host_text.hpp"

#include "vartel_utils/utf8.hpp"

namespace vartel::clavo_device_adapter {

std::string host_text_or_unknown(const char* text) {
    if (text == nullptr) {
        return "unknown";
    }
    return utf8::make_valid(text, utf8::Replacement::per_maximal_subpart);
}

} // namespace vartel::clavo_device_adapter
