/*
 * Ends the process over a broken condition, printing its text to stderr and flushing before the
 * abort.
 */
#include "core_device_interface/contract.hpp"

#include <cstdio>
#include <cstdlib>

namespace core_device_interface {

void assertion_failed(const char* condition) noexcept {
    std::fprintf(stderr, "assertion failed: %s\n", condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace core_device_interface
