#pragma once
// Small helpers at the COM leaf of the shell: HRESULTs and system errors as `ShellError`,
// UTF-8 <-> UTF-16, strings the runtime allocates, and QueryInterface by IID.

#include <windows.h>

#include <wrl/client.h>

#include <expected>
#include <string>
#include <string_view>

#include "velm_webview2/shell_error.hpp"
#include "webview2_abi/webview2.hpp"

namespace velm::webview2::win32 {

using Microsoft::WRL::ComPtr;

template <class T>
using Result = std::expected<T, ShellError>;
using Status = std::expected<void, ShellError>;

// The system's message for `code` (trailing line breaks removed; "" when it has none).
std::string system_message(HRESULT code);

ComError system_error(HRESULT code);
ShellError webview2_error(HRESULT code);
// `GetLastError` as a WebView2Error.
ShellError last_error();
// "Status" form of an HRESULT: success, or its WebView2Error.
inline Status check(HRESULT code) {
    if (FAILED(code)) {
        return std::unexpected(webview2_error(code));
    }
    return {};
}

std::wstring to_wide(std::string_view text);
// Invalid UTF-16 becomes U+FFFD; null gives "".
std::string to_utf8(const wchar_t* text);
std::string to_utf8(std::wstring_view text);

// Takes a string the runtime allocated (CoTaskMemAlloc), frees it and answers its text.
std::string take_string(LPWSTR text);

// A string for the runtime to free: CoTaskMemAlloc'd copy of `text`, or null on failure.
LPWSTR co_task_copy(std::wstring_view text) noexcept;

template <class T>
ComPtr<T> query(IUnknown* object, REFIID iid) noexcept {
    ComPtr<T> out;
    if (object != nullptr) {
        object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    }
    return out;
}

} // namespace velm::webview2::win32
