#pragma once
// Where the per-user files of the plug-in live: the roaming settings folder, the local support
// folder and the folder in which hosts leave their crash dumps. All of them are derived from
// environment variables on every call; nothing is cached and nothing is created here.
//
// A variable that is unset, empty or holds a relative path counts as missing: a relative
// base would put the user's files below whatever the host's working folder happens to be.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane {

inline constexpr std::string_view maker_folder_name = "Brisomade";
inline constexpr std::string_view product_folder_name = "Quorvane";

// [any-thread] The value of the environment variable `name` as a path, when it is set to an
// absolute path; none otherwise.
std::optional<std::filesystem::path> environment_folder(const char* name);

// [any-thread] APPDATA, else HOME\AppData\Roaming; none when neither is usable.
std::optional<std::filesystem::path> roaming_app_data_folder();

// [any-thread] LOCALAPPDATA, else HOME\AppData\Local; none when neither is usable.
std::optional<std::filesystem::path> local_app_data_folder();

// [any-thread] QUORVANE_HOST_DIAGNOSTIC_REPORTS_DIR, else LOCALAPPDATA\CrashDumps (HOME is not
// used here); none when neither is usable.
std::optional<std::filesystem::path> host_crash_dump_folder();

// The path as text for messages (UTF-8).
std::string display_path(const std::filesystem::path& path);

} // namespace quorvane
