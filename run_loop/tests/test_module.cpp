// A library that runs its own copy of the run loop, for the tests that load and unload it the
// way a host loads the plug-in.

#include <windows.h>

#include "run_loop/run_loop.hpp"

using vartel::run_loop::RunLoop;

extern "C" __declspec(dllexport) int test_module_start_loop() {
    return RunLoop::init().has_value() ? 1 : 0;
}

extern "C" __declspec(dllexport) void test_module_stop_loop() {
    RunLoop::shutdown();
}
