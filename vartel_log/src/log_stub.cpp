// Temporary back end until the logger proper lands: info and above to standard error.
#include "vartel_log/log.hpp"

#include <cstdio>

namespace vartel::log {
namespace detail {
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(Level::info)};
bool target_enabled(Level, std::string_view) noexcept { return true; }
} // namespace detail

void write(Level level, std::string_view target, std::string_view message) noexcept {
    std::fprintf(stderr, "[%d %.*s] %.*s\n", static_cast<int>(level),
                 static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()),
                 message.data());
}
} // namespace vartel::log
