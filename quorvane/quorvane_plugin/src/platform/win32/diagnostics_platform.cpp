/*
 * Reads environment variables through the wide Windows API, returns them as UTF-8, and names the
 * current thread where the system allows it. A variable takes one call for its size and one for
 * its text, so it may change in between.
 */
#include "diagnostics_platform.hpp"

#include <windows.h>

#include <vector>

namespace quorvane::diagnostics_platform {

std::optional<std::string> read_environment_variable(const char* name) {
    std::wstring wide_name;
    for (const char* c = name; *c != '\0'; ++c) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended.
        wide_name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    }
    // A zero result is ambiguous, and an old ERROR_ENVVAR_NOT_FOUND left on this thread would make
    // an empty variable look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::string(); // set to the empty text
    }
    std::vector<wchar_t> value(needed);
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    // The needed size counts the closing NUL and length does not: "abc" gives 4, then 3. A length
    // of 4 or more would mean the value grew between the calls.
    if (length >= needed || (length == 0 && GetLastError() != ERROR_SUCCESS)) {
        return std::nullopt;
    }
    if (length == 0) {
        return std::string();
    }
    // A lone surrogate is not Unicode: the conversion refuses it and the value counts as unset.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(),
                                          static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::nullopt;
    }
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(length),
                        utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

void name_current_thread(const wchar_t* name) noexcept {
    // Looked up at run time: older systems have no SetThreadDescription.
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return;
    }
    auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set_description != nullptr) {
        set_description(GetCurrentThread(), name);
    }
}

} // namespace quorvane::diagnostics_platform
