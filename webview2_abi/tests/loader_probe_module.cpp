// A library standing in for the plug-in in the loader tests: it links the WebView2 layer and
// asks it for the loader, so "our module's folder" is this library's folder, not the test's.

#include <cwchar>

#include "webview2_abi/loader.hpp"

extern "C" __declspec(dllexport) HRESULT probe_module_folder(wchar_t* out, size_t size) {
    auto folder = webview2_abi::own_module_folder();
    if (!folder) {
        return folder.error();
    }
    std::wcsncpy(out, folder->c_str(), size);
    out[size - 1] = L'\0';
    return S_OK;
}

// The browser version through the production loading path, or its failure.
extern "C" __declspec(dllexport) HRESULT probe_browser_version(wchar_t* out, size_t size) {
    auto table = webview2_abi::active_loader();
    if (!table) {
        return table.error();
    }
    LPWSTR version = nullptr;
    const HRESULT hr = table->get_available_browser_version(nullptr, &version);
    if (SUCCEEDED(hr) && version != nullptr) {
        std::wcsncpy(out, version, size);
        out[size - 1] = L'\0';
    }
    CoTaskMemFree(version);
    return hr;
}
