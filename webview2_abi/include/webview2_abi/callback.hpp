#pragma once
// Turns a callable into a reference-counted COM handler object: our stand-in for WRL's
// `Callback`, which MinGW does not have.
//
//   auto handler = webview2_abi::make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
//       [](HRESULT result, LPCWSTR json) -> HRESULT { ...; return S_OK; });
//   webview->ExecuteScript(script, handler.Get());
//
// The callable takes the arguments of the interface's `Invoke` and returns an HRESULT. It is
// destroyed with the handler, when the runtime releases its last reference. An exception that
// escapes it is answered to the runtime as E_UNEXPECTED: it must never unwind into the caller.
// Reference counting is atomic, so the runtime may release the handler on any thread.

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include <wrl/client.h>

#include "webview2_abi/webview2.hpp"

namespace webview2_abi {

// A ComPtr that takes over a reference the caller already owns (a new object, or the result
// of a function that returns an owned interface, such as SHCreateMemStream). Use this instead
// of ComPtr::Attach: MinGW's Attach adds a reference of its own, unlike WRL's, and the object
// would never be freed.
template <class T>
[[nodiscard]] Microsoft::WRL::ComPtr<T> adopt(T* owned) noexcept {
    Microsoft::WRL::ComPtr<T> result;
    *result.ReleaseAndGetAddressOf() = owned;
    return result;
}

namespace detail {

template <class Interface, class Method>
class CallbackHandler;

template <class Interface, class Owner, class... Args>
class CallbackHandler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> {
public:
    template <class F>
    class Object final : public Interface {
    public:
        explicit Object(F f)
            : f_(std::move(f)) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
            if (object == nullptr) {
                return E_POINTER;
            }
            if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(Interface))) {
                *object = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() noexcept override {
            return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
        }
        ULONG STDMETHODCALLTYPE Release() noexcept override {
            const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0) {
                delete this;
            }
            return left;
        }
        HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
            try {
                return f_(args...);
            } catch (...) {
                // Nothing may unwind into the runtime; the failure code is its answer.
                return E_UNEXPECTED;
            }
        }

    private:
        ~Object() = default;
        std::atomic<ULONG> refs_{1};
        F f_;
    };
};

} // namespace detail

// A new handler holding `f`, with one reference owned by the returned pointer. Null only when
// memory runs out.
template <class Interface, class F>
[[nodiscard]] Microsoft::WRL::ComPtr<Interface> make_callback(F&& f) {
    using Handler = detail::CallbackHandler<Interface, decltype(&Interface::Invoke)>;
    using Object = typename Handler::template Object<std::decay_t<F>>;
    return adopt<Interface>(new (std::nothrow) Object(std::forward<F>(f)));
}

} // namespace webview2_abi
