#pragma once
// The process-wide logger's front end: levels, the cheap level check and the macros every
// library logs through.
//
// A record below the enabled level costs one relaxed atomic load and formats nothing, so the
// audio thread may hold log statements at debug and trace level.

#include <atomic>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace vartel::log {

enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

namespace detail {
// The most verbose level that any filter directive enables.
extern std::atomic<std::uint8_t> g_max_level;
bool target_enabled(Level level, std::string_view target) noexcept;
} // namespace detail

// Cheap check: one relaxed load; only records that pass it consult the per-target filter.
inline bool enabled(Level level, std::string_view target) noexcept {
    if (static_cast<std::uint8_t>(level) > detail::g_max_level.load(std::memory_order_relaxed)) {
        return false;
    }
    return detail::target_enabled(level, target);
}

// Writes one record (already known to be enabled). Never throws.
void write(Level level, std::string_view target, std::string_view message) noexcept;

namespace detail {
template <class... Args>
void format_and_write(Level level, std::string_view target, fmt::format_string<Args...> format,
                      Args&&... args) noexcept {
    try {
        write(level, target, fmt::format(format, std::forward<Args>(args)...));
    } catch (...) {
        write(level, target, "<log record could not be formatted>");
    }
}
} // namespace detail

} // namespace vartel::log

#define VARTEL_LOG(level, target, ...)                                                             \
    do {                                                                                           \
        if (::vartel::log::enabled(level, target)) {                                               \
            ::vartel::log::detail::format_and_write(level, target, __VA_ARGS__);                   \
        }                                                                                          \
    } while (0)

#define VARTEL_LOG_ERROR(target, ...) VARTEL_LOG(::vartel::log::Level::error, target, __VA_ARGS__)
#define VARTEL_LOG_WARN(target, ...) VARTEL_LOG(::vartel::log::Level::warn, target, __VA_ARGS__)
#define VARTEL_LOG_INFO(target, ...) VARTEL_LOG(::vartel::log::Level::info, target, __VA_ARGS__)
#define VARTEL_LOG_DEBUG(target, ...) VARTEL_LOG(::vartel::log::Level::debug, target, __VA_ARGS__)
#define VARTEL_LOG_TRACE(target, ...) VARTEL_LOG(::vartel::log::Level::trace, target, __VA_ARGS__)
