// The native build's stand-in for the Win32 thread id: the kernel's thread id, which is as
// unique among live threads.
#include <sys/syscall.h>
#include <unistd.h>

#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"

namespace vartel::clavo_device_adapter {

std::uint32_t current_system_thread_id() noexcept {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

} // namespace vartel::clavo_device_adapter
