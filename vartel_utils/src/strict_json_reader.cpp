/*
 * Reads JSON text straight into the caller's own variables, without building a tree, and reports
 * faults with line and column. The caller hands callbacks to `document`, `record`, `map` and
 * `sequence`, and these call back at the point where a value is to be read. All methods share the
 * cursor `index_` and the count `remaining_depth_`, so each callback must consume exactly its own
 * value. Bytes are looked at first and consumed afterwards, because the position of a fault
 * follows from the cursor. After a fault the reading is over: nothing rewinds the cursor.
 */
#include "vartel_utils/strict_json_reader.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "record_faults.hpp"
#include "strict_json_reader_texts.hpp"
#include "vartel_utils/quoted_text.hpp"

// The position of the last consumed byte is `position_of(index_)`; that of the byte looked at
// but not consumed is `peek_error`'s. Literals, numbers and strings are read in
// strict_json_tokens.cpp.

namespace quorvane {

using namespace reader_texts;

namespace {

// Syntax fault texts.
constexpr char k_eof_list[] = "EOF while parsing a list";
constexpr char k_eof_object[] = "EOF while parsing an object";
constexpr char k_expected_colon[] = "expected `:`";
constexpr char k_expected_list_comma[] = "expected `,` or `]`";
constexpr char k_expected_object_comma[] = "expected `,` or `}`";
constexpr char k_expected_value[] = "expected value";
constexpr char k_key_must_be_string[] = "key must be a string";
constexpr char k_trailing_comma[] = "trailing comma";
constexpr char k_trailing_characters[] = "trailing characters";
constexpr char k_recursion_limit[] = "recursion limit exceeded";

} // namespace

std::string JsonReadError::text() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

// --- positions and bytes ---

std::pair<std::size_t, std::size_t> StrictJsonReader::position_of(std::size_t end) const {
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, column};
}
JsonReadError StrictJsonReader::at(std::string message, std::size_t end) const {
    auto [line, column] = position_of(end);
    return JsonReadError{std::move(message), true, line, column};
}
JsonReadError StrictJsonReader::error(std::string message) const {
    return at(std::move(message), index_);
}
JsonReadError StrictJsonReader::peek_error(std::string message) const {
    // One past the cursor takes in the byte being looked at. At the end of the text there is none,
    // so the bound keeps the position on the last byte.
    return at(std::move(message), std::min(text_.size(), index_ + 1));
}
JsonReadError StrictJsonReader::fix_position(JsonReadError e) const {
    // A position that is already set stays. The innermost reader that knows the place wins, and
    // outer levels can pass any fault through here.
    if (!e.positioned) {
        auto [line, column] = position_of(index_);
        e.positioned = true;
        e.line = line;
        e.column = column;
    }
    return e;
}

std::optional<unsigned char> StrictJsonReader::peek() const {
    if (index_ < text_.size()) {
        return static_cast<unsigned char>(text_[index_]);
    }
    return std::nullopt;
}
unsigned char StrictJsonReader::peek_or_null() const {
    // The end of the text and a real zero byte look alike here, so this suits callers that accept
    // neither.
    return peek().value_or(0);
}
void StrictJsonReader::eat_char() {
    // Has no bounds check of its own; call it after `peek` has shown that there is a byte.
    ++index_;
}
std::optional<unsigned char> StrictJsonReader::next_char() {
    auto c = peek();
    if (c) {
        ++index_;
    }
    return c;
}
// Skips the four space characters JSON allows and answers the next byte without consuming it, or
// none at the end.
std::optional<unsigned char> StrictJsonReader::parse_whitespace() {
    for (;;) {
        auto c = peek();
        if (c && (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r')) {
            eat_char();
            continue;
        }
        return c;
    }
}

// --- depth ---

JsonReadFault StrictJsonReader::enter() {
    // The count drops before the test, so a count that starts at 3 lets two containers be open at
    // once. At the limit the bracket stays unread and the fault points at it.
    if (--remaining_depth_ == 0) {
        return peek_error(k_recursion_limit);
    }
    eat_char();
    return std::nullopt;
}
// Gives back the level taken by a successful `enter`; without it, containers side by side would
// use up the limit like nested ones.
void StrictJsonReader::leave() {
    ++remaining_depth_;
}

// --- values of the wrong type ---

// Reads the value at hand to describe it in the type error.
JsonReadError StrictJsonReader::peek_invalid_type(std::string_view expected) {
    // Scalars are consumed whole, so the fault is positioned at their end, and a scalar that is
    // itself malformed gives its syntax fault instead. Lists and maps are named by their bracket
    // alone, which stays unread.
    JsonReadError e;
    switch (peek_or_null()) {
    case 'n':
        eat_char();
        if (auto err = parse_ident("ull")) {
            return *err;
        }
        e = invalid_type("null", expected);
        break;
    case 't':
        eat_char();
        if (auto err = parse_ident("rue")) {
            return *err;
        }
        e = invalid_type("boolean `true`", expected);
        break;
    case 'f':
        eat_char();
        if (auto err = parse_ident("alse")) {
            return *err;
        }
        e = invalid_type("boolean `false`", expected);
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        auto n = number(true);
        if (!n) {
            return n.error();
        }
        e = invalid_type(n->describe(), expected);
        break;
    }
    case '"': {
        eat_char();
        auto s = parse_str(true);
        if (!s) {
            return s.error();
        }
        e = invalid_type(fmt::format("string {}", quoted(*s, QuoteForm::debug)), expected);
        break;
    }
    case '[':
        e = invalid_type("sequence", expected);
        break;
    case '{':
        e = invalid_type("map", expected);
        break;
    default:
        // Also reached at the end of the text, where `peek_or_null` gives 0.
        return peek_error(k_expected_value);
    }
    return fix_position(std::move(e));
}

