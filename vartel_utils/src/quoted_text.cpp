/*
 * Appends a text in double quotes, escaped as the chosen form wants. `append_quoted` writes the
 * escapes that all forms share and leaves the remaining control characters to
 * `append_other_escape`. Bytes from 0x80 up are copied unchanged, so UTF-8 passes through without
 * being checked.
 */
#include "vartel_utils/quoted_text.hpp"

namespace quorvane {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// A control character (or DEL) in the form's own escape.
void append_other_escape(std::string& out, unsigned char c, QuoteForm form) {
    if (form == QuoteForm::json) {
        if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else {
            out += "\\u00";
            out += hex_digits[c >> 4];
            out += hex_digits[c & 0xF];
        }
        return;
    }
    if (c == 0 && form == QuoteForm::debug) {
        out += "\\0";
        return;
    }
    out += "\\u{";
    if (c >= 0x10) {
        out += hex_digits[c >> 4];
    }
    out += hex_digits[c & 0xF];
    out += '}';
}

} // namespace

void append_quoted(std::string& out, std::string_view text, QuoteForm form) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The unsigned copy matters: where `char` is signed, bytes from 0x80 up would be
            // negative and count as control characters. JSON allows a raw DEL.
            if (c < 0x20 || (c == 0x7F && form != QuoteForm::json)) {
                append_other_escape(out, c, form);
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace quorvane
