// Loading a plug-in file with LoadLibraryW.
#include <windows.h>

#include "test_host/plugin_library.hpp"

namespace quorvane::test_host {
namespace {

// Wraps a loaded DLL in a handle that unloads it. load_module builds a Win32Module only after
// LoadLibraryW has succeeded, so module_ is never null, and with copying deleted FreeLibrary runs
// once per handle. Pointers obtained from symbol are good only while the handle keeps the DLL
// loaded.
class Win32Module final : public ModuleHandle {
public:
    explicit Win32Module(HMODULE module) noexcept
        : module_(module) {}
    Win32Module(const Win32Module&) = delete;
    Win32Module& operator=(const Win32Module&) = delete;
    ~Win32Module() override { FreeLibrary(module_); }

    const void* symbol(const char* name) const noexcept override {
        return reinterpret_cast<const void*>(GetProcAddress(module_, name));
    }
    void* native_handle() const noexcept override { return module_; }

private:
    HMODULE module_;
};

} // namespace

std::expected<std::unique_ptr<ModuleHandle>, std::string>
load_module(const std::filesystem::path& path) {
    // An absolute path, so that the loader never searches for a file of the same name.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // When no absolute form can be made, the path is tried as given. make_preferred turns forward
    // slashes into backslashes, the separator LoadLibraryW expects.
    std::filesystem::path target = error ? path : absolute;
    const std::wstring wide = target.make_preferred().wstring();
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        return std::unexpected("cannot load " + path.string() + " (error " +
                               std::to_string(GetLastError()) + ")");
    }
    return std::make_unique<Win32Module>(module);
}

} // namespace quorvane::test_host