// --- ignored values (unknown members), without recursion ---

JsonReadFault StrictJsonReader::ignore_value() {
    // Holds one opening bracket for each container outside the innermost one. Nesting therefore
    // takes a byte of heap instead of a stack frame, and `remaining_depth_` plays no part here.
    std::vector<unsigned char> stack;
    // The bracket of the container that the value about to be read sits in; empty while the
    // ignored value itself is read.
    std::optional<unsigned char> enclosing;
    // Each turn reads one scalar or one opening bracket, then closes whatever ends there, then
    // reads the next key if an object is open. For `[1,[]]` the turns start at the outer `[`, at
    // `1` and at the inner `[`; the third turn closes both lists and returns.
    for (;;) {
        auto peeked = parse_whitespace();
        if (!peeked) {
            return peek_error(k_eof_value);
        }
        std::optional<unsigned char> frame;
        switch (*peeked) {
        case 'n':
            eat_char();
            if (auto e = parse_ident("ull")) {
                return e;
            }
            break;
        case 't':
            eat_char();
            if (auto e = parse_ident("rue")) {
                return e;
            }
            break;
        case 'f':
            eat_char();
            if (auto e = parse_ident("alse")) {
                return e;
            }
            break;
        case '"': {
            eat_char();
            if (auto s = parse_str(false); !s) {
                return s.error();
            }
            break;
        }
        case '[':
        case '{':
            // The container around the new one is put aside before the new one becomes current.
            if (enclosing) {
                stack.push_back(*enclosing);
                enclosing.reset();
            }
            eat_char();
            frame = *peeked;
            break;
        default:
            if (*peeked == '-' || (*peeked >= '0' && *peeked <= '9')) {
                if (auto n = number(false); !n) {
                    return n.error();
                }
                break;
            }
            return peek_error(k_expected_value);
        }
        // Tells whether a value has just ended in `current`. Straight after an opening bracket
        // this is false, so `[,` is not taken for a separator.
        bool accept_comma = false;
        unsigned char current = 0;
        if (frame) {
            current = *frame;
        } else if (enclosing) {
            current = *enclosing;
            enclosing.reset();
            accept_comma = true;
        } else if (!stack.empty()) {
            current = stack.back();
            stack.pop_back();
            accept_comma = true;
        } else {
            // A lone scalar with nothing open around it is the whole ignored value.
            return std::nullopt;
        }
        for (;;) {
            auto c = parse_whitespace();
            if (!c) {
                return peek_error(current == '[' ? k_eof_list : k_eof_object);
            }
            // A closing bracket after this comma is caught later: `[1,]` fails in the next turn as
            // `expected value`, and `{"a":1,}` fails below as `key must be a string`.
            if (*c == ',' && accept_comma) {
                eat_char();
                break;
            }
            // The closing bracket must be of the same kind as the open one, so `[}` does not
            // close.
            const bool closes = (*c == ']' && current == '[') || (*c == '}' && current == '{');
            if (!closes) {
                if (accept_comma) {
                    return peek_error(current == '[' ? k_expected_list_comma
                                                     : k_expected_object_comma);
                }
                // A container just opened and not empty: leave the loop to read its first element
                // or key.
                break;
            }
            eat_char();
            // No outer bracket is left, so the one just closed belonged to the ignored value
            // itself.
            if (stack.empty()) {
                return std::nullopt;
            }
            current = stack.back();
            stack.pop_back();
            // The closed container is a finished value of the one around it, so a comma or another
            // closing bracket may follow.
            accept_comma = true;
        }
        // In an object the key and its colon come before the value, so they are read here and the
        // next turn starts at the value.
        if (current == '{') {
            auto c = parse_whitespace();
            if (!c) {
                return peek_error(k_eof_object);
            }
            if (*c != '"') {
                return peek_error(k_key_must_be_string);
            }
            eat_char();
            if (auto s = parse_str(false); !s) {
                return s.error();
            }
            c = parse_whitespace();
            if (!c) {
                return peek_error(k_eof_object);
            }
            if (*c != ':') {
                return peek_error(k_expected_colon);
            }
            eat_char();
        }
        enclosing = current;
    }
}

