/*
 * Reads a variable through the wide Windows call and converts it to UTF-8, growing the buffer when
 * the value does not fit.
 */
#include "platform/environment.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace quorvane::platform {

namespace {

// Maps each byte to one wide character, which is right for ASCII names; the unsigned step prevents
// sign extension.
std::wstring widen_ascii(const char* text) {
    std::wstring wide;
    for (; *text != '\0'; ++text) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    }
    return wide;
}

std::string narrow_utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    // The first call measures, the second converts; passing the length leaves the terminator out
    // of the count.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            size, nullptr, nullptr);
    }
    return text;
}

} // namespace

std::optional<std::string> read_environment_variable(const char* name) {
    const std::wstring wide_name = widen_ascii(name);
    // The variable can change between the size query and the read; retry with the new size.
    std::vector<wchar_t> buffer(256);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A length of 0 can mean empty or not set, so a stale error code must be cleared first.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < buffer.size()) {
            return narrow_utf8(std::wstring(buffer.data(), length));
        }
        // When too small, the returned length includes the terminator: 300 characters give 301,
        // and the buffer grows to 302.
        buffer.resize(length + 1);
    }
    return std::nullopt;
}

} // namespace quorvane::platform
