/*
 * Turns matching web resource requests into calls to protocol handlers and carries the answers
 * back to WebView2. Registration adds a filter per protocol and one event handler; a matched
 * request that converts gets a deferral and a slot, which the open-request map also tracks. The
 * responder holds that slot but no COM pointer, so a call from another thread can post the answer
 * to the container's queue. Whichever comes first, an answer or `close`, moves the state out of
 * the slot, and later answers find it null.
 */
#include "platform/win32/custom_protocols.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shlwapi.h>

#include <limits>
#include <mutex>
#include <vector>

#include "text_rules.hpp"
#include "vartel_log/log.hpp"
#include "webview2_abi/callback.hpp"

namespace velm::webview2::win32 {

namespace {

constexpr const char* k_target = "velm::webview2::custom_protocols";
constexpr ULONG k_body_chunk = 1024;

// What a responder owns until it has answered. Its COM objects belong to the web view's
// thread and are released only there: when the answer is sent, or when the view goes.
struct ResponderState {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    // Stays null when GetDeferral fails, so it is tested before Complete.
    ComPtr<ICoreWebView2Deferral> deferral;
};

} // namespace

// The state of one open request. Responders, and tasks posted for them, hold only the slot,
// which any thread may release.
struct ResponderSlot {
    std::mutex mutex;
    std::unique_ptr<ResponderState> state; // null once answered or torn down
};

namespace {

// Shared by all events of one web view and kept alive by the event callback. `thread_id` is the
// thread that registered the protocols, and answers must be sent there.
struct HandlerState {
    std::string webview_id;
    ProtocolMap protocols;
    ComPtr<ICoreWebView2Environment> environment;
    std::string scheme;
    DWORD thread_id = 0;
    HWND container = nullptr;
    std::shared_ptr<PostedTasks> tasks;
    std::shared_ptr<OpenResponses> open;
};

// What calling a responder needs to find its way back.
struct ResponderRoute {
    // These shared pointers keep the slot, the map and the task queue valid for a responder that
    // outlives the view. None of them is a COM pointer, so a copy of the route can be destroyed on
    // another thread.
    std::shared_ptr<ResponderSlot> slot;
    std::shared_ptr<OpenResponses> open;
    std::shared_ptr<PostedTasks> tasks;
    DWORD thread_id = 0;
    HWND container = nullptr;
};

// Builds a 400 response without a body. The result is null when WebView2 cannot create it, so
// callers test it before put_Response.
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
    // SHCreateMemStream takes a 32-bit length. Without this check the cast would cut a larger body
    // short: 4294967297 bytes would become 1.
    if (response.body.size() > std::numeric_limits<UINT>::max()) {
        code = E_INVALIDARG;
    } else if (!response.body.empty()) {
        // The stream keeps its own copy of the bytes.
        content = webview2_abi::adopt(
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
    // Any failure so far, whether an oversized body, no memory or a refused response, still gives
    // the page an answer in the form of a 400.
    if (FAILED(code)) {
        made = bad_request(state.environment.Get(), webview2_error(code).display());
    }
    if (made) {
        state.args->put_Response(made.Get());
    }
    // Completing comes last, because WebView2 goes on with the response that is set at that
    // moment.
    if (state.deferral) {
        state.deferral->Complete();
    }
}

// [window-thread] Sends the answer of `slot` unless the request was answered or torn down.
void answer(ResponderSlot& slot, OpenResponses& open, const ProtocolResponse& response) {
    // Owns the COM objects after the move, so they are released when this function returns, on the
    // window's thread.
    std::unique_ptr<ResponderState> state;
    {
        // Moving the state out under the lock lets one caller win; a second answer, or one after
        // `close`, finds null and sends nothing. The lock ends before the COM calls and before
        // `remove` takes the map's lock. `close` locks the map first and then the slot, so holding
        // the slot here while waiting for the map could deadlock.
        std::lock_guard lock(slot.mutex);
        state = std::move(slot.state);
    }
    if (state) {
        send_protocol_response(*state, response);
    }
    open.remove(&slot);
}

// Calling the responder: at once on the web view's thread, else through the container's
// message queue.
void respond_on_window_thread(const ResponderRoute& route, ProtocolResponse response) {
    if (GetCurrentThreadId() == route.thread_id) {
        answer(*route.slot, *route.open, response);
        return;
    }
    // The task owns the response and shares the slot and the map, so the responder may be gone by
    // the time it runs. If posting fails the request stays in `open`, where `close` can still
    // release it.
    const bool posted = route.tasks->post(
        route.container, [slot = route.slot, open = route.open, response = std::move(response)] {
            answer(*slot, *open, response);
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
        // A short read does not end the body, only an empty one does. A 2500-byte body can arrive
        // as 1024, 1024 and 452 bytes, followed by a read of 0.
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
    // The test for a current header comes first, so an empty collection returns at once with no
    // headers. After MoveNext passes the last header, the same test ends the loop.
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
        // Both strings are taken before `code` is checked, so whatever the call allocated is freed
        // on the error path too. They start as null, which take_string turns into "".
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

// Copies method, headers and body out of the COM request, so the handler gets plain data that does
// not depend on the event. Each error returned here ends as a 400 in the caller.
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
    // A missing body is normal: when get_Content fails or gives no stream, the body stays empty. A
    // stream that fails while being read is an error.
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

// Runs inside the WebView2 event. It either leaves the request alone, answers 400 at once, or
// opens a slot and hands a responder to the protocol's handler.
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
    auto slot = std::make_shared<ResponderSlot>();
    slot->state =
        std::make_unique<ResponderState>(ResponderState{state.environment, args, nullptr});
    // The deferral lets this event return while the request still waits, so the handler may answer
    // much later.
    args->GetDeferral(slot->state->deferral.GetAddressOf());
    // Must come before the handler runs. A handler may answer at once, on this thread, and
    // `remove` would then find nothing; adding the slot afterwards would leave an answered request
    // in the map.
    state.open->add(slot);
    Responder respond(
        [route = ResponderRoute{slot, state.open, state.tasks, state.thread_id, state.container}](
            ProtocolResponse response) { respond_on_window_thread(route, std::move(response)); });
    try {
        ProtocolHandler& handler = state.protocols.at(*name);
        handler(state.webview_id, std::move(*converted), std::move(respond));
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(k_target, "protocol handler for {} failed: {}", *name, error.what());
    }
    return S_OK;
}

} // namespace

// Call this on the web view's thread: the current thread id is stored as the one to answer on.
Status register_custom_protocols(ICoreWebView2* webview, ICoreWebView2Environment* environment,
                                 HWND container, const std::string& webview_id,
                                 const std::string& scheme, ProtocolMap protocols,
                                 const std::shared_ptr<PostedTasks>& tasks,
                                 const std::shared_ptr<OpenResponses>& open) {
    // Null on a runtime without this interface. The loop then falls back to the older filter call,
    // which takes no request source kinds.
    const ComPtr<ICoreWebView2_22> webview22 =
        query<ICoreWebView2_22>(webview, IID_ICoreWebView2_22);
    // Filters are added before `protocols` is moved into the handler state, as the loop needs its
    // keys. The first failure ends the registration.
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
                     container, tasks, open});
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
    // The subclass receives a raw pointer and no share of ownership, so the queue must stay alive
    // for as long as the subclass may use it.
    SetWindowSubclass(container, &exec_msg_subclass_proc, k_exec_subclass_id,
                      reinterpret_cast<DWORD_PTR>(tasks.get()));
    return {};
}

void OpenResponses::add(std::shared_ptr<ResponderSlot> slot) {
    std::lock_guard lock(mutex_);
    // std::move is only a cast here, so the key is read from `slot` before the map takes over the
    // pointer.
    slots_.emplace(slot.get(), std::move(slot));
}

void OpenResponses::remove(ResponderSlot* slot) noexcept {
    // Declared before the lock, so it is destroyed after the unlock; if this was the last
    // reference, the slot is freed outside the map's mutex.
    std::shared_ptr<ResponderSlot> removed;
    std::lock_guard lock(mutex_);
    if (const auto found = slots_.find(slot); found != slots_.end()) {
        removed = std::move(found->second);
        slots_.erase(found);
    }
}

void OpenResponses::close() noexcept {
    std::vector<std::unique_ptr<ResponderState>> released;
    {
        std::lock_guard lock(mutex_);
        // Empties each slot rather than just dropping it, since responders and posted tasks may
        // still share it. They later find a null state and touch no COM object.
        for (auto& [raw, slot] : slots_) {
            std::lock_guard slot_lock(slot->mutex);
            if (slot->state) {
                released.push_back(std::move(slot->state));
            }
        }
        slots_.clear();
    }
    // `released` goes here, on the window's thread and outside the locks.
}

std::size_t OpenResponses::open_count() noexcept {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

} // namespace velm::webview2::win32
