#pragma once
// A strict JSON reader that reads records straight from the text, for documents whose faults
// must say where reading stopped. It follows the rules and the texts of a strict, derive-style
// reader:
//
//   - every syntax fault names the position of the byte where reading stopped
//     ("trailing comma at line 1 column 10");
//   - a record's own faults (missing, duplicate, wrong length, wrong type or value) are
//     positioned where the record's reading ended ("missing field `value` at line 1 column 44");
//   - a record is an object with each of its fields (others are skipped, a field given twice
//     is refused) or an array of the fields' values in field order;
//   - skipped values are checked for syntax without recursion; the records, sequences and
//     maps a reading opens nest at most 127 deep;
//   - the strings a record keeps must be UTF-8 after their escapes are read; skipped strings
//     are checked only for their escapes.
//
// A reading is written as nested calls, one per value:
//
//   StrictJsonReader reader(text);
//   auto fault = reader.document([&] {
//       return reader.record("struct Point", fields, [&](std::size_t field) { ... });
//   });
//
// [any-thread] A reader is used by one thread; it holds a view of the text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvane {

struct JsonReadError {
    std::string message;
    bool positioned = false;
    std::size_t line = 0;   // 1-based
    std::size_t column = 0; // bytes read on that line

    // "<message> at line <line> column <column>"
    [[nodiscard]] std::string text() const;
};

// Nothing when the value was read.
using JsonReadFault = std::optional<JsonReadError>;

// A callable passed down to the reader for the duration of one call. It owns nothing, so it
// must not outlive the callable it was made from.
template <class Signature>
class JsonReadStep;

template <class R, class... Args>
class JsonReadStep<R(Args...)> {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, JsonReadStep> &&
             std::is_invocable_r_v<R, F&, Args...>) JsonReadStep(F&& f)
    noexcept // NOLINT(google-explicit-constructor)
        : object_(static_cast<void*>(std::addressof(f)))
        , call_([](void* object, Args... args) -> R {
            return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

class StrictJsonReader {
public:
    explicit StrictJsonReader(std::string_view text)
        : text_(text) {}

    // Reads the whole text with `value`; only JSON white space (space, tab, line feed,
    // carriage return) may follow what it read.
    JsonReadFault document(JsonReadStep<JsonReadFault()> value);

    // A record of `fields`, named `expected` in faults ("struct SerializedParamValue");
    // `field(i)` reads the value of field i.
    JsonReadFault record(std::string_view expected, std::span<const std::string_view> fields,
                         JsonReadStep<JsonReadFault(std::size_t)> field);

    // An array; `element()` reads each element.
    JsonReadFault sequence(JsonReadStep<JsonReadFault()> element);

    // An object with any keys; `member(key)` reads each member's value, in document order
    // (a key given twice is the caller's to settle).
    JsonReadFault map(JsonReadStep<JsonReadFault(std::string key)> member);

    // An integer from 0 to `max`, named `expected` in faults ("u32").
    std::expected<std::uint64_t, JsonReadError> unsigned_integer(std::string_view expected,
                                                                 std::uint64_t max);

    // Any number, correctly rounded; "-0" is -0.0 and a magnitude too small for a double
    // reads as a zero of its sign. A magnitude too large is refused.
    std::expected<double, JsonReadError> f64();

private:
    struct Number;

    std::pair<std::size_t, std::size_t> position_of(std::size_t end) const;
    JsonReadError at(std::string message, std::size_t end) const;
    JsonReadError error(std::string message) const;
    JsonReadError peek_error(std::string message) const;
    JsonReadError fix_position(JsonReadError e) const;

    std::optional<unsigned char> peek() const;
    unsigned char peek_or_null() const;
    void eat_char();
    std::optional<unsigned char> next_char();
    std::optional<unsigned char> parse_whitespace();

    JsonReadFault enter();
    void leave();

    JsonReadFault parse_ident(std::string_view rest);
    std::expected<Number, JsonReadError> parse_integer(bool positive, std::size_t start,
                                                       bool want_value);
    std::expected<Number, JsonReadError> number(bool want_value);
    std::expected<Number, JsonReadError> number_field(std::string_view expected);

    JsonReadFault decode_hex_escape(std::uint16_t& out);
    JsonReadFault unicode_escape(bool validate, std::string& out);
    std::expected<std::string, JsonReadError> parse_str(bool validate);

    JsonReadError peek_invalid_type(std::string_view expected);
    JsonReadFault ignore_value();

    std::expected<bool, JsonReadError> next_element(bool& first);
    JsonReadFault end_seq();
    std::expected<std::optional<std::string>, JsonReadError> next_key(bool& first);
    JsonReadFault object_colon();
    JsonReadFault end_map();
    JsonReadFault container(unsigned char open, JsonReadStep<JsonReadFault()> visit);
    // Checks that a container opened by `open` comes next; a type fault names `expected`.
    JsonReadFault expect_open(unsigned char open, std::string_view expected);
    // Between an array's brackets: reads elements until the closing bracket (not consumed) or
    // until `limit` are read; answers how many were.
    std::expected<std::size_t, JsonReadError>
    elements(std::size_t limit, JsonReadStep<JsonReadFault(std::size_t)> element);
    // Between an object's braces: each key, until the closing brace (not consumed); `member`
    // reads the colon and the value.
    JsonReadFault members(JsonReadStep<JsonReadFault(std::string key)> member);

    // Containers a record may open, one inside the other, before the reading is refused.
    static constexpr int max_depth = 128;

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = max_depth;
};

// The shortest digits that read back to `value`, always with a fraction or an exponent
// ("1.0", "0.5", "1e-7", "-0.0", "1e16"): the form the reader's faults name numbers in.
// Precondition: finite.
std::string format_json_double(double value);

} // namespace quorvane
