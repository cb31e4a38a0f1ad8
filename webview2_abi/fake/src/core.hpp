#pragma once
// The shared state behind the fake runtime's objects: call log, failures, availability,
// live-object counts, the thread check and the hidden window that delivers posted work.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <wrl/client.h>

#include "webview2_abi/callback.hpp"
#include "webview2_abi/environment_options.hpp"
#include "webview2_abi/webview2.hpp"
#include "webview2_fake/fake_runtime.hpp"

namespace webview2_fake {

using Microsoft::WRL::ComPtr;

class FakeWebViewAccess;

// The module holding this code: window classes are registered per module, and the stand-in
// loader DLL carries a copy of the fake beside the one a test links.
HINSTANCE own_instance();

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);

// Argument texts for the call log.
std::string arg(LPCWSTR text);
std::string arg(const std::wstring& text);
std::string arg(int value);
std::string arg(unsigned value);
std::string arg(double value);
std::string arg(HWND window);
std::string arg(const RECT& rect);
std::string arg(const COREWEBVIEW2_COLOR& color);
std::string arg(const void* object); // "null" or "object"
std::string flag(BOOL value);

template <class... T>
std::string args(const T&... values) {
    std::string out;
    auto append = [&out](const std::string& value) {
        if (!out.empty()) {
            out += ", ";
        }
        out += value;
    };
    (append(values), ...);
    return out;
}

// What a call may do after the gate let it in.
struct Gate {
    HRESULT hr = S_OK; // a failure: return it at once
    std::optional<Failure> failure;

    [[nodiscard]] bool blocked() const { return FAILED(hr); }
    [[nodiscard]] bool null_object() const {
        return failure && failure->kind == Failure::Kind::null_object;
    }
};

struct QiEntry {
    const IID* iid;
    const char* name;
    void* pointer;
};

class RuntimeCore : public std::enable_shared_from_this<RuntimeCore> {
public:
    explicit RuntimeCore(FakeRuntimeOptions options);
    ~RuntimeCore();

    // The runtime of this process now; null when none.
    static std::shared_ptr<RuntimeCore> current();
    static void set_current(const std::shared_ptr<RuntimeCore>& core);

    const FakeRuntimeOptions& options() const { return options_; }

    // Every method starts here: thread check, log, injected failure.
    Gate enter(const char* interface_name, const char* method, std::string arguments = {});
    HRESULT not_implemented(const char* interface_name, const char* method);
    // Tells the test (or standard error) that a thread rule was broken; any thread.
    void report_violation(const std::string& what);

    HRESULT query(REFIID riid, void** object, IUnknown* self,
                  std::initializer_list<QiEntry> entries);

    // Live-object bookkeeping, for each interface an object implements.
    void object_created(const std::vector<const char*>& names);
    void object_destroyed(const std::vector<const char*>& names);

    // Runs `task` on the runtime's thread from its hidden window; any thread.
    void post(std::function<void()> task);
    void run_posted(std::uint64_t id);

    // Finishes an asynchronous call as the gate says: the completion is posted, held back,
    // or replaced by WM_QUIT. `success` and `failed` run in the posted task.
    template <class Handler>
    HRESULT finish_async(const Gate& gate, ComPtr<Handler> handler,
                         std::function<void(Handler*)> success,
                         std::function<void(Handler*, HRESULT)> failed) {
        if (!handler) {
            return E_POINTER;
        }
        if (gate.failure) {
            switch (gate.failure->kind) {
            case Failure::Kind::immediate:
                return gate.hr;
            case Failure::Kind::failed_completion:
                post([handler, failed, code = gate.failure->code] { failed(handler.Get(), code); });
                return S_OK;
            case Failure::Kind::null_object:
                post([handler, failed] { failed(handler.Get(), S_OK); });
                return S_OK;
            case Failure::Kind::never_completes:
                hold(handler);
                return S_OK;
            case Failure::Kind::post_quit:
                PostQuitMessage(static_cast<int>(gate.failure->code));
                hold(handler);
                return S_OK;
            }
        }
        post([handler, success] { success(handler.Get()); });
        return S_OK;
    }
    void hold(ComPtr<IUnknown> completion);
    // Releases everything the runtime holds: posted tasks, held completions, open views.
    void shutdown();

    bool available(std::string_view name) const;

    // State the test API reads and changes.
    mutable std::mutex mutex;
    std::vector<CallRecord> calls;
    std::map<std::string, Failure, std::less<>> failures;
    std::set<std::string, std::less<>> unavailable;
    std::map<std::string, long, std::less<>> live;
    long live_total = 0;
    int off_thread = 0;
    int off_thread_releases = 0;
    std::vector<ComPtr<IUnknown>> held_completions;
    std::optional<EnvironmentOptionsSnapshot> environment_options;
    std::function<std::wstring(const std::wstring&)> script_result;

    // [ui-thread] The view made last (not owned), and the views alive now.
    FakeWebViewAccess* current_view = nullptr;
    std::vector<FakeWebViewAccess*> views;

    DWORD thread_id() const { return thread_id_; }
    HWND dispatch_window() const { return window_.load(); }

private:
    FakeRuntimeOptions options_;
    DWORD thread_id_;
    std::atomic<HWND> window_ = nullptr;
    std::mutex posted_mutex_;
    std::unordered_map<std::uint64_t, std::function<void()>> posted_;
};

// Reference counting and live-object bookkeeping for every fake COM object.
template <class Derived>
class FakeObject {
public:
    FakeObject(std::shared_ptr<RuntimeCore> core, std::initializer_list<const char*> names)
        : core_(std::move(core))
        , names_(names) {
        core_->object_created(names_);
    }
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;
    virtual ~FakeObject() { core_->object_destroyed(names_); }

    ULONG add_ref() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG release() noexcept {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

protected:
    std::shared_ptr<RuntimeCore> core_;

private:
    std::vector<const char*> names_;
    std::atomic<ULONG> refs_{1};
};

#define FAKE_REFCOUNT                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {                                           \
        return add_ref();                                                                          \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE Release() noexcept override {                                          \
        return release();                                                                          \
    }

#define FAKE_NOT_IMPLEMENTED(interface_name, method, ...)                                          \
    HRESULT STDMETHODCALLTYPE method(__VA_ARGS__) noexcept override {                              \
        return core_->not_implemented(#interface_name, #method);                                   \
    }

// Writes a CoTaskMemAlloc'd copy of `text` to `out`.
HRESULT out_string(LPWSTR* out, std::wstring_view text);

template <class T, class... A>
ComPtr<T> make_object(A&&... a) {
    return webview2_abi::adopt(new T(std::forward<A>(a)...));
}

// Copies an interface pointer to an output parameter with a reference of its own.
template <class I, class T>
HRESULT out_object(I** out, const ComPtr<T>& object) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = object.Get();
    if (*out != nullptr) {
        (*out)->AddRef();
    }
    return S_OK;
}

} // namespace webview2_fake
