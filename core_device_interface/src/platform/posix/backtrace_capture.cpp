/*
 * Prints up to 48 raw return addresses, without module offsets.
 */
#include "backtrace_capture.hpp"

#include <execinfo.h>

#include <fmt/format.h>

namespace core_device_interface::detail {

std::string capture_backtrace(int skip) {
    void* frames[48];
    const int count = ::backtrace(frames, 48);
    std::string text;
    // frames[0] lies in this function; with skip 1, frames[2] is printed as 0.
    for (int i = skip + 1, n = 0; i < count; ++i, ++n) {
        text += fmt::format("  {}: {}\n", n, frames[i]);
    }
    return text;
}

} // namespace core_device_interface::detail
