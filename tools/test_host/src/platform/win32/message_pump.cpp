// The host's main-thread message dispatch while it waits.
#include <windows.h>

#include "test_host/worker_thread.hpp"

namespace quorvane::test_host {

void pump_pending_messages() noexcept {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace quorvane::test_host
