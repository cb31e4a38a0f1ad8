#pragma once
// Strict reading of the small JSON records the device stores in project states: exactly one
// value, only JSON white space around it, no byte-order mark, no key given twice. Records
// are read like this:
//
//   RecordReader reader(json, "struct OversamplingPersistentState", {"mode", "custom_factor"});
//   auto mode = reader.u32("mode");
//
// An object must carry every field (other keys are skipped); the same record written as an
// array of its field values in field order is accepted too. Faults are described in words
// that name what was expected, the record's type included. A document whose faults must name
// the line and column where reading stopped is read with StrictJsonReader instead.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

// One JSON value from `text`, or a description of why there is none. Only JSON white space
// (space, tab, carriage return, line feed) may surround it; numbers with a fraction or an
// exponent stay floating point, so `1.0` never reads as an integer.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

class RecordReader {
public:
    // Checks the outer form: an object, or an array with one element per field.
    static std::expected<RecordReader, std::string> open(const nlohmann::json& value,
                                                         std::string_view type_name,
                                                         std::initializer_list<const char*> fields);

    std::expected<std::uint32_t, std::string> u32(std::string_view field) const;
    std::expected<bool, std::string> boolean(std::string_view field) const;
    std::expected<std::string, std::string> string(std::string_view field) const;
    // A JSON object, by reference into the value the reader was opened over.
    std::expected<const nlohmann::json*, std::string> object(std::string_view field) const;

private:
    RecordReader(const nlohmann::json& value, std::vector<std::string> fields)
        : value_(&value)
        , fields_(std::move(fields)) {}
    std::expected<const nlohmann::json*, std::string> field(std::string_view name) const;

    const nlohmann::json* value_;
    std::vector<std::string> fields_;
};

// What a value is, for fault descriptions: `string "eco"`, `integer 3`, `map`, `sequence`.
std::string describe_json_value(const nlohmann::json& value);

} // namespace quorvane
