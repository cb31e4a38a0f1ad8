#pragma once
// Plain records of what the fake runtime saw, for tests to read.

#include "webview2_abi/webview2.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webview2_fake {

// One call into a fake object: interface and method as in the SDK, the arguments as text.
struct CallRecord {
    std::string interface_name;
    std::string method;
    std::string arguments;
    bool off_thread = false;
};

// How a call is made to fail (see `FakeRuntime::inject`).
struct Failure {
    enum class Kind {
        immediate,         // the method returns `code`
        failed_completion, // the method succeeds; its completion reports `code` and no object
        null_object,       // success with a null object (completion or output parameter)
        never_completes,   // the method succeeds; its completion is never called
        post_quit,         // the method succeeds; WM_QUIT (exit code `code`) comes instead
    };
    Kind kind = Kind::immediate;
    HRESULT code = E_FAIL;
    // How many calls fail; negative: every call until the failure is cleared.
    int times = -1;

    static Failure immediate(HRESULT code) { return {Kind::immediate, code}; }
    static Failure failed_completion(HRESULT code) { return {Kind::failed_completion, code}; }
    static Failure null_object() { return {Kind::null_object, S_OK}; }
    static Failure never_completes() { return {Kind::never_completes, S_OK}; }
    static Failure post_quit(int exit_code) {
        return {Kind::post_quit, static_cast<HRESULT>(exit_code)};
    }
    Failure once() const {
        Failure copy = *this;
        copy.times = 1;
        return copy;
    }
};

// What CreateCoreWebView2EnvironmentWithOptions read from its arguments.
struct EnvironmentOptionsSnapshot {
    std::optional<std::wstring> browser_executable_folder; // empty: a null pointer
    std::optional<std::wstring> user_data_folder;          // empty: a null pointer
    bool has_options = false;
    std::wstring additional_browser_arguments;
    std::wstring language;
    std::wstring target_compatible_browser_version;
    bool allow_single_sign_on_using_os_primary_account = false;
    std::optional<bool> exclusive_user_data_folder_access;
    std::optional<bool> is_custom_crash_reporting_enabled;
    std::optional<UINT32> custom_scheme_registration_count;
    std::optional<bool> enable_tracking_prevention;
    std::optional<bool> are_browser_extensions_enabled;
    std::optional<int> channel_search_kind;
    std::optional<int> release_channels;
    std::optional<int> scroll_bar_style;
};

struct ResourceRequestRecord;

// A resource request raised at the view (`FakeRuntime::raise_resource_request`).
struct ResourceRequestSpec {
    std::wstring uri;
    std::wstring method = L"GET";
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    std::optional<std::vector<std::uint8_t>> body; // empty: get_Content gives no stream
    int resource_context = 0;                      // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
    // Raise it even when no registered filter matches the URI (a real runtime would not).
    bool ignore_filters = false;
    // Called once on the UI thread when the native side is done with the request: after the
    // handlers return without taking a deferral, or when the deferral is completed. With no
    // response set, a real runtime would load the request from the network.
    std::function<void(const ResourceRequestRecord&)> on_answered;
};

struct CapturedResponse {
    int status = 0;
    std::wstring reason;
    std::wstring header_text;
    bool has_content = false;
    std::vector<std::uint8_t> body;
};

// What became of a raised resource request; filled in as the native side answers.
struct ResourceRequestRecord {
    bool matched_filter = false;
    int handlers_called = 0;
    std::vector<ULONG> body_reads; // bytes returned by each Read of the content stream
    bool deferral_taken = false;
    int deferral_completions = 0;
    int responses_set = 0;
    std::optional<CapturedResponse> response; // the last one set
    bool answered = false;                    // see ResourceRequestSpec::on_answered
    std::function<void(const ResourceRequestRecord&)> on_answered;

    // The request waits for a deferral that was not completed yet.
    [[nodiscard]] bool open() const { return deferral_taken && deferral_completions == 0; }
};

struct NavigationRecord {
    std::wstring uri;
    bool cancelled = false;
};

struct NewWindowRecord {
    std::wstring uri;
    bool handled = false;
};

struct PermissionRecord {
    int kind = 0;
    int state = 0; // COREWEBVIEW2_PERMISSION_STATE as set by the handler
};

struct DownloadRecord {
    std::wstring uri;
    std::wstring result_file_path;
    bool cancelled = false;
    bool handled = false;
};

// A first navigation or later one, as the view was asked.
struct NavigationRequest {
    enum class Kind { uri, request, html };
    Kind kind = Kind::uri;
    std::wstring target; // the URI or the HTML
    std::wstring method;
    std::wstring header_text;
};

// The state of the view the runtime made last, for tests to compare.
struct ViewState {
    bool exists = false;
    bool closed = false;
    HWND parent_window = nullptr;
    HWND host_window = nullptr; // the child window the "browser" draws in
    bool visible = false;
    RECT bounds{};
    std::optional<COREWEBVIEW2_COLOR> default_background_color;
    std::optional<COREWEBVIEW2_COLOR> options_background_color;
    std::optional<bool> private_mode;
    std::optional<bool> allow_external_drop;
    int move_focus_calls = 0;
    // Settings
    bool status_bar = true;
    bool default_context_menus = true;
    bool zoom_control = true;
    bool dev_tools = true;
    bool script = true;
    std::optional<std::wstring> user_agent;
    bool browser_accelerator_keys = true;
    bool pinch_zoom = true;
    bool swipe_navigation = true;
    bool non_client_region_support = false;
    std::optional<int> preferred_color_scheme;
    // Page
    std::vector<std::wstring> document_scripts; // in the order added
    std::vector<std::wstring> resource_filters; // "uri|context|source kinds" in the order added
    std::vector<NavigationRequest> navigations;
    std::vector<std::wstring> executed_scripts;
    std::vector<std::wstring> posted_messages;
    std::vector<std::wstring> browser_extensions;
    std::size_t event_handlers = 0; // registered now
};

} // namespace webview2_fake
