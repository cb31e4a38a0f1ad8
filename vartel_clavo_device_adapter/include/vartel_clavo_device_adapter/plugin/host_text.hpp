#pragma once
// Texts that come from a host or the system: possibly null, possibly not valid UTF-8. They are
// repaired, never rejected, because they only name things in logs and reports.

#include <string>
#include <string_view>

namespace vartel::clavo_device_adapter {

// The bytes as UTF-8, each maximal invalid sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A host's C text: "unknown" for null, else utf8_lossy of its bytes.
std::string host_text_or_unknown(const char* text);

} // namespace vartel::clavo_device_adapter
