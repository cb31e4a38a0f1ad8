/*
 * Reads the JSON arguments of GUI commands into typed request records, or explains in one sentence
 * why they do not fit. request_from_args finds the named argument and passes it to read_record,
 * which accepts either an object with named fields or an array with the fields in order. What a
 * record looks like comes from its RecordFields table, where each entry names a field, says
 * whether it is required and points to a reader for its type. The readers check the JSON type and
 * store the value, and the layers above add the field name and the general prefix to any error.
 * Reading stops at the first fault.
 */
#include "vartel_clavo_device_adapter/gui/gui_requests.hpp"

#include <array>
#include <bitset>
#include <span>

#include <fmt/format.h>

#include "vartel_utils/strict_json.hpp"

namespace vartel::clavo_device_adapter {

namespace {

using nlohmann::json;
using Reason = std::expected<void, std::string>;

std::unexpected<std::string> invalid_type(const json& value, std::string_view expected) {
    return std::unexpected(fmt::format("invalid type: {}, expected {}",
                                       quorvane::describe_json_value(value), expected));
}

std::unexpected<std::string> invalid_value(const json& value, std::string_view expected) {
    return std::unexpected(fmt::format("invalid value: {}, expected {}",
                                       quorvane::describe_json_value(value), expected));
}

// One field of a record: its name, whether it must be present, and how its value is read.
// An optional field's reader never sees null.
template <class Record>
struct Field {
    std::string_view name;
    bool required;
    // A plain function pointer, so the tables can be constexpr; the member to fill is fixed by the
    // reader's template arguments.
    Reason (*read)(const json& value, Record& record);
};

template <class Record, std::string Record::*Member>
Reason read_text(const json& value, Record& record) {
    if (!value.is_string()) {
        return invalid_type(value, "a string");
    }
    record.*Member = value.get<std::string>();
    return {};
}

template <class Record, std::optional<std::string> Record::*Member>
Reason read_optional_text(const json& value, Record& record) {
    if (!value.is_string()) {
        return invalid_type(value, "a string");
    }
    record.*Member = value.get<std::string>();
    return {};
}

template <class Record, double Record::*Member>
Reason read_f64(const json& value, Record& record) {
    // Any JSON number will do, so 3 is read as 3.0; a numeric string such as "3" is refused.
    if (!value.is_number()) {
        return invalid_type(value, "f64");
    }
    record.*Member = value.get<double>();
    return {};
}

template <class Record, std::optional<double> Record::*Member>
Reason read_optional_f64(const json& value, Record& record) {
    if (!value.is_number()) {
        return invalid_type(value, "f64");
    }
    record.*Member = value.get<double>();
    return {};
}

// Only an integer token counts: 5.0 and 5e0 are refused, like every value outside 0..2^32-1.
template <class Record, std::uint32_t Record::*Member>
Reason read_u32(const json& value, Record& record) {
    constexpr std::string_view expected = "u32";
    // The JSON parser stores integer tokens without a minus sign as unsigned, so 4294967295 passes
    // here, while 4294967296 is of the right type but out of range and gives an invalid value.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) {
            return invalid_value(value, expected);
        }
        record.*Member = static_cast<std::uint32_t>(n);
        return {};
    }
    if (value.is_number_integer()) { // a negative integer
        return invalid_value(value, expected);
    }
    // Fractions, strings, booleans and null end here, as wrong types and not as wrong values.
    return invalid_type(value, expected);
}

template <class Record, json Record::*Member>
Reason read_any(const json& value, Record& record) {
    // Takes whatever is there, including null: a required field of this kind must be present but
    // may hold null.
    record.*Member = value;
    return {};
}

template <class Record, std::optional<json> Record::*Member>
Reason read_optional_any(const json& value, Record& record) {
    record.*Member = value;
    return {};
}

// Left undefined on purpose for other enums, so using one without a name table fails to compile.
template <class Enum>
struct EnumNames;
template <>
struct EnumNames<GuiLogLevel> {
    static constexpr std::string_view type_name = "enum GuiLogLevel";
    // The position in this list becomes the enum value in enum_from_name, so the order must match
    // the enumerators, counted from 0; "warn" gives 3.
    static constexpr std::array<std::string_view, 5> names{"trace", "debug", "info", "warn",
                                                           "error"};
};
template <>
struct EnumNames<SetParamGesture> {
    static constexpr std::string_view type_name = "enum SetParamGesture";
    static constexpr std::array<std::string_view, 2> names{"begin", "end"};
};

