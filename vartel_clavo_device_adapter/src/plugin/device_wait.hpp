#pragma once
// Drives a device future to its result on the run-loop thread, for the host-side calls that
// must answer synchronously. Private to the adapter's extension sources.
//
// [main-thread] Callers make sure they run on the run-loop thread (`RunLoop::current` stops
// the program elsewhere) and hold their device borrow for the whole wait. A failure raised by
// the future is passed on as an exception; the host-facing callers catch it.
#include <utility>

#include "device_contract/device.hpp"
#include "run_loop/run_loop.hpp"

namespace vartel::clavo_device_adapter::detail {

template <class T>
quorvane::DeviceResult<T> wait_for_device(quorvane::DeviceFuture<T> future) {
    return run_loop::RunLoop::current()->block_on(std::move(future));
}

} // namespace vartel::clavo_device_adapter::detail
