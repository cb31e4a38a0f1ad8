#pragma once
// Shared helpers for the tests of the fake runtime: a hidden parent window, and creation of
// an environment and a controller through the loader table with the completions awaited.

#include <gtest/gtest.h>

#include <wrl/client.h>

#include "webview2_abi/callback.hpp"
#include "webview2_fake/fake_runtime.hpp"

namespace webview2_fake::testing {

using Microsoft::WRL::ComPtr;

// A hidden top-level window to parent controllers; destroyed with the value.
class ParentWindow {
public:
    ParentWindow();
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    [[nodiscard]] HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

struct Completion {
    bool called = false;
    HRESULT code = E_PENDING;
};

// Starts the environment through `table`; `result` gets the environment once it completes.
HRESULT start_environment(const webview2_abi::LoaderTable& table, Completion& completion,
                          ComPtr<ICoreWebView2Environment>& result,
                          ICoreWebView2EnvironmentOptions* options = nullptr);
HRESULT start_controller(ICoreWebView2Environment* environment, HWND parent, Completion& completion,
                         ComPtr<ICoreWebView2Controller>& result);

// An environment and a controller made and awaited; fails the test when either fails.
struct MadeView {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
};
MadeView make_view(FakeRuntime& runtime, HWND parent);

} // namespace webview2_fake::testing
