#pragma once
// The words of a record's faults, shared by the readers over a text and over a parsed value so
// that both say the same thing the same way.
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorvane::record_faults {

// `unexpected` names what was found ("string \"eco\"", "map"); `expected` what the record
// wanted ("u32", "a map", "struct ActivePresetPersistentState").
inline std::string invalid_type(std::string_view unexpected, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}

inline std::string invalid_value(std::string_view unexpected, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}

inline std::string invalid_length(std::size_t length, std::string_view expected,
                                  std::size_t fields) {
    return fmt::format("invalid length {}, expected {} with {} elements", length, expected, fields);
}

inline std::string missing_field(std::string_view name) {
    return fmt::format("missing field `{}`", name);
}

inline std::string duplicate_field(std::string_view name) {
    return fmt::format("duplicate field `{}`", name);
}

} // namespace quorvane::record_faults
