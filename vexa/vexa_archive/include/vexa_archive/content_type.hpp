#pragma once
// The content type of an archive entry, guessed from its name's extension.

#include <optional>
#include <string_view>

namespace vexa {

// The extension of the last path component ('/'-separated) of `name`: the text after its last
// '.', or nothing when the component has no '.', starts with its only '.', or is "..".
std::optional<std::string_view> file_extension(std::string_view name) noexcept;

// The type for `name`'s extension, compared without regard to ASCII case;
// "application/octet-stream" without an extension or for one the table does not know.
std::string_view content_type_for(std::string_view name) noexcept;

} // namespace vexa