template <class Enum>
std::optional<Enum> enum_from_name(std::string_view name) {
    const auto& names = EnumNames<Enum>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The match is exact and case-sensitive, so "Info" is not found.
        if (names[i] == name) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

template <class Enum>
std::string enum_expectation() {
    std::string out = "one of";
    const auto& names = EnumNames<Enum>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator depends on the position: nothing before the first name, " or" before the
        // last and a comma otherwise. Two names give "one of begin or end" and three or more are
        // listed with commas up to the last, with each name in backticks.
        out +=
            fmt::format("{} `{}`", i == 0 ? "" : (i + 1 == names.size() ? " or" : ","), names[i]);
    }
    return out;
}

// A name as a string, or an object whose only key is a name and whose value is null.
template <class Record, class Enum, std::optional<Enum> Record::*Member>
Reason read_optional_enum(const json& value, Record& record) {
    const json* name = &value;
    // Declared outside the branch because `name` may point to it until the end of the function.
    json key;
    if (value.is_object()) {
        // An empty object names no variant and one with two keys is ambiguous, so both are
        // refused.
        if (value.size() != 1) {
            return invalid_value(value,
                                 fmt::format("{} as its single key", EnumNames<Enum>::type_name));
        }
        const auto entry = value.items().begin();
        // For example, {"begin": null} means the same as "begin", while {"begin": 1} is refused
        // because these variants carry no data.
        if (!entry.value().is_null()) {
            return invalid_type(entry.value(),
                                fmt::format("null as the value of variant `{}`", entry.key()));
        }
        key = entry.key();
        name = &key;
    } else if (!value.is_string()) {
        return invalid_type(value, EnumNames<Enum>::type_name);
    }
    // Both paths leave `name` pointing to a JSON string, which get_ref relies on; it would throw
    // for another type.
    const auto found = enum_from_name<Enum>(name->get_ref<const std::string&>());
    if (!found) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected {}",
                                           name->get_ref<const std::string&>(),
                                           enum_expectation<Enum>()));
    }
    record.*Member = *found;
    return {};
}

template <class Record>
struct RecordFields;

template <>
struct RecordFields<GuiSessionStateGetRequest> {
    using R = GuiSessionStateGetRequest;
    static constexpr std::string_view type_name = "GuiSessionStateGetRequest";
    // The order of entries in these tables is part of the format, since the array form is matched
    // by position.
    static constexpr std::array<Field<R>, 1> fields{{{"key", true, &read_text<R, &R::key>}}};
};

template <>
struct RecordFields<GuiSessionStateSetRequest> {
    using R = GuiSessionStateSetRequest;
    static constexpr std::string_view type_name = "GuiSessionStateSetRequest";
    // "value" must be given, but null is a legal value for it, because read_any stores what it
    // gets.
    static constexpr std::array<Field<R>, 2> fields{
        {{"key", true, &read_text<R, &R::key>}, {"value", true, &read_any<R, &R::value>}}};
};

template <>
struct RecordFields<RequestGuiResizeRequest> {
    using R = RequestGuiResizeRequest;
    static constexpr std::string_view type_name = "RequestGuiResizeRequest";
    static constexpr std::array<Field<R>, 2> fields{
        {{"width", true, &read_f64<R, &R::width>}, {"height", true, &read_f64<R, &R::height>}}};
};

template <>
struct RecordFields<WriteGuiLogRequest> {
    using R = WriteGuiLogRequest;
    static constexpr std::string_view type_name = "WriteGuiLogRequest";
    // In the array form all four places must be filled, so a message alone is written as ["hi",
    // null, null, null].
    static constexpr std::array<Field<R>, 4> fields{
        {{"message", true, &read_text<R, &R::message>},
         {"level", false, &read_optional_enum<R, GuiLogLevel, &R::level>},
         {"target", false, &read_optional_text<R, &R::target>},
         {"data", false, &read_optional_any<R, &R::data>}}};
};

