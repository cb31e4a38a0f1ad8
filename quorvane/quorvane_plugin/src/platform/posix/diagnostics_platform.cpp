#include "diagnostics_platform.hpp"

#include <cstdlib>

namespace quorvane::diagnostics_platform {

std::optional<std::string> read_environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// Native thread names are limited to 15 bytes; the build exists for tests, leave them unnamed.
void name_current_thread(const wchar_t*) noexcept {}

} // namespace quorvane::diagnostics_platform
