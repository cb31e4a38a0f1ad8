#pragma once
// Raw call-stack capture: return addresses only, no symbol look-up, so that making an error
// stays cheap. Addresses are printed as module-relative offsets where the platform can tell.

#include <string>

namespace core_device_interface::detail {

// Frames of the caller's stack as text, one "  <n>: <address>" line each, skipping
// `skip` frames above the caller.
std::string capture_backtrace(int skip);

} // namespace core_device_interface::detail
