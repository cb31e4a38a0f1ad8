/*
 * Builds the options object handed to environment creation: one COM object that answers eight
 * option interfaces from a single set of values. make_environment_options moves the caller's
 * values in and returns the first reference; QueryInterface then hands out the interface asked
 * for, with one reference count behind them all. Texts, flags and enums go through get_ and put_
 * pairs that share the object's values and its mutex. Texts leave as fresh copies from
 * co_task_mem_string, which the receiver has to free. Custom scheme registrations are the
 * exception: none are stored.
 */
#include "webview2_abi/environment_options.hpp"

#include "webview2_abi/callback.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include <objbase.h>

namespace webview2_abi {

// Copies the text into memory from the COM task allocator, so the receiver frees it with
// CoTaskMemFree, whichever module it lives in. Null means the allocation failed; an empty text
// still gives a real string holding just the terminator.
LPWSTR co_task_mem_string(std::wstring_view text) noexcept {
    // One extra character for the terminator, since a string_view does not promise one: with the
    // two-byte wchar_t of Windows, "fr-FR" takes (5 + 1) * 2 = 12 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (out != nullptr) {
        std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
        out[text.size()] = L'\0';
    }
    return out;
}

namespace {

// Each base brings its own vtable, so a pointer to one interface must not be reinterpreted as
// another; QueryInterface does the adjustment with static_cast. The single AddRef and Release
// override those of all eight bases, which is why any interface pointer keeps the whole object
// alive.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions2,
                                 public ICoreWebView2EnvironmentOptions3,
                                 public ICoreWebView2EnvironmentOptions4,
                                 public ICoreWebView2EnvironmentOptions5,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions7,
                                 public ICoreWebView2EnvironmentOptions8 {
public:
    explicit EnvironmentOptions(EnvironmentOptionsValues values)
        : values_(std::move(values)) {}

    // The out pointer is cleared before the match, so an unknown interface leaves null together
    // with E_NOINTERFACE. IUnknown is answered through the first base every time, because COM
    // compares IUnknown pointers to tell whether two interfaces belong to the same object. A new
    // interface needs a base class and a branch here.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) ||
            IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions2)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions3)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions5)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions5*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions6)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions7)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions7*>(this);
        } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions8)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference of its own, which the caller must release.
        AddRef();
        return S_OK;
    }
    // Relaxed order is enough here: whoever calls already holds a reference, so the object cannot
    // go away meanwhile.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // Acquire-release order makes what other threads did before dropping their references visible
    // to the thread that deletes. The new count is kept in a local because refs_ is gone after the
    // delete.
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // ICoreWebView2EnvironmentOptions
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) noexcept override {
        return get_text(values_.additional_browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) noexcept override {
        return put_text(values_.additional_browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) noexcept override {
        return get_text(values_.language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) noexcept override {
        return put_text(values_.language, value);
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) noexcept override {
        return get_text(values_.target_compatible_browser_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) noexcept override {
        return put_text(values_.target_compatible_browser_version, value);
    }
    HRESULT STDMETHODCALLTYPE
    get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) noexcept override {
        return get_flag(values_.allow_single_sign_on_using_os_primary_account, value);
    }
    HRESULT STDMETHODCALLTYPE
    put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) noexcept override {
        return put_flag(values_.allow_single_sign_on_using_os_primary_account, value);
    }
    // ICoreWebView2EnvironmentOptions2
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) noexcept override {
        return get_flag(values_.exclusive_user_data_folder_access, value);
    }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) noexcept override {
        return put_flag(values_.exclusive_user_data_folder_access, value);
    }
    // ICoreWebView2EnvironmentOptions3
    HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) noexcept override {
        return get_flag(values_.is_custom_crash_reporting_enabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) noexcept override {
        return put_flag(values_.is_custom_crash_reporting_enabled, value);
    }
    // ICoreWebView2EnvironmentOptions4
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) noexcept override {
        // Both out pointers are checked before either is written. The answer is a constant empty
        // list, so neither the stored values nor the mutex are involved and there is no array for
        // the caller to free.
        if (count == nullptr || registrations == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        *registrations = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration**) noexcept override {
        // Registrations are not kept; asking for none is the one request that succeeds.
        return count == 0 ? S_OK : E_NOTIMPL;
    }
    // ICoreWebView2EnvironmentOptions5
    HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) noexcept override {
        return get_flag(values_.enable_tracking_prevention, value);
    }
    HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) noexcept override {
        return put_flag(values_.enable_tracking_prevention, value);
    }
    // ICoreWebView2EnvironmentOptions6
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) noexcept override {
        return get_flag(values_.are_browser_extensions_enabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) noexcept override {
        return put_flag(values_.are_browser_extensions_enabled, value);
    }
    // ICoreWebView2EnvironmentOptions7
    HRESULT STDMETHODCALLTYPE
    get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) noexcept override {
        if (value == nullptr) {
            return E_POINTER;
        }
        // The enum fields have types of their own, so they are copied right here under the mutex
        // instead of through get_text or get_flag. The null check comes first and needs no lock.
        std::lock_guard lock(mutex_);
        *value = values_.channel_search_kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) noexcept override {
        std::lock_guard lock(mutex_);
        values_.channel_search_kind = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) noexcept override {
        if (value == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(mutex_);
        *value = values_.release_channels;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) noexcept override {
        std::lock_guard lock(mutex_);
        values_.release_channels = value;
        return S_OK;
    }
    // ICoreWebView2EnvironmentOptions8
    HRESULT STDMETHODCALLTYPE
    get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) noexcept override {
        if (value == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(mutex_);
        *value = values_.scroll_bar_style;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) noexcept override {
        std::lock_guard lock(mutex_);
        values_.scroll_bar_style = value;
        return S_OK;
    }

private:
    // Private, so that only Release can end the object: an instance on the stack or a delete from
    // outside does not compile.
    ~EnvironmentOptions() = default;

    // The field comes in by reference and is copied with the mutex held, since a put_text running
    // at the same time could replace the buffer being read.
    HRESULT get_text(const std::wstring& field, LPWSTR* value) noexcept {
        if (value == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(mutex_);
        *value = co_task_mem_string(field);
        // An empty field still yields an allocated string, so null here can only mean that memory
        // ran out.
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // Null is accepted and stored as an empty text, so a later get_text answers "" and not a null
    // pointer. The string assignment may allocate; its exception is turned into a code here
    // because the method is noexcept and letting it out would end the process.
    HRESULT put_text(std::wstring& field, LPCWSTR value) noexcept {
        try {
            std::lock_guard lock(mutex_);
            field = value != nullptr ? value : L"";
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT get_flag(bool field, BOOL* value) noexcept {
        if (value == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(mutex_);
        *value = field ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT put_flag(bool& field, BOOL value) noexcept {
        std::lock_guard lock(mutex_);
        // Any non-zero BOOL counts as true: a put of 2 is stored as true and read back as TRUE,
        // which is 1.
        field = value != FALSE;
        return S_OK;
    }

    // The runtime may read the options from a thread of its own.
    std::mutex mutex_;
    // Starts at one, the reference that belongs to the creator; make_environment_options passes it
    // on through adopt.
    std::atomic<ULONG> refs_{1};
    EnvironmentOptionsValues values_;
};

} // namespace

// Without memory the nothrow new gives null, and the cast keeps it null, so adopt receives a null
// pointer and no exception is thrown. The cast also selects one of the eight bases.
Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions>
make_environment_options(EnvironmentOptionsValues values) {
    return adopt<ICoreWebView2EnvironmentOptions>(static_cast<ICoreWebView2EnvironmentOptions*>(
        new (std::nothrow) EnvironmentOptions(std::move(values))));
}

} // namespace webview2_abi
