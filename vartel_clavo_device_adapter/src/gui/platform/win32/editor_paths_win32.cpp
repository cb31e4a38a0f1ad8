/*
 * Finds the user's folders and the host program's name through the Windows shell and module calls.
 * A folder the shell cannot name is left unset, and a program name that cannot be read becomes
 * "unknown". Names are handled as UTF-16 and turned into UTF-8 at the end.
 */
#include <windows.h>

#include <shlobj.h>

#include <string>
#include <system_error>

#include "vartel_clavo_device_adapter/gui/editor_paths.hpp"

namespace vartel::clavo_device_adapter {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<fs::path> folder;
    if (SUCCEEDED(hr) && raw != nullptr && *raw != L'\0') {
        folder = fs::path(raw);
    }
    CoTaskMemFree(raw); // also after a failure, as the call asks
    return folder;
}

} // namespace

KnownFolders system_known_folders() {
    KnownFolders folders{.roaming_app_data = known_folder(FOLDERID_RoamingAppData),
                         .local_app_data = known_folder(FOLDERID_LocalAppData),
                         .profile = known_folder(FOLDERID_Profile),
                         .temp = {}};
    std::error_code error;
    // The error_code overload reports failure with an empty path instead of throwing.
    folders.temp = fs::temp_directory_path(error);
    return folders;
}

std::string host_executable_name() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return "unknown";
        }
        // A name that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length proves the name complete. Otherwise the buffer doubles, from 260 to 520
        // and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const std::wstring name = fs::path(buffer).filename().wstring();
    if (name.empty()) {
        return "unknown";
    }
    // Invalid UTF-16 becomes U+FFFD rather than failing.
    const int size = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0, nullptr, nullptr);
    // The first conversion only measures. Because the length is passed explicitly, no terminating
    // null is counted or written.
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), text.data(), size,
                        nullptr, nullptr);
    return text.empty() ? "unknown" : text;
}

} // namespace vartel::clavo_device_adapter
