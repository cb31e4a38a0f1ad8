#pragma once
// The environment-options object handed to CreateCoreWebView2EnvironmentWithOptions: one COM
// object implementing ICoreWebView2EnvironmentOptions through ICoreWebView2EnvironmentOptions8.
// The runtime reads it through the getters (strings allocated with CoTaskMemAlloc, as COM
// requires); the setters change it as the SDK's own options object does.

#include <string>

#include <wrl/client.h>

#include "webview2_abi/webview2.hpp"

namespace webview2_abi {

struct EnvironmentOptionsValues {
    std::wstring additional_browser_arguments;
    std::wstring language;
    std::wstring target_compatible_browser_version;
    bool allow_single_sign_on_using_os_primary_account = false;
    bool exclusive_user_data_folder_access = false;
    bool is_custom_crash_reporting_enabled = false;
    bool enable_tracking_prevention = true;
    bool are_browser_extensions_enabled = false;
    COREWEBVIEW2_CHANNEL_SEARCH_KIND channel_search_kind =
        COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
    COREWEBVIEW2_RELEASE_CHANNELS release_channels = static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(
        COREWEBVIEW2_RELEASE_CHANNELS_STABLE | COREWEBVIEW2_RELEASE_CHANNELS_BETA |
        COREWEBVIEW2_RELEASE_CHANNELS_DEV | COREWEBVIEW2_RELEASE_CHANNELS_CANARY);
    COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style = COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
    // Custom scheme registrations are not supported: the object always reports none.
};

// A new options object with one reference owned by the result; null only when memory runs out.
[[nodiscard]] Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions>
make_environment_options(EnvironmentOptionsValues values);

// A copy of `text` in memory from CoTaskMemAlloc, as the runtime's string outputs are; null
// when memory runs out.
[[nodiscard]] LPWSTR co_task_mem_string(std::wstring_view text) noexcept;

} // namespace webview2_abi
