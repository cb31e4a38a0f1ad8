#pragma once
// Blank texts as the editor commands judge them: empty, or only Unicode White_Space code points
// (spaces, tabs, line breaks, no-break and ideographic spaces, ...). Text from the page is UTF-8;
// a byte that does not decode counts as not blank.
#include <string_view>

namespace vartel::clavo_device_adapter {

bool is_blank_text(std::string_view text) noexcept;

} // namespace vartel::clavo_device_adapter
