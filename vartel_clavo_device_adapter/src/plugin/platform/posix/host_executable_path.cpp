/*
 * Reads the target of the Linux /proc/self/exe link and returns it as valid UTF-8, or an empty
 * string when the link cannot be read.
 */
#include "plugin/host_executable_path.hpp"

#include <filesystem>
#include <system_error>

#include "vartel_utils/utf8.hpp"

namespace vartel::clavo_device_adapter::detail {

std::string host_executable_path() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return utf8::make_valid(path.native(), utf8::Replacement::per_maximal_subpart);
}

} // namespace vartel::clavo_device_adapter::detail
