/*
 * Converts a plugin state record to and from its JSON text. Writing builds the text by hand in a
 * fixed field order and refuses the whole record when a parameter value is not finite or a
 * property key is not valid UTF-8. Reading walks the text once through a strict reader: small
 * functions, one per nested shape, fill a state in place and pass the first fault upward, where it
 * becomes the error text. The field names are spelled out on both sides, so a change to one has to
 * be matched in the other.
 */
#include "vartel_clavo_device_adapter/plugin/state_record.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "vartel_utils/quoted_text.hpp"
#include "vartel_utils/strict_json_reader.hpp"
#include "vartel_utils/utf8.hpp"

namespace vartel::clavo_device_adapter {

namespace {

using quorvane::JsonReadFault;
using quorvane::StrictJsonReader;

// Stores a read value, or answers its fault.
template <class T, class R>
JsonReadFault store(T& to, R&& read) {
    // An engaged fault means failure and nullopt means success, the reverse of the reader's own
    // results. On failure the target keeps its old value.
    if (!read) {
        return std::move(read.error());
    }
    // The cast narrows without a check of its own. The callers keep it exact by giving the reader
    // the largest value the target holds, for example 0xFF for a byte.
    to = static_cast<T>(*read);
    return std::nullopt;
}

JsonReadFault read_u32(StrictJsonReader& reader, std::uint32_t& to) {
    return store(to, reader.unsigned_integer("u32", std::numeric_limits<std::uint32_t>::max()));
}

JsonReadFault read_param_value(StrictJsonReader& reader, SerializedParamValue& out) {
    static constexpr std::array<std::string_view, 2> fields{"param_id", "value"};
    // The callback gets an index into the names above, so their order decides which member is
    // filled: 0 is the id, anything else the value.
    return reader.record("struct SerializedParamValue", fields, [&](std::size_t field) {
        return field == 0 ? read_u32(reader, out.param_id) : store(out.value, reader.f64());
    });
}

// Each key's bytes; of a key given twice, the later bytes win.
JsonReadFault read_properties(StrictJsonReader& reader,
                              decltype(SerializedPluginState::custom_properties)& out) {
    return reader.map([&](std::string key) -> JsonReadFault {
        std::vector<std::uint8_t> bytes;
        auto fault = reader.sequence([&]() -> JsonReadFault {
            std::uint8_t byte = 0;
            if (auto e = store(byte, reader.unsigned_integer("u8", 0xFF))) {
                return e;
            }
            bytes.push_back(byte);
            return std::nullopt;
        });
        // Returning before the insertion keeps a half-read byte list out of the map.
        if (fault) {
            return fault;
        }
        out.insert_or_assign(std::move(key), std::move(bytes));
        return std::nullopt;
    });
}

JsonReadFault read_plugin_state(StrictJsonReader& reader, SerializedPluginState& out) {
    static constexpr std::array<std::string_view, 3> fields{"format_version", "params",
                                                            "custom_properties"};
    // The case numbers below follow the order of this array; reordering the names without the
    // cases would read values into the wrong members.
    return reader.record("struct SerializedPluginState", fields, [&](std::size_t field) {
        switch (field) {
        case 0:
            return read_u32(reader, out.format_version);
        case 1:
            return reader.sequence([&]() -> JsonReadFault {
                SerializedParamValue value;
                if (auto e = read_param_value(reader, value)) {
                    return e;
                }
                // Entries are appended in text order, and a param_id given twice is kept twice,
                // unlike a property key.
                out.params.push_back(value);
                return std::nullopt;
            });
        default:
            return read_properties(reader, out.custom_properties);
        }
    });
}

} // namespace

std::string format_json_double(double value) {
    return quorvane::format_json_double(value);
}

std::expected<std::string, std::string>
write_serialized_plugin_state(const SerializedPluginState& state) {
    std::string out = fmt::format("{{\"format_version\":{},\"params\":[", state.format_version);
    bool first = true;
    for (const SerializedParamValue& param : state.params) {
        // JSON has no notation for NaN or infinity, so one such value fails the whole write and
        // the partly built text is dropped.
        if (!std::isfinite(param.value)) {
            return std::unexpected(fmt::format("parameter {} has a value that is not finite: {}",
                                               param.param_id, param.value));
        }
        out += first ? "" : ",";
        first = false;
        out += fmt::format("{{\"param_id\":{},\"value\":{}}}", param.param_id,
                           quorvane::format_json_double(param.value));
    }
    out += "],\"custom_properties\":{";
    first = true;
    for (const auto& [key, bytes] : state.custom_properties) {
        if (!vartel::utf8::is_valid(key)) {
            return std::unexpected(
                std::string("a custom property key is not valid UTF-8 and cannot be saved"));
        }
        out += first ? "" : ",";
        first = false;
        quorvane::append_quoted(out, key, quorvane::QuoteForm::json);
        out += ":[";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            out += i == 0 ? "" : ",";
            // The byte is promoted to an integer here, so 65 is written as 65 and not as the
            // letter A; the bytes {1, 255} become [1,255].
            out += std::to_string(bytes[i]);
        }
        out += ']';
    }
    // This is a plain string and not a format string, so both braces are written: the first closes
    // custom_properties, the second the record.
    out += "}}";
    return out;
}

std::expected<SerializedPluginState, std::string>
parse_serialized_plugin_state(std::string_view text) {
    SerializedPluginState state;
    StrictJsonReader reader(text);
    // The state is filled while reading, so after a fault it may hold some fields already; it is
    // dropped and the caller gets the text alone.
    if (auto fault = reader.document([&] { return read_plugin_state(reader, state); })) {
        return std::unexpected(fault->text());
    }
    return state;
}

} // namespace vartel::clavo_device_adapter
