// Builds without the editor page: the editor serves an empty archive.
#include "quorvane_plugin_entry/embedded_editor_archive.hpp"

namespace quorvane {

std::span<const std::byte> embedded_editor_archive() noexcept {
    return {};
}

} // namespace quorvane
