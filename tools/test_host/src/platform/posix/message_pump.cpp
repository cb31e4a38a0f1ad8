// No window messages outside Windows.
#include "test_host/worker_thread.hpp"

namespace quorvane::test_host {

void pump_pending_messages() noexcept {}

} // namespace quorvane::test_host