// --- sequences and maps ---

// Before each element: false at the closing bracket (not consumed).
std::expected<bool, JsonReadError> StrictJsonReader::next_element(bool& first) {
    // `first` carries the state between calls: the caller starts it at true and passes the same
    // variable each time. It decides whether a comma is required before the element.
    auto c = parse_whitespace();
    if (!c) {
        return std::unexpected(peek_error(k_eof_list));
    }
    if (*c == ']') {
        return false;
    }
    if (*c == ',' && !first) {
        eat_char();
        // `c` is read anew so that the tests below see what follows the comma: `[1,]` gives
        // `trailing comma`, and `[1,` gives the end-of-text fault.
        c = parse_whitespace();
    } else if (!first) {
        return std::unexpected(peek_error(k_expected_list_comma));
    }
    first = false;
    if (!c) {
        return std::unexpected(peek_error(k_eof_value));
    }
    if (*c == ']') {
        return std::unexpected(peek_error(k_trailing_comma));
    }
    // In `[,` the comma is not refused here; the reader of the element meets it and reports it.
    return true;
}

JsonReadFault StrictJsonReader::end_seq() {
    auto c = parse_whitespace();
    if (!c) {
        return peek_error(k_eof_list);
    }
    if (*c == ']') {
        eat_char();
        return std::nullopt;
    }
    // Reached when the reader stopped before the bracket, as a record does after its last field.
    // With two fields, `[1,2,3]` gives `trailing characters` and `[1,2,]` gives `trailing comma`.
    if (*c == ',') {
        eat_char();
        if (parse_whitespace() == std::optional<unsigned char>(']')) {
            return peek_error(k_trailing_comma);
        }
    }
    return peek_error(k_trailing_characters);
}

// Before each key: the key, or nothing at the closing brace (not consumed).
std::expected<std::optional<std::string>, JsonReadError> StrictJsonReader::next_key(bool& first) {
    // Follows the same comma rules as `next_element`. The colon after the key stays unread, so
    // `object_colon` has to come before the value.
    auto c = parse_whitespace();
    if (!c) {
        return std::unexpected(peek_error(k_eof_object));
    }
    if (*c == '}') {
        return std::optional<std::string>();
    }
    if (*c == ',' && !first) {
        eat_char();
        c = parse_whitespace();
    } else if (!first) {
        return std::unexpected(peek_error(k_expected_object_comma));
    }
    first = false;
    if (!c) {
        return std::unexpected(peek_error(k_eof_value));
    }
    if (*c == '}') {
        return std::unexpected(peek_error(k_trailing_comma));
    }
    // JSON keys are strings, so `{1:2}` stops here with the fault on the `1`.
    if (*c != '"') {
        return std::unexpected(peek_error(k_key_must_be_string));
    }
    eat_char();
    auto key = parse_str(true);
    if (!key) {
        return std::unexpected(key.error());
    }
    return std::optional<std::string>(std::move(*key));
}

