/*
 * Converts between Win32 or COM conventions and the shell's own types: codes become error objects,
 * and text crosses between UTF-8 and UTF-16. The error functions nest, from last_error through
 * webview2_error and system_error down to system_message, whose text passes through to_utf8.
 * Strings crossing the COM boundary use the CoTaskMem allocator: take_string frees what it reads,
 * while co_task_copy leaves the freeing to the receiver.
 */
#include "platform/win32/com.hpp"

#include <cwchar>

namespace velm::webview2::win32 {

std::string system_message(HRESULT code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return {};
    }
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // `text` only views `buffer`, so the conversion has to finish before LocalFree.
    std::string out = to_utf8(text);
    LocalFree(buffer);
    return out;
}

ComError system_error(HRESULT code) {
    return ComError{ComError::Kind::System, static_cast<std::int32_t>(code), system_message(code)};
}

ShellError webview2_error(HRESULT code) {
    return ShellError::webview2(system_error(code));
}

ShellError last_error() {
    // Call this before another API call can overwrite the thread's last error. Error 5 becomes
    // 0x80070005.
    return webview2_error(HRESULT_FROM_WIN32(GetLastError()));
}

std::wstring to_wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // An explicit size means no terminator is counted, so `length` is exactly the number of
    // characters to store.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    // Without WC_ERR_INVALID_CHARS unpaired surrogates become U+FFFD.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

std::string to_utf8(const wchar_t* text) {
    return text == nullptr ? std::string() : to_utf8(std::wstring_view(text));
}

std::string take_string(LPWSTR text) {
    std::string out = to_utf8(static_cast<const wchar_t*>(text));
    CoTaskMemFree(text);
    return out;
}

LPWSTR co_task_copy(std::wstring_view text) noexcept {
    // One extra unit holds the terminator: "abc" needs 4 units, 8 bytes.
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) {
        std::wmemcpy(out, text.data(), text.size());
        out[text.size()] = L'\0';
    }
    return out;
}

} // namespace velm::webview2::win32