template <>
struct RecordFields<ApplyParamChangeRequest> {
    using R = ApplyParamChangeRequest;
    static constexpr std::string_view type_name = "ApplyParamChangeRequest";
    // Only the id is required; a change with neither value nor gesture is accepted here and both
    // members stay empty.
    static constexpr std::array<Field<R>, 3> fields{
        {{"param_id", true, &read_u32<R, &R::param_id>},
         {"value", false, &read_optional_f64<R, &R::value>},
         {"gesture", false, &read_optional_enum<R, SetParamGesture, &R::gesture>}}};
};

template <>
struct RecordFields<ExecuteCommandRequest> {
    using R = ExecuteCommandRequest;
    static constexpr std::string_view type_name = "ExecuteCommandRequest";
    static constexpr std::array<Field<R>, 1> fields{{{"command", true, &read_any<R, &R::command>}}};
};

// One field's value; null in an optional field leaves it absent.
template <class Record>
Reason read_field(const Field<Record>& field, const json& value, Record& record) {
    // Null in a required field goes on to its reader, which refuses it unless it is read_any.
    if (!field.required && value.is_null()) {
        return {};
    }
    if (auto read = field.read(value, record); !read) {
        return std::unexpected(fmt::format("{} for field `{}`", read.error(), field.name));
    }
    return {};
}

template <class Record>
std::expected<Record, std::string> read_record(const json& value) {
    using Fields = RecordFields<Record>;
    constexpr std::size_t count = Fields::fields.size();
    // Value initialisation leaves optional members empty, so fields that are not given need no
    // further handling.
    Record record{};
    if (value.is_object()) {
        std::bitset<count> present;
        // The object's keys come in ascending byte order, the order faults are met in.
        for (const auto& [key, field_value] : value.items()) {
            for (std::size_t i = 0; i < count; ++i) {
                // A key that matches no field falls through the loop and is ignored, so extra keys
                // are no error.
                if (Fields::fields[i].name == key) {
                    if (auto read = read_field(Fields::fields[i], field_value, record); !read) {
                        return std::unexpected(std::move(read.error()));
                    }
                    present.set(i);
                    break;
                }
            }
        }
        // Missing fields are looked for only after all given values were read, so a bad value is
        // reported first: {"height": "x"} for a resize complains about the type of height and not
        // about the missing width.
        for (std::size_t i = 0; i < count; ++i) {
            if (Fields::fields[i].required && !present.test(i)) {
                return std::unexpected(fmt::format("missing field `{}`", Fields::fields[i].name));
            }
        }
        return record;
    }
    if (value.is_array()) {
        // The length must match exactly, optional fields included; [800] for a resize is refused
        // because two elements are expected.
        if (value.size() != count) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                            Fields::type_name, count));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (auto read = read_field(Fields::fields[i], value[i], record); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        return record;
    }
    return invalid_type(value, fmt::format("struct {}", Fields::type_name));
}

} // namespace

template <class Record>
std::expected<Record, std::string> request_from_args(const json& args, std::string_view command,
                                                     std::string_view name) {
    // The lookup runs only on an object, since find with a key has no meaning for other JSON
    // types; arguments that are not an object get the same error as a missing name.
    const auto found = args.is_object() ? args.find(name) : args.end();
    if (!args.is_object() || found == args.end()) {
        return std::unexpected(
            fmt::format("Missing argument '{}' for command '{}'", name, command));
    }
    // An argument that is present but null counts as found, and read_record then refuses it as an
    // invalid type.
    auto record = read_record<Record>(*found);
    if (!record) {
        return std::unexpected("Failed to deserialize request: " + record.error());
    }
    return record;
}

// The template's body is visible only in this source file, so each request type needs an
// instantiation here. A new type also needs its RecordFields table, or the instantiation does not
// compile.
template std::expected<GuiSessionStateGetRequest, std::string>
request_from_args(const json&, std::string_view, std::string_view);
template std::expected<GuiSessionStateSetRequest, std::string>
request_from_args(const json&, std::string_view, std::string_view);
template std::expected<RequestGuiResizeRequest, std::string>
request_from_args(const json&, std::string_view, std::string_view);
template std::expected<WriteGuiLogRequest, std::string>
request_from_args(const json&, std::string_view, std::string_view);
template std::expected<ApplyParamChangeRequest, std::string>
request_from_args(const json&, std::string_view, std::string_view);
template std::expected<ExecuteCommandRequest, std::string>
request_from_args(const json&, std::string_view, std::string_view);

} // namespace vartel::clavo_device_adapter
