#pragma once
// The one crash-report endpoint the program carries, fixed when the library is built (the
// QUORVANE_SENTRY_DSN build setting). Empty when none was given: reporting then stays off,
// because an empty DSN does not parse.

#include <string_view>

namespace sentry_client {

std::string_view built_in_dsn() noexcept;

} // namespace sentry_client
