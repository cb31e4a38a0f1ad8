#include "platform/win32/custom_protocols.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shlwapi.h>

#include <limits>

#include "text_rules.hpp"
#include "vartel_log/log.hpp"
#include "webview2_abi/callback.hpp"

namespace velm::webview2::win32 {

namespace {

constexpr const char* k_target = "velm::webview2::custom_protocols";
constexpr ULONG k_body_chunk = 1024;

// What a responder owns until it has answered.
struct ResponderState {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    DWORD thread_id = 0;
    HWND container = nullptr;
    std::shared_ptr<PostedTasks> tasks;
};

// The COM objects of a responder belong to the web view's thread; one released elsewhere
// (a handler dropped its responder on a worker thread) is sent there to be released.
struct ResponderStateDeleter {
    void operator()(ResponderState* state) const noexcept {
        if (state == nullptr) {
            return;
        }
        if (GetCurrentThreadId() != state->thread_id) {
            const std::shared_ptr<PostedTasks> tasks = state->tasks;
            const HWND container = state->container;
            std::unique_ptr<ResponderState> owned(state);
            tasks->post(container, [owned = std::move(owned)]() mutable { owned.reset(); });
            return;
        }
        delete state;
    }
};
using ResponderStatePtr = std::unique_ptr<ResponderState, ResponderStateDeleter>;

struct HandlerState {
    std::string webview_id;
    ProtocolMap protocols;
    ComPtr<ICoreWebView2Environment> environment;
    std::string scheme;
    DWORD thread_id = 0;
    HWND container = nullptr;
    std::shared_ptr<PostedTasks> tasks;
};

ComPtr<ICoreWebView2WebResourceResponse> bad_request(ICoreWebView2Environment* environment,
                                                     const std::string& text) {
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const std::wstring headers = to_wide(text);
    environment->CreateWebResourceResponse(nullptr, 400, L"Bad Request", headers.c_str(),
                                           response.GetAddressOf());
    return response;
}

// [window-thread] Builds the response, sets it and completes the deferral.
void send_protocol_response(ResponderState& state, const ProtocolResponse& response) {
    const std::wstring reason = to_wide(reason_phrase(response.status));
    const std::wstring headers = to_wide(header_text(response.headers));
    ComPtr<IStream> content;
    HRESULT code = S_OK;
    if (response.body.size() > std::numeric_limits<UINT>::max()) {
        code = E_INVALIDARG;
    } else if (!response.body.empty()) {
        // The stream keeps its own copy of the bytes.
        content.Attach(
            SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
        if (!content) {
            code = E_OUTOFMEMORY;
        }
    }
    ComPtr<ICoreWebView2WebResourceResponse> made;
    if (SUCCEEDED(code)) {
        code = state.environment->CreateWebResourceResponse(
            content.Get(), response.status, reason.c_str(), headers.c_str(), made.GetAddressOf());
    }
    if (FAILED(code)) {
        made = bad_request(state.environment.Get(), webview2_error(code).display());
    }
    if (made) {
        state.args->put_Response(made.Get());
    }
    if (state.deferral) {
        state.deferral->Complete();
    }
}

// Calling the responder: at once on the web view's thread, else through the container's
// message queue.
void respond_on_window_thread(ResponderStatePtr state, ProtocolResponse response) {
    if (GetCurrentThreadId() == state->thread_id) {
        send_protocol_response(*state, response);
        return;
    }
    const std::shared_ptr<PostedTasks> tasks = state->tasks;
    const HWND container = state->container;
    const bool posted = tasks->post(
        container, [state = std::move(state), response = std::move(response)]() mutable {
            send_protocol_response(*state, response);
            state.reset();
        });
    if (!posted) {
        VARTEL_LOG_WARN(k_target, "a protocol response could not be posted to the web view");
    }
}

// Reads the request body in chunks of at most 1024 bytes until a read returns nothing.
Status read_body(IStream* stream, std::vector<std::uint8_t>& body) {
    std::uint8_t chunk[k_body_chunk];
    for (;;) {
        ULONG read = 0;
        const HRESULT code = stream->Read(chunk, k_body_chunk, &read);
        if (FAILED(code)) {
            return std::unexpected(webview2_error(code));
        }
        if (read == 0) {
            return {};
        }
        body.insert(body.end(), chunk, chunk + read);
    }
}

Status read_headers(ICoreWebView2WebResourceRequest* request, std::vector<Header>& headers) {
    ComPtr<ICoreWebView2HttpRequestHeaders> collection;
    if (auto got = check(request->get_Headers(collection.GetAddressOf())); !got) {
        return got;
    }
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (auto got = check(collection->GetIterator(iterator.GetAddressOf())); !got) {
        return got;
    }
    for (;;) {
        BOOL has_current = FALSE;
        if (auto got = check(iterator->get_HasCurrentHeader(&has_current)); !got) {
            return got;
        }
        if (has_current == FALSE) {
            return {};
        }
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        const HRESULT code = iterator->GetCurrentHeader(&name, &value);
        std::string name_text = take_string(name);
        std::string value_text = take_string(value);
        if (auto got = check(code); !got) {
            return got;
        }
        headers.emplace_back(std::move(name_text), std::move(value_text));
        BOOL has_next = FALSE;
        if (auto got = check(iterator->MoveNext(&has_next)); !got) {
            return got;
        }
    }
}

Result<ProtocolRequest> convert_request(ICoreWebView2WebResourceRequest* request,
                                        const std::string& uri, const std::string& prefix,
                                        const std::string& name) {
    ProtocolRequest out;
    LPWSTR method = nullptr;
    const HRESULT code = request->get_Method(&method);
    out.method = take_string(method);
    if (FAILED(code)) {
        return std::unexpected(webview2_error(code));
    }
    if (auto got = read_headers(request, out.headers); !got) {
        return std::unexpected(std::move(got.error()));
    }
    ComPtr<IStream> content;
    if (SUCCEEDED(request->get_Content(content.GetAddressOf())) && content) {
        if (auto got = read_body(content.Get(), out.body); !got) {
            return std::unexpected(std::move(got.error()));
        }
    }
    out.uri = replace_all(uri, prefix, name + "://");
    if (auto problem = request_problem(out)) {
        return std::unexpected(ShellError::http(std::move(*problem)));
    }
    return out;
}

HRESULT on_web_resource_requested(HandlerState& state,
                                  ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (HRESULT code = args->get_Request(request.GetAddressOf()); FAILED(code)) {
        return code;
    }
    LPWSTR raw_uri = nullptr;
    const HRESULT uri_code = request->get_Uri(&raw_uri);
    const std::string uri = take_string(raw_uri);
    if (FAILED(uri_code)) {
        return uri_code;
    }
    const std::string* name = match_protocol(state.protocols, uri, state.scheme);
    if (name == nullptr) {
        return S_OK; // not ours: WebView2 handles it
    }
    Result<ProtocolRequest> converted =
        convert_request(request.Get(), uri, protocol_prefix(state.scheme, *name), *name);
    if (!converted) {
        if (auto response = bad_request(state.environment.Get(), converted.error().display())) {
            args->put_Response(response.Get());
        }
        return S_OK;
    }
    ResponderStatePtr responder(new ResponderState{state.environment, args, nullptr,
                                                   state.thread_id, state.container, state.tasks});
    args->GetDeferral(responder->deferral.GetAddressOf());
    Responder respond([responder = std::move(responder)](ProtocolResponse response) mutable {
        respond_on_window_thread(std::move(responder), std::move(response));
    });
    try {
        state.protocols.at (*name)(state.webview_id, std::move(*converted), std::move(respond));
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(k_target, "protocol handler for {} failed: {}", *name, error.what());
    }
    return S_OK;
}

} // namespace

Status register_custom_protocols(ICoreWebView2* webview, ICoreWebView2Environment* environment,
                                 HWND container, const std::string& webview_id,
                                 const std::string& scheme, ProtocolMap protocols,
                                 const std::shared_ptr<PostedTasks>& tasks) {
    const ComPtr<ICoreWebView2_22> webview22 =
        query<ICoreWebView2_22>(webview, IID_ICoreWebView2_22);
    for (const auto& entry : protocols) {
        const std::wstring filter = to_wide(protocol_prefix(scheme, entry.first) + "*");
        const HRESULT code = webview22
                                 ? webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                       filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                                 : webview->AddWebResourceRequestedFilter(
                                       filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (auto added = check(code); !added) {
            return added;
        }
    }
    auto state = std::make_shared<HandlerState>(
        HandlerState{webview_id, std::move(protocols), environment, scheme, GetCurrentThreadId(),
                     container, tasks});
    auto handler = webview2_abi::make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            return on_web_resource_requested(*state, args);
        });
    if (!handler) {
        return std::unexpected(webview2_error(E_OUTOFMEMORY));
    }
    EventRegistrationToken token{};
    if (auto added = check(webview->add_WebResourceRequested(handler.Get(), &token)); !added) {
        return added;
    }
    SetWindowSubclass(container, &exec_msg_subclass_proc, k_exec_subclass_id,
                      reinterpret_cast<DWORD_PTR>(tasks.get()));
    return {};
}

} // namespace velm::webview2::win32
