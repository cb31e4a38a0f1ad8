#pragma once
// The one JSON writer for everything the native side sends to the page or stores: compact
// (no white space), object keys in ascending byte order, every floating-point number written
// with a fraction (960.0, never 960) in its shortest form that reads back to the same value,
// and every string escaped. A value JSON cannot carry (an infinite or NaN number, a string
// that is not UTF-8) is an error, never written as something else.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

// The compact text of `value`, or why it cannot be written.
std::expected<std::string, std::string> write_json(const nlohmann::json& value);

// Appends `text` as a quoted JSON string; fails on bytes that are not UTF-8.
std::expected<void, std::string> append_json_string(std::string& out, std::string_view text);

// Appends the shortest text of `number` that reads back to it, with a fraction; fails for an
// infinite or NaN number.
std::expected<void, std::string> append_json_number(std::string& out, double number);

} // namespace quorvane
