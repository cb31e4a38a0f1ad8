#pragma once
// Texts that come from a host or the system: possibly null, possibly not valid UTF-8. They are
// repaired (each maximal invalid sequence becomes one U+FFFD, as `vartel::utf8::make_valid`
// does per maximal subpart), never rejected, because they only name things in logs and reports.

#include <string>

namespace vartel::clavo_device_adapter {

// A host's C text: "unknown" for null, else its bytes repaired.
std::string host_text_or_unknown(const char* text);

} // namespace vartel::clavo_device_adapter
