/*
 * Finds the two loader functions and hands them out as a table. active_loader answers the override
 * if there is one, then the library already loaded, and otherwise goes through own_module_folder
 * and load_loader_from_folder and keeps the result. Override and loaded library sit in one
 * process-wide state behind a mutex.
 */
#include "webview2_abi/loader.hpp"

#include <mutex>
#include <string>

namespace webview2_abi {

namespace {

// Must run right after the failing call, before anything else changes the thread's last error.
// Zero would become S_OK and make a failure look like success, so ERROR_GEN_FAILURE stands in.
HRESULT last_error_hresult() {
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_GEN_FAILURE);
}

struct LoaderState {
    std::mutex mutex;
    std::optional<LoaderTable> override_table;
    std::optional<LoadedLoader> loaded;
};

LoaderState& loader_state() {
    // Never destroyed: the loader stays in the process until it ends, like a static import.
    static LoaderState* state = new LoaderState;
    return *state;
}

} // namespace

// Frees the library held so far, then empties the source, so each handle is freed by one owner.
LoadedLoader& LoadedLoader::operator=(LoadedLoader&& other) noexcept {
    if (this != &other) {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
        module_ = std::exchange(other.module_, nullptr);
        table_ = std::exchange(other.table_, {});
    }
    return *this;
}

LoadedLoader::~LoadedLoader() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

std::expected<std::filesystem::path, HRESULT> own_module_folder() {
    HMODULE self = nullptr;
    // The function's own address identifies the module. The reference count stays as it was, so
    // there is no handle to free afterwards.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&own_module_folder), &self)) {
        return std::unexpected(last_error_hresult());
    }
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return std::unexpected(last_error_hresult());
        }
        // A full buffer means the name may have been cut (ERROR_INSUFFICIENT_BUFFER on newer
        // systems, silently on older ones): grow and ask again.
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        // The buffer doubles from 260 characters: 520, 1040 and so on to 33280, the first size
        // past this limit. A name that fills even that one is given up.
        if (name.size() >= 32768) {
            return std::unexpected(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        }
        name.resize(name.size() * 2);
    }
    return std::filesystem::path(name).parent_path();
}

std::expected<LoadedLoader, HRESULT> load_loader_from_folder(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / loader_file_name;
    // A full path with LOAD_WITH_ALTERED_SEARCH_PATH: the loader's own dependencies resolve
    // from its folder, and no search path is consulted for the loader itself.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return std::unexpected(last_error_hresult());
    }
    LoaderTable table;
    table.create_environment_with_options =
        reinterpret_cast<decltype(table.create_environment_with_options)>(reinterpret_cast<void*>(
            GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    table.get_available_browser_version =
        reinterpret_cast<decltype(table.get_available_browser_version)>(reinterpret_cast<void*>(
            GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    if (table.create_environment_with_options == nullptr ||
        table.get_available_browser_version == nullptr) {
        // A fixed code, so the FreeLibrary that follows cannot change what is reported.
        const HRESULT error = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        FreeLibrary(module);
        return std::unexpected(error);
    }
    return LoadedLoader(module, table);
}

std::expected<LoaderTable, HRESULT> active_loader() {
    LoaderState& state = loader_state();
    std::lock_guard lock(state.mutex);
    // The override wins even over a library that is already loaded; that library stays and is
    // answered again once the override is removed.
    if (state.override_table) {
        return *state.override_table;
    }
    if (!state.loaded) {
        auto folder = own_module_folder();
        if (!folder) {
            return std::unexpected(folder.error());
        }
        auto loaded = load_loader_from_folder(*folder);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        // Moving empties the local value, so its destructor does not free the library just stored.
        state.loaded.emplace(std::move(*loaded));
    }
    return state.loaded->table();
}

void set_loader_override(std::optional<LoaderTable> table) {
    LoaderState& state = loader_state();
    std::lock_guard lock(state.mutex);
    state.override_table = table;
}

} // namespace webview2_abi
