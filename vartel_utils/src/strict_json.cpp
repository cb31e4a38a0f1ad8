/*
 * Parses JSON into the library's value tree, more strictly than the library does alone, and reads
 * typed fields out of such a tree. `RecordReader::open` checks the shape of a record once, and the
 * typed getters then find their value through `field` and check its type. A record may be an
 * object with named members or an array in field order. The pointers given out by `field` and
 * `object` lead into the tree, so they are good only while it lives unchanged.
 */
#include "vartel_utils/strict_json.hpp"

#include <set>

#include <fmt/format.h>

#include "record_faults.hpp"

namespace quorvane {
namespace {

// Thrown out of the parser's callback to abandon the parse, and caught in the same function. It is
// no library exception, so the two catch clauses stay apart.
struct DuplicateKey {
    std::string key;
};

} // namespace

// An object `{"a":1,"a":2}` is refused with the duplicate field `a`, while `{"a":{"a":1}}` passes,
// because the inner object has its own key set.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text) {
    // The JSON library skips a UTF-8 byte-order mark silently; a stored record never has one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(std::string("unexpected byte-order mark at line 1 column 1"));
    }
    // The library keeps the last of two equal keys; a record with a field given twice is
    // refused instead. One key set per open object.
    std::vector<std::set<std::string>> open_objects;
    auto on_event = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
        case E::object_start:
            open_objects.emplace_back();
            break;
        case E::object_end:
            if (!open_objects.empty()) {
                open_objects.pop_back();
            }
            break;
        case E::key:
            if (!open_objects.empty() &&
                !open_objects.back().insert(parsed.get<std::string>()).second) {
                throw DuplicateKey{parsed.get<std::string>()};
            }
            break;
        default:
            break;
        }
        // True keeps the value; false would make the library drop it from the result.
        return true;
    };
    try {
        // The library reports syntax errors by throwing, and text after the value is one of them.
        return nlohmann::json::parse(text.begin(), text.end(), on_event);
    } catch (const DuplicateKey& d) {
        return std::unexpected(record_faults::duplicate_field(d.key));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Gives the "what was found" half of a fault text. Scalars show their value, with strings quoted
// and escaped by `dump`, while arrays and objects are named by kind alone.
std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
        return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
        return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// For an object the first absent name, in the order of `fields`, is reported, and members not
// listed are let through. An array has no names, so its length must match exactly: two elements
// for three fields are refused as `invalid length 2`.
std::expected<RecordReader, std::string>
RecordReader::open(const nlohmann::json& value, std::string_view type_name,
                   std::initializer_list<const char*> fields) {
    // Copied into strings, since the array behind an initializer list does not outlive the call.
    std::vector<std::string> names(fields.begin(), fields.end());
    if (value.is_object()) {
        for (const auto& name : names) {
            if (!value.contains(name)) {
                return std::unexpected(record_faults::missing_field(name));
            }
        }
        return RecordReader(value, std::move(names));
    }
    if (value.is_array()) {
        if (value.size() != names.size()) {
            return std::unexpected(
                record_faults::invalid_length(value.size(), type_name, names.size()));
        }
        return RecordReader(value, std::move(names));
    }
    return std::unexpected(record_faults::invalid_type(describe_json_value(value), type_name));
}

std::expected<const nlohmann::json*, std::string> RecordReader::field(std::string_view name) const {
    if (value_->is_object()) {
        // `name` has to be one of the names given to `open`, which made sure they exist; `at`
        // throws for an absent key.
        return &value_->at(std::string(name));
    }
    // In an array the place of the name among the fields is the place of its value.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i] == name) {
            return &(*value_)[i];
        }
    }
    return std::unexpected(record_faults::missing_field(name));
}

std::expected<std::uint32_t, std::string> RecordReader::u32(std::string_view name) const {
    auto v = field(name);
    if (!v) {
        return std::unexpected(v.error());
    }
    const nlohmann::json& j = **v;
    // The unsigned test must come first, because `is_number_integer` is true for unsigned numbers
    // as well. So 4294967296 is an invalid value, -1 falls to the next test, and 1.0 is an invalid
    // type.
    if (j.is_number_unsigned()) {
        const auto n = j.get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) {
            return std::unexpected(
                record_faults::invalid_value(fmt::format("integer `{}`", n), "u32"));
        }
        return static_cast<std::uint32_t>(n);
    }
    if (j.is_number_integer()) { // negative
        return std::unexpected(record_faults::invalid_value(describe_json_value(j), "u32"));
    }
    return std::unexpected(record_faults::invalid_type(describe_json_value(j), "u32"));
}

// There is no conversion: 0, 1 and `"true"` are refused as the wrong type.
std::expected<bool, std::string> RecordReader::boolean(std::string_view name) const {
    auto v = field(name);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (!(*v)->is_boolean()) {
        return std::unexpected(record_faults::invalid_type(describe_json_value(**v), "a boolean"));
    }
    return (*v)->get<bool>();
}

std::expected<std::string, std::string> RecordReader::string(std::string_view name) const {
    auto v = field(name);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (!(*v)->is_string()) {
        return std::unexpected(record_faults::invalid_type(describe_json_value(**v), "a string"));
    }
    return (*v)->get<std::string>();
}

// Checks just that the member is a map; its own fields are not looked at until the caller opens a
// reader on it.
std::expected<const nlohmann::json*, std::string>
RecordReader::object(std::string_view name) const {
    auto v = field(name);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (!(*v)->is_object()) {
        return std::unexpected(record_faults::invalid_type(describe_json_value(**v), "a map"));
    }
    return *v;
}

} // namespace quorvane
