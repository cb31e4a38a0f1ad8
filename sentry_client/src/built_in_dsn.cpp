/*
 * Hands out text compiled in as a literal, so nothing is allocated.
 */
#include "sentry_client/built_in_dsn.hpp"

#ifndef QUORVANE_SENTRY_DSN
#define QUORVANE_SENTRY_DSN ""
#endif

namespace sentry_client {

std::string_view built_in_dsn() noexcept {
    return QUORVANE_SENTRY_DSN;
}

} // namespace sentry_client
