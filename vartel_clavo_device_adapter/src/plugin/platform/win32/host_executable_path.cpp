/*
 * Asks Windows for the process's executable path as UTF-16, in a buffer that grows until the path
 * fits, then converts it to UTF-8; a failure yields an empty string.
 */
#include "plugin/host_executable_path.hpp"

#include <windows.h>

#include <vector>

namespace vartel::clavo_device_adapter::detail {

std::string host_executable_path() {
    // Null module: the process's executable, not this library.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // The length excludes the terminator on success and equals the buffer size on truncation,
        // so only a smaller value means the whole path arrived.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        // Truncated: long paths can exceed MAX_PATH.
        if (buffer.size() >= 32768) {
            return {};
        }
        // With MAX_PATH at 260 the sizes run 260, 520, 1040 and so on up to 33280, the last one
        // tried.
        buffer.resize(buffer.size() * 2);
    }
    // Without WC_ERR_INVALID_CHARS, unpaired surrogates become U+FFFD.
    const int bytes = WideCharToMultiByte(
        CP_UTF8, 0, buffer.data(), static_cast<int>(buffer.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string path(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(buffer.size()), path.data(),
                        bytes, nullptr, nullptr);
    return path;
}

} // namespace vartel::clavo_device_adapter::detail
