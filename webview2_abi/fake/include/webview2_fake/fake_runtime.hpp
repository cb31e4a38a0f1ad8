#pragma once
// A scripted, in-process stand-in for the WebView2 runtime, for tests of the shell.
//
//   webview2_fake::TestRuntime runtime;      // installs itself as the loader table
//   runtime.inject("ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions",
//                  Failure::failed_completion(E_ACCESSDENIED));
//   runtime.set_available("ICoreWebView2_22", false);
//   ... build the view (the shell's wait loop pumps the runtime's messages) ...
//   auto request = runtime.raise_resource_request({.uri = L"http://quorvane.localhost/"});
//   runtime.run_until([&] { return request->response.has_value(); });
//   EXPECT_EQ(runtime.live_objects(), 0);     // after the view is dropped
//
// Every method of every declared interface is implemented. Each call is logged (interface,
// method, arguments as text), may be failed on purpose, and answers RPC_E_WRONG_THREAD when
// made from another thread than the runtime's (which also reports a violation: a failed test
// under `TestRuntime`). Completions and events are never called inside the call that causes
// them: they are posted to a hidden window of the runtime's thread, so the caller's own
// message loop must run for them to arrive. String outputs are CoTaskMemAlloc'd.
//
// [ui-thread] The runtime, its objects and its test API belong to the thread that created it.
// Only one runtime exists at a time.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webview2_abi/loader.hpp"
#include "webview2_fake/page_backend.hpp"
#include "webview2_fake/records.hpp"

namespace webview2_fake {

class RuntimeCore;

struct FakeRuntimeOptions {
    // The version text GetAvailableCoreWebView2BrowserVersionString answers.
    std::wstring browser_version = L"143.0.3650.58";
    // Called for each call made on a wrong thread, with a description (any thread).
    std::function<void(const std::string&)> on_violation;
    // Makes the back-end of each new web view; empty: the scripted back-end.
    PageBackendFactory backend_factory;
    // Let Navigate raise NavigationStarting, ContentLoading and NavigationCompleted as a
    // real load would.
    bool navigation_events_on_navigate = true;
};

class FakeRuntime {
public:
    explicit FakeRuntime(FakeRuntimeOptions options = {});
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;
    // Releases what the runtime still holds (pending completions, event handlers of open
    // views) and removes the loader override.
    virtual ~FakeRuntime();

    // The table of the two loader functions over this runtime (installed as the loader
    // override by the constructor).
    [[nodiscard]] static webview2_abi::LoaderTable loader_table();

    // --- configuration ----------------------------------------------------------------------
    // QueryInterface for `interface_name` ("ICoreWebView2_22", "ICoreWebView2Settings9", ...)
    // answers E_NOINTERFACE while it is unavailable. Everything is available at first.
    void set_available(std::string_view interface_name, bool available);
    // Fails calls of "Interface::Method" (the declaring interface, as logged) as `failure` says.
    void inject(std::string_view interface_and_method, Failure failure);
    void clear_failures();
    // The JSON that ExecuteScript answers for a script (default: "null").
    void set_script_result(std::function<std::wstring(const std::wstring&)> result);

    // --- observation ------------------------------------------------------------------------
    [[nodiscard]] std::vector<CallRecord> calls() const;
    // The calls of one method ("Interface::Method"), in order.
    [[nodiscard]] std::vector<CallRecord> calls_of(std::string_view interface_and_method) const;
    // Index of the first call of "Interface::Method" at or after `from`, or -1.
    [[nodiscard]] long find_call(std::string_view interface_and_method, long from = 0) const;
    void clear_calls();
    [[nodiscard]] int off_thread_calls() const;
    // Fake objects whose last reference was dropped on another thread (logged as
    // "Interface::Release" with `off_thread`; not a violation).
    [[nodiscard]] int off_thread_releases() const;
    // Fake COM objects alive now (all kinds, or those implementing one interface name).
    [[nodiscard]] long live_objects() const;
    [[nodiscard]] long live_objects(std::string_view interface_name) const;
    [[nodiscard]] std::optional<EnvironmentOptionsSnapshot> environment_options() const;
    [[nodiscard]] ViewState view() const;
    // Completions held back by Failure::never_completes.
    [[nodiscard]] std::size_t pending_completions() const;
    // Releases them without calling them.
    void drop_pending_completions();

    // --- page events (delivered as posted messages to the view made last) -----------------
    void raise_web_message(std::wstring message, std::wstring source = {});   // a string
    void raise_web_message_json(std::wstring json, std::wstring source = {}); // not a string
    [[nodiscard]] std::shared_ptr<ResourceRequestRecord>
    raise_resource_request(ResourceRequestSpec request_spec);
    void raise_close_request();
    [[nodiscard]] std::shared_ptr<NavigationRecord> raise_navigation_starting(std::wstring uri);
    void raise_content_loading();
    void raise_navigation_completed(bool success = true);
    void raise_document_title_changed(std::wstring title);
    [[nodiscard]] std::shared_ptr<NewWindowRecord> raise_new_window_requested(std::wstring uri);
    [[nodiscard]] std::shared_ptr<PermissionRecord> raise_permission_requested(int kind);
    [[nodiscard]] std::shared_ptr<DownloadRecord> raise_download_starting(std::wstring uri,
                                                                          std::wstring path);
    // Moves the last started download to `state` (COREWEBVIEW2_DOWNLOAD_STATE) and raises
    // its StateChanged event.
    void finish_download(int state);

    // --- message pumping --------------------------------------------------------------------
    // Dispatches the thread's messages until none is waiting. Answers false on WM_QUIT
    // (which it posts again).
    bool run_until_idle();
    // Dispatches messages until `done` answers true or `timeout_ms` passes; answers `done()`.
    bool run_until(const std::function<bool()>& done, unsigned timeout_ms = 5000);

    [[nodiscard]] const std::shared_ptr<RuntimeCore>& core() const { return core_; }

private:
    std::shared_ptr<RuntimeCore> core_;
};

} // namespace webview2_fake
