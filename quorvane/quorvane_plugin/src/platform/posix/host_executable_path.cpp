/*
 * Resolves the /proc/self/exe link to the running program's path, and returns an empty string when
 * the link cannot be read.
 */
#include "host_executable_path.hpp"

#include <filesystem>
#include <system_error>

#include "quorvane_plugin/host_text.hpp"

namespace quorvane::detail {

std::string host_executable_path() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return utf8_lossy(path.native());
}

} // namespace quorvane::detail
