#pragma once
// The two functions of WebView2Loader.dll, reached through a table instead of an import.
//
// Production loads the loader by full path from the folder of the module that holds our code
// (the plug-in's own folder), never from the host's search path: a host folder or the current
// folder could hold another DLL of that name. Tests install a table of their own (the fake
// runtime) with `set_loader_override`.
//
// [main-thread] Everything here runs on the thread that builds the editor.

#include <expected>
#include <filesystem>
#include <optional>
#include <utility>

#include "webview2_abi/webview2.hpp"

namespace webview2_abi {

struct LoaderTable {
    decltype(&::CreateCoreWebView2EnvironmentWithOptions) create_environment_with_options = nullptr;
    decltype(&::GetAvailableCoreWebView2BrowserVersionString) get_available_browser_version =
        nullptr;
};

// The loader DLL's file name.
inline constexpr wchar_t loader_file_name[] = L"WebView2Loader.dll";

// A loaded WebView2Loader.dll with its table; the library is freed with the value.
class LoadedLoader {
public:
    LoadedLoader(HMODULE module, LoaderTable table) noexcept
        : module_(module)
        , table_(table) {}
    LoadedLoader(LoadedLoader&& other) noexcept
        : module_(std::exchange(other.module_, nullptr))
        , table_(std::exchange(other.table_, {})) {}
    LoadedLoader& operator=(LoadedLoader&& other) noexcept;
    LoadedLoader(const LoadedLoader&) = delete;
    LoadedLoader& operator=(const LoadedLoader&) = delete;
    ~LoadedLoader();

    [[nodiscard]] const LoaderTable& table() const noexcept { return table_; }

private:
    HMODULE module_ = nullptr;
    LoaderTable table_;
};

// The folder of the module (DLL or executable) that contains this code.
// Fails with the system error as an HRESULT.
[[nodiscard]] std::expected<std::filesystem::path, HRESULT> own_module_folder();

// Loads `folder`/WebView2Loader.dll and looks up both functions. A missing file fails with
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), a missing function with ERROR_PROC_NOT_FOUND.
[[nodiscard]] std::expected<LoadedLoader, HRESULT>
load_loader_from_folder(const std::filesystem::path& folder);

// The table the shell uses: the override when one is installed, else the loader beside our
// own module, loaded on first success and kept for the life of the process. A failed load is
// tried again on the next call (the runtime may be installed in between).
[[nodiscard]] std::expected<LoaderTable, HRESULT> active_loader();

// Installs (or, with nullopt, removes) a table that `active_loader` answers instead of loading.
void set_loader_override(std::optional<LoaderTable> table);

} // namespace webview2_abi
