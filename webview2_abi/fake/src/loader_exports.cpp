// The fake runtime as a stand-in WebView2Loader.dll, for tests that load the loader the way
// production does (from the folder of the module that asks for it). Test artefact only.
//
// The DLL has a runtime of its own, made on the first call, on the calling thread, and kept
// until the process ends. Two extra exports let a test see its live-object count and how
// many calls came from a wrong thread. Its pages are a real browser's when the process runs
// under the browser relay, else scripted.

#include "webview2_fake/browser_backend.hpp"
#include "webview2_fake/fake_runtime.hpp"

namespace {

webview2_fake::FakeRuntime& process_runtime() {
    // Never destroyed: objects of the runtime may be released while the process ends.
    static auto* runtime = new webview2_fake::FakeRuntime(
        {.backend_factory = webview2_fake::browser_backend_factory_from_environment()});
    return *runtime;
}

} // namespace

extern "C" {

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    process_runtime();
    return webview2_fake::FakeRuntime::loader_table().create_environment_with_options(
        browser_folder, user_data_folder, options, handler);
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder,
                                                                    LPWSTR* version) {
    process_runtime();
    return webview2_fake::FakeRuntime::loader_table().get_available_browser_version(browser_folder,
                                                                                    version);
}

long WebView2FakeLiveObjects() {
    return process_runtime().live_objects();
}

int WebView2FakeOffThreadCalls() {
    return process_runtime().off_thread_calls();
}
}
