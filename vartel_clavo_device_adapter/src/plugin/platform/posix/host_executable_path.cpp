#include "plugin/host_executable_path.hpp"

#include <filesystem>
#include <system_error>

#include "vartel_clavo_device_adapter/plugin/host_text.hpp"

namespace vartel::clavo_device_adapter::detail {

std::string host_executable_path() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return utf8_lossy(path.native());
}

} // namespace vartel::clavo_device_adapter::detail