JsonReadFault StrictJsonReader::object_colon() {
    auto c = parse_whitespace();
    if (!c) {
        return peek_error(k_eof_object);
    }
    if (*c != ':') {
        return peek_error(k_expected_colon);
    }
    eat_char();
    return std::nullopt;
}

// After a complete run of `members` the next byte is the closing brace, which is consumed here.
// The faults below arise when the visit stopped early, and `container` then prefers the fault of
// the visit.
JsonReadFault StrictJsonReader::end_map() {
    auto c = parse_whitespace();
    if (!c) {
        return peek_error(k_eof_object);
    }
    if (*c == '}') {
        eat_char();
        return std::nullopt;
    }
    if (*c == ',') {
        return peek_error(k_trailing_comma);
    }
    return peek_error(k_trailing_characters);
}

// ---------------------------------------------------------------------------------------
// Records.

JsonReadFault StrictJsonReader::container(unsigned char open, JsonReadStep<JsonReadFault()> visit) {
    // The container's own end is read even when `visit` failed: a record's faults are
    // positioned after it.
    if (auto e = enter()) {
        return e;
    }
    // The fault is held back instead of returned, because the steps that follow move the cursor
    // and restore the depth.
    JsonReadFault fault = visit();
    leave();
    auto end = open == '[' ? end_seq() : end_map();
    // The fault of the visit outranks one found at the end. For `{"a":1}` with another field
    // missing, the brace has been consumed by now, so the fault gets column 7.
    if (fault) {
        return fix_position(std::move(*fault));
    }
    return end;
}

std::expected<StrictJsonReader::Number, JsonReadError>
StrictJsonReader::number_field(std::string_view expected) {
    auto c = parse_whitespace();
    if (!c) {
        return std::unexpected(peek_error(k_eof_value));
    }
    // A number starts with a minus sign or a digit. Anything else is described as a value of the
    // wrong type, or as a syntax fault if it starts no value.
    if (*c != '-' && (*c < '0' || *c > '9')) {
        return std::unexpected(peek_invalid_type(expected));
    }
    return number(true);
}

std::expected<std::uint64_t, JsonReadError>
StrictJsonReader::unsigned_integer(std::string_view expected, std::uint64_t max) {
    auto n = number_field(expected);
    if (!n) {
        return std::unexpected(n.error());
    }
    JsonReadError e;
    // `max` itself is allowed: with 255, the number 256 is an invalid value. The signed kind is
    // refused as an invalid value whatever `max` is, and a number read as floating is a wrong
    // type.
    switch (n->kind) {
    case Number::Kind::unsigned_integer:
        if (n->u <= max) {
            return n->u;
        }
        e = custom(record_faults::invalid_value(fmt::format("integer `{}`", n->u), expected));
        break;
    case Number::Kind::signed_integer:
        e = custom(record_faults::invalid_value(fmt::format("integer `{}`", n->i), expected));
        break;
    case Number::Kind::floating:
        e = invalid_type(n->describe(), expected);
        break;
    }
    // By now the number has been consumed, so the position is that of its last byte.
    return std::unexpected(fix_position(std::move(e)));
}

std::expected<double, JsonReadError> StrictJsonReader::f64() {
    auto n = number_field("f64");
    if (!n) {
        return std::unexpected(n.error());
    }
    // Integers are accepted too and converted, so `3` needs no fraction.
    return n->as_double();
}

// Only looks at the bracket; `enter` consumes it later, once the depth has been checked.
JsonReadFault StrictJsonReader::expect_open(unsigned char open, std::string_view expected) {
    auto c = parse_whitespace();
    if (!c) {
        return peek_error(k_eof_value);
    }
    if (*c != open) {
        return peek_invalid_type(expected);
    }
    return std::nullopt;
}

std::expected<std::size_t, JsonReadError>
StrictJsonReader::elements(std::size_t limit, JsonReadStep<JsonReadFault(std::size_t)> element) {
    bool first = true;
    // Stops after `limit` elements without looking for the bracket, so surplus elements are left
    // for `end_seq` to refuse. A list that closes early gives the smaller count, which lets the
    // caller tell that fields are missing.
    for (std::size_t i = 0; i < limit; ++i) {
        auto more = next_element(first);
        if (!more) {
            return std::unexpected(more.error());
        }
        if (!*more) {
            return i;
        }
        if (auto e = element(i)) {
            return std::unexpected(std::move(*e));
        }
    }
    return limit;
}

