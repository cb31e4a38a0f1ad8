#pragma once
// The editor page's archive (the packed page and the help documents) as the library carries it
// in its read-only data. The bytes live for as long as the library is loaded. Builds without
// the page (the native test build) carry an empty archive.

#include <cstddef>
#include <span>

namespace quorvane {

std::span<const std::byte> embedded_editor_archive() noexcept;

} // namespace quorvane
