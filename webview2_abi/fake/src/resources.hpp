#pragma once
// Requests, responses, headers, streams, deferrals and event arguments of the fake runtime.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core.hpp"

namespace webview2_fake {

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Marks the request answered and tells whoever waits for that (once).
void notify_answered(ResourceRequestRecord& record);

// "Name: value" lines separated by CRLF or LF, as WebView2 takes header text.
HeaderList parse_header_text(std::wstring_view text);

// An IStream over bytes that records how many bytes each Read returned.
class CountingStream final : public IStream, public FakeObject<CountingStream> {
public:
    CountingStream(std::shared_ptr<RuntimeCore> core, std::vector<std::uint8_t> bytes,
                   std::shared_ptr<ResourceRequestRecord> record);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) noexcept override;
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) noexcept override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) noexcept override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER,
                                           DWORD) noexcept override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) noexcept override;
    HRESULT STDMETHODCALLTYPE Clone(IStream**) noexcept override { return E_NOTIMPL; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::shared_ptr<ResourceRequestRecord> record_;
};

class FakeHeadersIterator final : public ICoreWebView2HttpHeadersCollectionIterator,
                                  public FakeObject<FakeHeadersIterator> {
public:
    FakeHeadersIterator(std::shared_ptr<RuntimeCore> core, HeaderList headers);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) noexcept override;
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) noexcept override;
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) noexcept override;

private:
    HeaderList headers_;
    std::size_t index_ = 0;
};

class FakeRequestHeaders final : public ICoreWebView2HttpRequestHeaders,
                                 public FakeObject<FakeRequestHeaders> {
public:
    FakeRequestHeaders(std::shared_ptr<RuntimeCore> core, HeaderList headers);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) noexcept override;
    HRESULT STDMETHODCALLTYPE GetHeaders(
        LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) noexcept override;
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) noexcept override;
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) noexcept override;
    HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept override;

    HeaderList headers;
};

class FakeResponseHeaders final : public ICoreWebView2HttpResponseHeaders,
                                  public FakeObject<FakeResponseHeaders> {
public:
    FakeResponseHeaders(std::shared_ptr<RuntimeCore> core, HeaderList headers);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) noexcept override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) noexcept override;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) noexcept override;
    HRESULT STDMETHODCALLTYPE GetHeaders(
        LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept override;
    HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept override;

    HeaderList headers;
};

class FakeWebResourceRequest final : public ICoreWebView2WebResourceRequest,
                                     public FakeObject<FakeWebResourceRequest> {
public:
    FakeWebResourceRequest(std::shared_ptr<RuntimeCore> core, std::wstring uri, std::wstring method,
                           ComPtr<IStream> content, HeaderList headers);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) noexcept override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) noexcept override;
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) noexcept override;
    HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpRequestHeaders** headers) noexcept override;

    std::wstring uri;
    std::wstring method;
    ComPtr<IStream> content;
    ComPtr<FakeRequestHeaders> headers;
};

class FakeWebResourceResponse final : public ICoreWebView2WebResourceResponse,
                                      public FakeObject<FakeWebResourceResponse> {
public:
    FakeWebResourceResponse(std::shared_ptr<RuntimeCore> core, ComPtr<IStream> content, int status,
                            std::wstring reason, std::wstring header_text);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) noexcept override;
    HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpResponseHeaders** headers) noexcept override;
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) noexcept override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) noexcept override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) noexcept override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) noexcept override;

    // What the response says now, with its content read from the start.
    CapturedResponse capture() const;

    ComPtr<IStream> content;
    int status;
    std::wstring reason;
    std::wstring header_text;
    ComPtr<FakeResponseHeaders> headers;
};

class FakeDeferral final : public ICoreWebView2Deferral, public FakeObject<FakeDeferral> {
public:
    FakeDeferral(std::shared_ptr<RuntimeCore> core, const char* owner,
                 std::function<void()> on_complete);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE Complete() noexcept override;

private:
    const char* owner_;
    std::function<void()> on_complete_;
};

class FakeWebResourceRequestedEventArgs final
    : public ICoreWebView2WebResourceRequestedEventArgs,
      public FakeObject<FakeWebResourceRequestedEventArgs> {
public:
    FakeWebResourceRequestedEventArgs(std::shared_ptr<RuntimeCore> core,
                                      ComPtr<FakeWebResourceRequest> request, int context,
                                      std::shared_ptr<ResourceRequestRecord> record);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE
    get_Request(ICoreWebView2WebResourceRequest** request) noexcept override;
    HRESULT STDMETHODCALLTYPE
    get_Response(ICoreWebView2WebResourceResponse** response) noexcept override;
    HRESULT STDMETHODCALLTYPE
    put_Response(ICoreWebView2WebResourceResponse* response) noexcept override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) noexcept override;
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) noexcept override;

private:
    ComPtr<FakeWebResourceRequest> request_;
    ComPtr<ICoreWebView2WebResourceResponse> response_;
    int context_;
    std::shared_ptr<ResourceRequestRecord> record_;
};

class FakeWebMessageReceivedEventArgs final : public ICoreWebView2WebMessageReceivedEventArgs,
                                              public FakeObject<FakeWebMessageReceivedEventArgs> {
public:
    FakeWebMessageReceivedEventArgs(std::shared_ptr<RuntimeCore> core, std::wstring source,
                                    std::wstring json, std::optional<std::wstring> as_string);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) noexcept override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) noexcept override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) noexcept override;

