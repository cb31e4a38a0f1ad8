/*
 * Builds the folder for an editor's web data from the plug-in id and the known folders, and
 * shortens paths under the user's profile to a "~" form. The functions only compute names and
 * texts; they neither create nor look up anything on disk.
 */
#include "vartel_clavo_device_adapter/gui/editor_paths.hpp"

namespace vartel::clavo_device_adapter {

namespace fs = std::filesystem;

std::string sanitize_name_component(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        // "a/é" becomes "a__": the two bytes of "é" give one underscore. Different ids can meet,
        // as "a/b" and "a_b" do.
        out.push_back(kept ? static_cast<char>(c) : '_');
        ++i;
        if (c >= 0xC0) { // the continuation bytes of one character
            while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) {
                ++i;
            }
        }
    }
    return out;
}

fs::path webview_data_directory(std::string_view plugin_id, const KnownFolders& folders) {
    const std::string id = sanitize_name_component(plugin_id);
    // Both folders must be known, although only the roaming one enters the path.
    if (folders.roaming_app_data && folders.local_app_data) {
        return *folders.roaming_app_data / "briso-made" / "vartel" / "data" /
               "clavo-device-adapter" / id;
    }
    return folders.temp / "vartel-clavo-device-adapter" / id;
}

std::string path_text(const fs::path& path) {
    const auto text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::string redact_user_home(const fs::path& path, const KnownFolders& folders) {
    if (!folders.profile || !folders.local_app_data || !folders.roaming_app_data) {
        return path_text(path);
    }
    auto it = path.begin();
    for (const auto& component : *folders.profile) {
        if (component.empty()) {
            continue; // a trailing separator
        }
        // Whole components are compared, so a profile `C:\Users\me` does not match `C:\Users\me2`.
        if (it == path.end() || *it != component) {
            return path_text(path);
        }
        ++it;
    }
    std::string rest;
    for (; it != path.end(); ++it) {
        if (it->empty()) {
            continue;
        }
        if (!rest.empty()) {
            rest += path_text(fs::path::string_type(1, fs::path::preferred_separator));
        }
        rest += path_text(*it);
    }
    // With that profile, `C:\Users\me\data\x` gives `~/data\x`, and the profile itself gives `~`.
    return rest.empty() ? "~" : "~/" + rest;
}

} // namespace vartel::clavo_device_adapter
