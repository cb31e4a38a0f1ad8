/*
 * Logs the text, repeats it on standard error and aborts, so control does not come back to the
 * caller.
 */
#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "vartel_log/log.hpp"

namespace vartel::run_loop {

void fatal_error(std::string_view message) noexcept {
    VARTEL_LOG_ERROR("brisomade_run_loop::run_loop", "{}", message);
    // The view need not end in a zero byte, so the precision bounds the read.
    std::fprintf(stderr, "fatal run loop error: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace vartel::run_loop