private:
    std::wstring source_;
    std::wstring json_;
    std::optional<std::wstring> as_string_;
};

// The arguments object of events whose arguments carry nothing (close, title changed, state).
class FakeEmptyArgs final : public IUnknown, public FakeObject<FakeEmptyArgs> {
public:
    explicit FakeEmptyArgs(std::shared_ptr<RuntimeCore> core);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
};

class FakePermissionRequestedEventArgs final : public ICoreWebView2PermissionRequestedEventArgs,
                                               public FakeObject<FakePermissionRequestedEventArgs> {
public:
    FakePermissionRequestedEventArgs(std::shared_ptr<RuntimeCore> core, std::wstring uri,
                                     std::shared_ptr<PermissionRecord> record);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override;
    HRESULT STDMETHODCALLTYPE
    get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) noexcept override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) noexcept override;
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) noexcept override;
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) noexcept override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) noexcept override;

private:
    std::wstring uri_;
    std::shared_ptr<PermissionRecord> record_;
};

class FakeNavigationStartingEventArgs final : public ICoreWebView2NavigationStartingEventArgs,
                                              public FakeObject<FakeNavigationStartingEventArgs> {
public:
    FakeNavigationStartingEventArgs(std::shared_ptr<RuntimeCore> core,
                                    std::shared_ptr<NavigationRecord> record, UINT64 id);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) noexcept override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) noexcept override;
    HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) noexcept override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) noexcept override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) noexcept override;

private:
    std::shared_ptr<NavigationRecord> record_;
    UINT64 id_;
};

class FakeNewWindowRequestedEventArgs final : public ICoreWebView2NewWindowRequestedEventArgs,
                                              public FakeObject<FakeNewWindowRequestedEventArgs> {
public:
    FakeNewWindowRequestedEventArgs(std::shared_ptr<RuntimeCore> core,
                                    std::shared_ptr<NewWindowRecord> record);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override;
    FAKE_NOT_IMPLEMENTED(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, ICoreWebView2*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) noexcept override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) noexcept override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) noexcept override;
    FAKE_NOT_IMPLEMENTED(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral,
                         ICoreWebView2Deferral**)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures,
                         ICoreWebView2WindowFeatures**)

private:
    std::shared_ptr<NewWindowRecord> record_;
};

class FakeContentLoadingEventArgs final : public ICoreWebView2ContentLoadingEventArgs,
                                          public FakeObject<FakeContentLoadingEventArgs> {
public:
    FakeContentLoadingEventArgs(std::shared_ptr<RuntimeCore> core, UINT64 id);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) noexcept override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) noexcept override;

private:
    UINT64 id_;
};

class FakeNavigationCompletedEventArgs final : public ICoreWebView2NavigationCompletedEventArgs,
                                               public FakeObject<FakeNavigationCompletedEventArgs> {
public:
    FakeNavigationCompletedEventArgs(std::shared_ptr<RuntimeCore> core, bool success, UINT64 id);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) noexcept override;
    HRESULT STDMETHODCALLTYPE
    get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) noexcept override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) noexcept override;

private:
    bool success_;
    UINT64 id_;
};

class FakeDownloadOperation final : public ICoreWebView2DownloadOperation,
                                    public FakeObject<FakeDownloadOperation> {
public:
    FakeDownloadOperation(std::shared_ptr<RuntimeCore> core,
                          std::shared_ptr<DownloadRecord> record);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, add_BytesReceivedChanged,
                         ICoreWebView2BytesReceivedChangedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, remove_BytesReceivedChanged,
                         EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, add_EstimatedEndTimeChanged,
                         ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, remove_EstimatedEndTimeChanged,
                         EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) noexcept override;
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) noexcept override;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override;
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, get_ContentDisposition, LPWSTR*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, get_MimeType, LPWSTR*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, get_TotalBytesToReceive, INT64*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, get_BytesReceived, INT64*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, get_EstimatedEndTime, LPWSTR*)
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) noexcept override;
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) noexcept override;
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, get_InterruptReason,
                         COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, Cancel)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, Pause)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, Resume)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadOperation, get_CanResume, BOOL*)

    // Moves to `state` and calls the StateChanged handlers.
    void change_state(int state);
    void release_handlers();

private:
    std::shared_ptr<DownloadRecord> record_;
    int state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    std::map<__int64, ComPtr<ICoreWebView2StateChangedEventHandler>> handlers_;
    __int64 next_token_ = 1;
};

class FakeDownloadStartingEventArgs final : public ICoreWebView2DownloadStartingEventArgs,
                                            public FakeObject<FakeDownloadStartingEventArgs> {
public:
    FakeDownloadStartingEventArgs(std::shared_ptr<RuntimeCore> core,
                                  ComPtr<FakeDownloadOperation> operation,
                                  std::shared_ptr<DownloadRecord> record);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    FAKE_REFCOUNT
    HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation** operation) noexcept override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) noexcept override;
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) noexcept override;
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) noexcept override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) noexcept override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) noexcept override;
    FAKE_NOT_IMPLEMENTED(ICoreWebView2DownloadStartingEventArgs, GetDeferral,
                         ICoreWebView2Deferral**)

private:
    ComPtr<FakeDownloadOperation> operation_;
    std::shared_ptr<DownloadRecord> record_;
};

} // namespace webview2_fake
