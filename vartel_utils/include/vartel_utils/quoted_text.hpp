#pragma once
// A text in double quotes, escaped, in one of the forms our outputs use. Every form escapes
// '"', '\\', line feed, carriage return and tab with a backslash and keeps every other byte
// from 0x20 up as it is (multi-byte UTF-8 included); they differ in the other control
// characters:
//
//   json           \b, \f, and \u0001 for the rest: a JSON string (the text must be UTF-8;
//                  append_json_string in json_writer.hpp checks it)
//   debug          \0 for NUL, \u{1} for the rest and for DEL: how fault messages quote a text
//   debug_braced   as debug, but NUL too as \u{0}
//
// [any-thread] Pure functions.
#include <string>
#include <string_view>

namespace quorvane {

enum class QuoteForm { json, debug, debug_braced };

void append_quoted(std::string& out, std::string_view text, QuoteForm form);

inline std::string quoted(std::string_view text, QuoteForm form) {
    std::string out;
    append_quoted(out, text, form);
    return out;
}

} // namespace quorvane
