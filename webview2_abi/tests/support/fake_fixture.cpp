/*
 * Turns the callback-based creation of an environment and a controller into steps a test can wait
 * on. Each start function returns only whether the request was accepted; the outcome arrives later
 * through a handler that fills the caller's Completion and ComPtr. make_view chains the two,
 * running the fake runtime until each completion is in, because the controller is created from the
 * finished environment.
 */
#include "fake_fixture.hpp"

namespace webview2_fake::testing {

ParentWindow::ParentWindow() {
    // A window class name can be registered only once per process, so the static initialiser does
    // it on the first construction and later windows reuse it.
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"webview2_fake_test_parent";
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
    window_ = CreateWindowExW(0, L"webview2_fake_test_parent", L"parent", WS_OVERLAPPEDWINDOW, 0, 0,
                              640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

ParentWindow::~ParentWindow() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

HRESULT start_environment(const webview2_abi::LoaderTable& table, Completion& completion,
                          ComPtr<ICoreWebView2Environment>& result,
                          ICoreWebView2EnvironmentOptions* options) {
    // The handler keeps references to completion and result and may run after this function
    // returns, so both must outlive the pending call.
    auto handler =
        webview2_abi::make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&completion, &result](HRESULT code, ICoreWebView2Environment* environment) -> HRESULT {
                completion = {true, code};
                // Assigning to the ComPtr takes a reference, which keeps the environment alive
                // after the callback returns.
                result = environment;
                return S_OK;
            });
    return table.create_environment_with_options(nullptr, L"C:\\data", options, handler.Get());
}

HRESULT start_controller(ICoreWebView2Environment* environment, HWND parent, Completion& completion,
                         ComPtr<ICoreWebView2Controller>& result) {
    auto handler =
        webview2_abi::make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [&completion, &result](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
                completion = {true, code};
                result = controller;
                return S_OK;
            });
    return environment->CreateCoreWebView2Controller(parent, handler.Get());
}

MadeView make_view(FakeRuntime& runtime, HWND parent) {
    MadeView made;
    Completion environment_done;
    EXPECT_EQ(start_environment(FakeRuntime::loader_table(), environment_done, made.environment),
              S_OK);
    EXPECT_TRUE(runtime.run_until([&] { return environment_done.called; }));
    EXPECT_EQ(environment_done.code, S_OK);
    // EXPECT failures do not stop the function, so this return prevents a call through a null
    // environment; the caller then gets a MadeView with empty pointers.
    if (!made.environment) {
        return made;
    }
    Completion controller_done;
    EXPECT_EQ(start_controller(made.environment.Get(), parent, controller_done, made.controller),
              S_OK);
    EXPECT_TRUE(runtime.run_until([&] { return controller_done.called; }));
    EXPECT_EQ(controller_done.code, S_OK);
    if (made.controller) {
        EXPECT_EQ(made.controller->get_CoreWebView2(&made.webview), S_OK);
    }
    return made;
}

} // namespace webview2_fake::testing
