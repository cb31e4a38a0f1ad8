/*
 * Checks that an object from make_callback answers for its own interface but not for another
 * handler's, returns what the callable returns, keeps the callable until the last COM reference
 * goes, and turns a thrown exception into E_UNEXPECTED.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "webview2_abi/callback.hpp"

namespace {

using Microsoft::WRL::ComPtr;

TEST(WebView2Callback, HoldsTheCallableUntilTheLastReferenceGoes) {
    // The lambda takes over the only shared_ptr, so the weak pointer expires exactly when the
    // callable is destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    std::wstring seen;
    auto handler = webview2_abi::make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [alive = std::move(alive), &seen](HRESULT code, LPCWSTR json) -> HRESULT {
            seen = json;
            return code;
        });
    ASSERT_NE(handler, nullptr);

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(handler.As(&unknown), S_OK);
    ComPtr<ICoreWebView2WebMessageReceivedEventHandler> other;
    EXPECT_EQ(handler.As(&other), E_NOINTERFACE);

    EXPECT_EQ(handler->Invoke(E_ABORT, L"{\"x\":1}"), E_ABORT);
    EXPECT_EQ(seen, L"{\"x\":1}");
    // The reference in unknown, obtained through As, still holds the object.
    handler.Reset();
    EXPECT_FALSE(watch.expired()) << "released while a reference was held";
    unknown.Reset();
    EXPECT_TRUE(watch.expired());
}

TEST(WebView2Callback, AnExceptionIsAnsweredAsAFailureCode) {
    auto handler = webview2_abi::make_callback<ICoreWebView2WindowCloseRequestedEventHandler>(
        [](ICoreWebView2*, IUnknown*) -> HRESULT { throw std::runtime_error("boom"); });
    EXPECT_EQ(handler->Invoke(nullptr, nullptr), E_UNEXPECTED);
}

} // namespace