// `member` gets the key with the cursor before the colon, and has to consume both the colon and
// the value before the next key can be read.
JsonReadFault StrictJsonReader::members(JsonReadStep<JsonReadFault(std::string key)> member) {
    bool first = true;
    for (;;) {
        auto key = next_key(first);
        if (!key) {
            return key.error();
        }
        if (!*key) {
            return std::nullopt;
        }
        if (auto e = member(std::move(**key))) {
            return e;
        }
    }
}

JsonReadFault StrictJsonReader::sequence(JsonReadStep<JsonReadFault()> element) {
    if (auto e = expect_open('[', "a sequence")) {
        return e;
    }
    return container('[', [&]() -> JsonReadFault {
        // The largest `size_t` stands for "no limit", so the closing bracket or a fault ends the
        // loop.
        auto read = elements(std::numeric_limits<std::size_t>::max(),
                             [&](std::size_t) { return element(); });
        return read ? std::nullopt : JsonReadFault(std::move(read.error()));
    });
}

JsonReadFault StrictJsonReader::map(JsonReadStep<JsonReadFault(std::string key)> member) {
    if (auto e = expect_open('{', "a map")) {
        return e;
    }
    return container('{', [&]() -> JsonReadFault {
        return members([&](std::string key) -> JsonReadFault {
            // The colon is read here, so the caller's function starts at the value.
            if (auto e = object_colon()) {
                return e;
            }
            return member(std::move(key));
        });
    });
}

// Takes a record as a list in the order of `fields` or as a map in any order. `field` gets the
// index of the field and must read the one value at the cursor, in both forms.
JsonReadFault StrictJsonReader::record(std::string_view expected,
                                       std::span<const std::string_view> fields,
                                       JsonReadStep<JsonReadFault(std::size_t)> field) {
    auto c = parse_whitespace();
    if (!c) {
        return peek_error(k_eof_value);
    }
    const std::size_t count = fields.size();
    if (*c == '[') {
        return container('[', [&]() -> JsonReadFault {
            auto read = elements(count, field);
            if (!read) {
                return std::move(read.error());
            }
            // Fewer elements than fields: a list of two for three fields gives `invalid length 2`.
            if (*read < count) {
                return custom(record_faults::invalid_length(*read, expected, count));
            }
            return std::nullopt;
        });
    }
    if (*c == '{') {
        return container('{', [&]() -> JsonReadFault {
            std::vector<bool> seen(count, false);
            auto read = members([&](std::string key) -> JsonReadFault {
                // A key that is not among the fields gives `count`, because `find` then answers
                // the end. The tests of `i < count` below all rest on this.
                const auto i = static_cast<std::size_t>(
                    std::find(fields.begin(), fields.end(), key) - fields.begin());
                // Checked before the colon is read, so the second value is not parsed and the
                // first one is not overwritten.
                if (i < count && seen[i]) {
                    return custom(record_faults::duplicate_field(fields[i]));
                }
                if (auto e = object_colon()) {
                    return e;
                }
                // An unknown member is skipped, yet its value must still be well-formed JSON.
                if (auto e = i < count ? field(i) : ignore_value()) {
                    return e;
                }
                if (i < count) {
                    seen[i] = true;
                }
                return std::nullopt;
            });
            // This `read` is a fault, so true means failure, the reverse of the `read` in the list
            // branch above.
            if (read) {
                return read;
            }
            // Runs once the whole object has been read, since members may come in any order. The
            // first absent field in the order of `fields` is the one reported.
            for (std::size_t i = 0; i < count; ++i) {
                if (!seen[i]) {
                    return custom(record_faults::missing_field(fields[i]));
                }
            }
            return std::nullopt;
        });
    }
    return peek_invalid_type(expected);
}

// Wraps the outermost value: only whitespace may follow it, so `{} x` is refused with the fault on
// the `x`.
JsonReadFault StrictJsonReader::document(JsonReadStep<JsonReadFault()> value) {
    if (auto e = value()) {
        return e;
    }
    if (parse_whitespace()) {
        return peek_error(k_trailing_characters);
    }
    return std::nullopt;
}

} // namespace quorvane
