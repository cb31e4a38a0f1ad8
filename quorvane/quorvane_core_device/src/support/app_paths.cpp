/*
 * Finds per-user base folders from environment variables and turns paths into text for messages.
 * The application data lookups try their own variable first and then fall back to a folder below
 * HOME, and they give no value when neither is usable.
 */
#include "quorvane_core_device/app_paths.hpp"

#include "platform/environment.hpp"

namespace quorvane {

namespace {

std::filesystem::path path_from_utf8(const std::string& text) {
    // Going through char8_t makes the path read the bytes as UTF-8. A plain char string would be
    // read in the native narrow encoding on Windows.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::optional<std::filesystem::path> home_subfolder(std::string_view leaf) {
    auto home = environment_folder("HOME");
    if (!home) {
        return std::nullopt;
    }
    return *home / "AppData" / std::filesystem::path(leaf);
}

} // namespace

// An empty or relative value counts as not set, so callers fall through to their next choice and
// never build a path that depends on the working directory.
std::optional<std::filesystem::path> environment_folder(const char* name) {
    const auto value = platform::read_environment_variable(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path folder = path_from_utf8(*value);
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    return folder;
}

std::optional<std::filesystem::path> roaming_app_data_folder() {
    if (auto app_data = environment_folder("APPDATA")) {
        return app_data;
    }
    return home_subfolder("Roaming");
}

std::optional<std::filesystem::path> local_app_data_folder() {
    if (auto local = environment_folder("LOCALAPPDATA")) {
        return local;
    }
    return home_subfolder("Local");
}

std::optional<std::filesystem::path> host_crash_dump_folder() {
    if (auto reports = environment_folder("QUORVANE_HOST_DIAGNOSTIC_REPORTS_DIR")) {
        return reports;
    }
    // There is no HOME fallback here, unlike in local_app_data_folder.
    if (auto local = environment_folder("LOCALAPPDATA")) {
        return *local / "CrashDumps";
    }
    return std::nullopt;
}

std::string display_path(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        // A Windows path with a lone surrogate has no UTF-8 form.
        return "<path not representable as UTF-8>";
    }
}

} // namespace quorvane
