#include "quorvane_core_device/shell_open.hpp"

#include "platform/local_files.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace quorvane {

namespace {

std::wstring widen_utf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
    }
    return wide;
}

// The shell wants COM on the calling thread for handlers that are shell extensions. ole32 is
// not among the libraries every program links, so it is reached at run time.
class ComApartment {
public:
    ComApartment() noexcept {
        module_ = LoadLibraryW(L"ole32.dll");
        if (module_ == nullptr) {
            return;
        }
        using Initialize = HRESULT(WINAPI*)(void*, DWORD);
        auto initialize = reinterpret_cast<Initialize>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "CoInitializeEx")));
        uninitialize_ = reinterpret_cast<Uninitialize>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "CoUninitialize")));
        if (initialize != nullptr && uninitialize_ != nullptr) {
            const HRESULT result = initialize(nullptr, 0x2 /* COINIT_APARTMENTTHREADED */ |
                                                           0x4 /* COINIT_DISABLE_OLE1DDE */);
            initialized_ = SUCCEEDED(result);
        }
    }
    ~ComApartment() {
        if (initialized_) {
            uninitialize_();
        }
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    using Uninitialize = void(WINAPI*)();
    HMODULE module_ = nullptr;
    Uninitialize uninitialize_ = nullptr;
    bool initialized_ = false;
};

std::expected<void, ShellOpenError> shell_open(const std::wstring& target) {
    ComApartment apartment;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: the call may come from a pool thread that ends soon after; the shell must have
    // started the handler before it returns. No process handle is asked for: nothing waits.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        const std::error_code error(static_cast<int>(GetLastError()), std::system_category());
        return std::unexpected(ShellOpenError{platform::os_error_text(error)});
    }
    return {};
}

class Win32ShellOpener final : public ShellOpener {
public:
    std::expected<void, ShellOpenError> open_url(std::string_view url) override {
        return shell_open(widen_utf8(url));
    }
    std::expected<void, ShellOpenError> open_path(const std::filesystem::path& path) override {
        return shell_open(path.native());
    }
};

} // namespace

ShellOpener& system_shell_opener() noexcept {
    static Win32ShellOpener opener;
    return opener;
}

} // namespace quorvane
