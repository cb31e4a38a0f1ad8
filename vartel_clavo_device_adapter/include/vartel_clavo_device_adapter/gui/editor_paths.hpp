#pragma once
// Where the editor's web view keeps its browser profile, and the path texts of the failure
// report: the user's home shown as "~", the host's executable name.
//
// Known folders come from a provider so that tests can take any of them away.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vartel::clavo_device_adapter {

struct KnownFolders {
    std::optional<std::filesystem::path> roaming_app_data;
    std::optional<std::filesystem::path> local_app_data;
    std::optional<std::filesystem::path> profile;
    std::filesystem::path temp;
};
using KnownFolderProvider = std::function<KnownFolders()>;

// The folders of the user running the host.
KnownFolders system_known_folders();

// ASCII letters, digits, "-" and "." stay; every other character (a UTF-8 sequence counts
// as one) becomes "_".
std::string sanitize_name_component(std::string_view name);

// <roaming>/briso-made/vartel/data/clavo-device-adapter/<id> when the roaming and the local
// application-data folders are known, else <temp>/vartel-clavo-device-adapter/<id>.
std::filesystem::path webview_data_directory(std::string_view plugin_id,
                                             const KnownFolders& folders);

// A path inside the profile folder (compared component by component) as "~" or "~/" and the
// rest; any other path, or any path while a folder is unknown, unchanged.
std::string redact_user_home(const std::filesystem::path& path, const KnownFolders& folders);

// The running executable's file name, or "unknown".
std::string host_executable_name();

// UTF-8 text of a path.
std::string path_text(const std::filesystem::path& path);

} // namespace vartel::clavo_device_adapter
