/*
 * Finds the user's folders and the host program's name from HOME, the system's temporary directory
 * and the /proc/self/exe link.
 */
#include <cstdlib>
#include <system_error>

#include "vartel_clavo_device_adapter/gui/editor_paths.hpp"

namespace vartel::clavo_device_adapter {

namespace fs = std::filesystem;

KnownFolders system_known_folders() {
    KnownFolders folders;
    // An unset or empty HOME leaves profile and both data folders unset, rather than building
    // paths relative to the working directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.profile = fs::path(home);
        folders.roaming_app_data = *folders.profile / ".config";
        folders.local_app_data = *folders.profile / ".local" / "share";
    }
    std::error_code error;
    folders.temp = fs::temp_directory_path(error);
    return folders;
}

std::string host_executable_name() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    const std::string name = error ? std::string() : path_text(exe.filename());
    return name.empty() ? "unknown" : name;
}

} // namespace vartel::clavo_device_adapter
