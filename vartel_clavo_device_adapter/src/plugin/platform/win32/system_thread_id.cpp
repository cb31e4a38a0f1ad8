/*
 * Returns the calling thread's Win32 id as a 32-bit value, using no shared state.
 */
#include <windows.h>

#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"

namespace vartel::clavo_device_adapter {

std::uint32_t current_system_thread_id() noexcept {
    return static_cast<std::uint32_t>(GetCurrentThreadId());
}

} // namespace vartel::clavo_device_adapter
