/*
 * Implements the COM objects that event handlers receive from the fake view: resource requests and
 * responses, headers, deferrals, downloads and the arguments of the other events. Nearly all
 * methods pass `RuntimeCore::enter` first and return its error when blocked, before they look at
 * their pointers. What a handler decides is written to a record shared with whoever raised the
 * event, so the outcome outlives the argument object. For a resource request, `put_Response`
 * captures the response into the record, `GetDeferral` marks it as waiting, and completing the
 * deferral reports it as answered through `notify_answered`.
 */
#include "resources.hpp"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace webview2_fake {

namespace {

// Compares header names without regard to case, one character at a time. The size check comes
// first because `std::equal` is given no end for `b` and would otherwise read past it.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// Strips spaces and tabs only, and leaves those inside the text alone. Text made of nothing else
// gives an empty string, because the second loop stops at `begin`.
std::wstring trim(std::wstring_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == L' ' || text[begin] == L'\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == L' ' || text[end - 1] == L'\t')) {
        --end;
    }
    return std::wstring(text.substr(begin, end - begin));
}

// Returns the first header of that name, so with duplicates the later ones are reachable only
// through an iterator. When there is none, `*value` is set to null and the result is a failure
// code, not an empty string.
HRESULT find_header(const HeaderList& headers, LPCWSTR name, LPWSTR* value) {
    if (name == nullptr || value == nullptr) {
        return E_POINTER;
    }
    for (const auto& [key, text] : headers) {
        if (same_name(key, name)) {
            return out_string(value, text);
        }
    }
    *value = nullptr;
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Collects copies of the matching headers in their original order. A null name matches nothing and
// gives an empty list, which is why `Contains` and `GetHeaders` need no null check of their own
// for the name.
HeaderList headers_named(const HeaderList& headers, LPCWSTR name) {
    HeaderList out;
    for (const auto& header : headers) {
        if (name != nullptr && same_name(header.first, name)) {
            out.push_back(header);
        }
    }
    return out;
}

// The list comes by value, so the iterator walks a snapshot: a header set or removed afterwards
// does not disturb a walk in progress. `out_object` adds the caller's reference before the
// temporary pointer drops its own.
HRESULT make_iterator(const std::shared_ptr<RuntimeCore>& core, HeaderList headers,
                      ICoreWebView2HttpHeadersCollectionIterator** iterator) {
    return out_object(iterator, make_object<FakeHeadersIterator>(core, std::move(headers)));
}

} // namespace

// Reports a request as answered at most once, however often it is called for the same record.
void notify_answered(ResourceRequestRecord& record) {
    if (record.answered) {
        return;
    }
    // Set before the callback runs, so a callback that leads back here for the same record returns
    // at the check above.
    record.answered = true;
    if (record.on_answered) {
        record.on_answered(record);
    }
}

// Splits text into name and value pairs, accepting lines that end in CRLF or in LF alone.
// "Content-Type: text/html\r\nX-Time: 10:30" gives ("Content-Type", "text/html") and ("X-Time",
// "10:30"). Duplicates are kept in the order they appear.
HeaderList parse_header_text(std::wstring_view text) {
    HeaderList out;
    while (!text.empty()) {
        std::size_t end = text.find(L'\n');
        // On the last line `end` is npos, and `substr` then takes all that is left; the next
        // statement empties `text`, which ends the loop.
        std::wstring_view line = text.substr(0, end);
        text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == L'\r') {
            line.remove_suffix(1);
        }
        // Only the first colon separates, so a value may contain colons of its own. A line that
        // starts with a colon has no name and is skipped.
        const std::size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos || colon == 0) {
            continue; // not a header line: WebView2 ignores it
        }
        out.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return out;
}

// --- CountingStream ---------------------------------------------------------------------------

CountingStream::CountingStream(std::shared_ptr<RuntimeCore> core, std::vector<std::uint8_t> bytes,
                               std::shared_ptr<ResourceRequestRecord> record)
    : FakeObject(std::move(core), {"IStream"})
    , bytes_(std::move(bytes))
    , record_(std::move(record)) {}

// IStream derives from ISequentialStream, so both are answered by this object; the casts make sure
// that the untyped pointer in the table is the one for that interface.
HRESULT CountingStream::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(
        riid, object, static_cast<IStream*>(this),
        {{&IID_IStream, "IStream", static_cast<IStream*>(this)},
         {&IID_ISequentialStream, "ISequentialStream", static_cast<ISequentialStream*>(this)}});
}

// Copies what is left, up to `size`, and notes the number in the record. With 10 bytes, position 8
// and size 4 it delivers 2 bytes and returns S_FALSE. At the end it delivers 0 with S_FALSE, and
// that read is recorded too, so a test sees the final empty read.
HRESULT CountingStream::Read(void* buffer, ULONG size, ULONG* read) noexcept {
    const Gate gate = core_->enter("IStream", "Read", args(arg(static_cast<unsigned>(size))));
    if (gate.blocked()) {
        return gate.hr;
    }
    // A null buffer is accepted when nothing is asked for; the copy below is skipped in that case.
    if (buffer == nullptr && size != 0) {
        return STG_E_INVALIDPOINTER;
    }
    // The subtraction cannot wrap because `position_` never exceeds the size: this method advances
    // by at most what remains, and `Seek` clamps.
    const std::size_t count = std::min<std::size_t>(size, bytes_.size() - position_);
    if (count != 0) {
        std::memcpy(buffer, bytes_.data() + position_, count);
    }
    position_ += count;
    if (read != nullptr) {
        *read = static_cast<ULONG>(count);
    }
    // A stream can be made without a record; its reads are then logged but not collected.
    if (record_) {
        record_->body_reads.push_back(static_cast<ULONG>(count));
    }
    return count < size ? S_FALSE : S_OK;
}

// Works out the target from the chosen base and moves there. With 10 bytes, -4 from the end gives
// position 6. A target before the start or an unknown origin is refused and leaves the position as
// it was.
HRESULT CountingStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) noexcept {
    const Gate gate = core_->enter("IStream", "Seek");
    if (gate.blocked()) {
        return gate.hr;
    }
    long long base = 0;
    if (origin == STREAM_SEEK_CUR) {
        base = static_cast<long long>(position_);
    } else if (origin == STREAM_SEEK_END) {
        base = static_cast<long long>(bytes_.size());
    } else if (origin != STREAM_SEEK_SET) {
        return STG_E_INVALIDFUNCTION;
    }
    const long long target = base + move.QuadPart;
    if (target < 0) {
        return STG_E_INVALIDFUNCTION;
    }
    position_ = static_cast<std::size_t>(target);
    // A target past the end is pulled back to the end: 5 beyond a 10-byte stream gives 10, not 15.
    // `Read` relies on this.
    if (position_ > bytes_.size()) {
        position_ = bytes_.size();
    }
    // The caller may pass null when it does not want the new position; otherwise it gets the one
    // after clamping.
    if (position != nullptr) {
        position->QuadPart = position_;
    }
    return S_OK;
}

// Reports the type and the full size, whatever the current position. The rest stays zero, so the
// name is null and the caller has nothing to free, whichever flag it passed.
HRESULT CountingStream::Stat(STATSTG* stat, DWORD) noexcept {
    const Gate gate = core_->enter("IStream", "Stat");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (stat == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    *stat = {};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
}

// --- headers ----------------------------------------------------------------------------------

FakeHeadersIterator::FakeHeadersIterator(std::shared_ptr<RuntimeCore> core, HeaderList headers)
    : FakeObject(std::move(core), {"ICoreWebView2HttpHeadersCollectionIterator"})
    , headers_(std::move(headers)) {}

HRESULT FakeHeadersIterator::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2HttpHeadersCollectionIterator,
                          "ICoreWebView2HttpHeadersCollectionIterator", this}});
}

// Copies the current pair without moving on, so repeated calls give the same header. Both pointers
// are checked before either is written, and both strings belong to the caller.
HRESULT FakeHeadersIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2HttpHeadersCollectionIterator", "GetCurrentHeader");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (name == nullptr || value == nullptr) {
        return E_POINTER;
    }
    // True for an empty list from the start, and for other lists once `MoveNext` has gone past the
    // last header.
    if (index_ >= headers_.size()) {
        return static_cast<HRESULT>(0x8000000BL); // E_BOUNDS
    }
    if (const HRESULT hr = out_string(name, headers_[index_].first); FAILED(hr)) {
        return hr;
    }
    return out_string(value, headers_[index_].second);
}

HRESULT FakeHeadersIterator::get_HasCurrentHeader(BOOL* has_current) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2HttpHeadersCollectionIterator", "get_HasCurrentHeader");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (has_current == nullptr) {
        return E_POINTER;
    }
    *has_current = index_ < headers_.size();
    return S_OK;
}

// Steps forward and tells whether a header is there now. With two headers the first call moves to
// index 1 and gives TRUE, the second moves to 2 and gives FALSE.
HRESULT FakeHeadersIterator::MoveNext(BOOL* has_next) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpHeadersCollectionIterator", "MoveNext");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (has_next == nullptr) {
        return E_POINTER;
    }
    // The index stops at the list's size, so further calls past the end keep giving FALSE and the
    // bounds check in `GetCurrentHeader` keeps holding.
    if (index_ < headers_.size()) {
        ++index_;
    }
    *has_next = index_ < headers_.size();
    return S_OK;
}

FakeRequestHeaders::FakeRequestHeaders(std::shared_ptr<RuntimeCore> core, HeaderList list)
    : FakeObject(std::move(core), {"ICoreWebView2HttpRequestHeaders"})
    , headers(std::move(list)) {}

HRESULT FakeRequestHeaders::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(
        riid, object, this,
        {{&IID_ICoreWebView2HttpRequestHeaders, "ICoreWebView2HttpRequestHeaders", this}});
}

// The log entry is written even when the lookup fails, so a test can see which names a handler
// asked for in vain.
HRESULT FakeRequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpRequestHeaders", "GetHeader", arg(name));
    return gate.blocked() ? gate.hr : find_header(headers, name, value);
}

// A name that is not there gives a valid iterator with no current header and S_OK, unlike
// `GetHeader`, which fails.
HRESULT
FakeRequestHeaders::GetHeaders(LPCWSTR name,
                               ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpRequestHeaders", "GetHeaders", arg(name));
    return gate.blocked() ? gate.hr : make_iterator(core_, headers_named(headers, name), iterator);
}

// Compares names as the lookups do, without regard to case. A null name is answered with FALSE,
// not with an error.
HRESULT FakeRequestHeaders::Contains(LPCWSTR name, BOOL* contains) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpRequestHeaders", "Contains", arg(name));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (contains == nullptr) {
        return E_POINTER;
    }
    *contains = !headers_named(headers, name).empty();
    return S_OK;
}

// Replaces all headers of that name with a single one. From A=1, B=2, a=3, setting A to 9 leaves
// B=2, A=9: both old entries go, and the new one stands at the end with the caller's spelling.
HRESULT FakeRequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2HttpRequestHeaders", "SetHeader", args(arg(name), arg(value)));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (name == nullptr || value == nullptr) {
        return E_POINTER;
    }
    // Erasing first is what keeps the name unique; adding alone would leave the old value in
    // front, where `GetHeader` would still find it.
    std::erase_if(headers, [&](const auto& header) { return same_name(header.first, name); });
    headers.emplace_back(name, value);
    return S_OK;
}

// Removes all headers of that name. Removing one that is not there succeeds and changes nothing.
HRESULT FakeRequestHeaders::RemoveHeader(LPCWSTR name) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpRequestHeaders", "RemoveHeader", arg(name));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (name == nullptr) {
        return E_POINTER;
    }
    std::erase_if(headers, [&](const auto& header) { return same_name(header.first, name); });
    return S_OK;
}

HRESULT
FakeRequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpRequestHeaders", "GetIterator");
    if (gate.blocked()) {
        return gate.hr;
    }
    // An injected null object is reported as success with a null iterator, so a test can check
    // that the caller looks at the pointer and not only at the result code.
    if (gate.null_object()) {
        return out_object(iterator, ComPtr<FakeHeadersIterator>());
    }
    return make_iterator(core_, headers, iterator);
}

FakeResponseHeaders::FakeResponseHeaders(std::shared_ptr<RuntimeCore> core, HeaderList list)
    : FakeObject(std::move(core), {"ICoreWebView2HttpResponseHeaders"})
    , headers(std::move(list)) {}

HRESULT FakeResponseHeaders::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(
        riid, object, this,
        {{&IID_ICoreWebView2HttpResponseHeaders, "ICoreWebView2HttpResponseHeaders", this}});
}

// Adds without replacing, unlike `SetHeader` on a request, so a name such as Set-Cookie can occur
// several times. `GetHeader` then gives the first one and `GetHeaders` walks them all.
HRESULT FakeResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpResponseHeaders", "AppendHeader",
                                   args(arg(name), arg(value)));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (name == nullptr || value == nullptr) {
        return E_POINTER;
    }
    headers.emplace_back(name, value);
    return S_OK;
}

// Shares the matching rules of the request headers: case is ignored and a null name gives FALSE.
HRESULT FakeResponseHeaders::Contains(LPCWSTR name, BOOL* contains) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpResponseHeaders", "Contains", arg(name));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (contains == nullptr) {
        return E_POINTER;
    }
    *contains = !headers_named(headers, name).empty();
    return S_OK;
}

HRESULT FakeResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpResponseHeaders", "GetHeader", arg(name));
    return gate.blocked() ? gate.hr : find_header(headers, name, value);
}

// The iterator holds copies of the matches, so headers appended later do not appear in it.
HRESULT
FakeResponseHeaders::GetHeaders(LPCWSTR name,
                                ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpResponseHeaders", "GetHeaders", arg(name));
    return gate.blocked() ? gate.hr : make_iterator(core_, headers_named(headers, name), iterator);
}

// Walks a copy of the whole list in the order the headers were parsed or appended, duplicates
// included.
HRESULT
FakeResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) noexcept {
    const Gate gate = core_->enter("ICoreWebView2HttpResponseHeaders", "GetIterator");
    return gate.blocked() ? gate.hr : make_iterator(core_, headers, iterator);
}

// --- request and response ---------------------------------------------------------------------

FakeWebResourceRequest::FakeWebResourceRequest(std::shared_ptr<RuntimeCore> core, std::wstring uri_,
                                               std::wstring method_, ComPtr<IStream> content_,
                                               HeaderList headers_)
    : FakeObject(core, {"ICoreWebView2WebResourceRequest"})
    , uri(std::move(uri_))
    , method(std::move(method_))
    , content(std::move(content_))
    , headers(make_object<FakeRequestHeaders>(core, std::move(headers_))) {}

HRESULT FakeWebResourceRequest::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(
        riid, object, this,
        {{&IID_ICoreWebView2WebResourceRequest, "ICoreWebView2WebResourceRequest", this}});
}

// The caller gets its own copy to free, so a later `put_Uri` does not change a string already
// handed out.
HRESULT FakeWebResourceRequest::get_Uri(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequest", "get_Uri");
    return gate.blocked() ? gate.hr : out_string(value, uri);
}
HRESULT FakeWebResourceRequest::put_Uri(LPCWSTR value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequest", "put_Uri", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // A null pointer is stored as an empty string, since a `std::wstring` cannot be built from
    // null; the log still shows null.
    uri = value != nullptr ? value : L"";
    return S_OK;
}
HRESULT FakeWebResourceRequest::get_Method(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequest", "get_Method");
    return gate.blocked() ? gate.hr : out_string(value, method);
}
HRESULT FakeWebResourceRequest::put_Method(LPCWSTR value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequest", "put_Method", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    method = value != nullptr ? value : L"";
    return S_OK;
}
// A request without a body succeeds with a null stream, and an injected null object looks the same
// to the caller. When there is a stream, callers share that one object and so its read position as
// well.
HRESULT FakeWebResourceRequest::get_Content(IStream** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequest", "get_Content");
    if (gate.blocked()) {
        return gate.hr;
    }
    return out_object(value, gate.null_object() ? ComPtr<IStream>() : content);
}
HRESULT FakeWebResourceRequest::put_Content(IStream* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequest", "put_Content", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // Assigning the raw pointer takes a reference to the new stream and drops the one to the old;
    // null leaves the request without a body.
    content = value;
    return S_OK;
}
// Hands out the same headers object on repeated calls, so a change made through one pointer is
// seen through the others.
HRESULT FakeWebResourceRequest::get_Headers(ICoreWebView2HttpRequestHeaders** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequest", "get_Headers");
    if (gate.blocked()) {
        return gate.hr;
    }
    return out_object(value, gate.null_object() ? ComPtr<FakeRequestHeaders>() : headers);
}

FakeWebResourceResponse::FakeWebResourceResponse(std::shared_ptr<RuntimeCore> core,
                                                 ComPtr<IStream> content_, int status_,
                                                 std::wstring reason_, std::wstring header_text_)
    : FakeObject(core, {"ICoreWebView2WebResourceResponse"})
    , content(std::move(content_))
    , status(status_)
    , reason(std::move(reason_))
    , header_text(std::move(header_text_))
    , headers(make_object<FakeResponseHeaders>(core, parse_header_text(header_text))) {}

HRESULT FakeWebResourceResponse::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(
        riid, object, this,
        {{&IID_ICoreWebView2WebResourceResponse, "ICoreWebView2WebResourceResponse", this}});
}

// Gives the stream itself, not a copy, so reading from it moves the position for others who hold
// it. A response without content gives null and S_OK.
HRESULT FakeWebResourceResponse::get_Content(IStream** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceResponse", "get_Content");
    return gate.blocked() ? gate.hr : out_object(value, content);
}
HRESULT FakeWebResourceResponse::put_Content(IStream* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceResponse", "put_Content", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // Keeps a reference of its own, so the caller may release the stream after this call. Null
    // removes the content, and `capture` then reports `has_content` as false.
    content = value;
    return S_OK;
}
// The headers object was filled once, from the header text given at construction, and is the same
// one on repeated calls.
HRESULT FakeWebResourceResponse::get_Headers(ICoreWebView2HttpResponseHeaders** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceResponse", "get_Headers");
    return gate.blocked() ? gate.hr : out_object(value, headers);
}
HRESULT FakeWebResourceResponse::get_StatusCode(int* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceResponse", "get_StatusCode");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = status;
    return S_OK;
}
// Stores the number without a range check, so a test sees exactly what the code under test passed.
HRESULT FakeWebResourceResponse::put_StatusCode(int value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2WebResourceResponse", "put_StatusCode", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    status = value;
    return S_OK;
}
HRESULT FakeWebResourceResponse::get_ReasonPhrase(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceResponse", "get_ReasonPhrase");
    return gate.blocked() ? gate.hr : out_string(value, reason);
}
HRESULT FakeWebResourceResponse::put_ReasonPhrase(LPCWSTR value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2WebResourceResponse", "put_ReasonPhrase", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // Null becomes an empty phrase, as with the URI and method of a request.
    reason = value != nullptr ? value : L"";
    return S_OK;
}

// Takes a plain copy of the response so that a test can read it after the COM objects are gone.
// The whole body is read into memory, and the stream is rewound before and after. The header text
// is the one given at construction; the header list is not consulted. A response with an empty
// stream has `has_content` true and an empty body, which differs from one with no stream.
CapturedResponse FakeWebResourceResponse::capture() const {
    CapturedResponse out;
    out.status = status;
    out.reason = reason;
    out.header_text = header_text;
    out.has_content = content != nullptr;
    if (content) {
        // Read the caller's stream directly (not through our logging): it is not ours.
        LARGE_INTEGER start{};
        content->Seek(start, STREAM_SEEK_SET, nullptr);
        std::uint8_t chunk[4096];
        // A short read does not end the loop, since a stream may deliver less than asked before
        // its end. Only a failure or a read of 0 does: a 5000-byte body typically takes reads of
        // 4096, 904 and 0.
        for (;;) {
            // Reset for each round, so a read that fails without writing the count adds no bytes
            // left over from the round before.
            ULONG read = 0;
            const HRESULT hr = content->Read(chunk, sizeof chunk, &read);
            out.body.insert(out.body.end(), chunk, chunk + read);
            if (FAILED(hr) || read == 0) {
                break;
            }
        }
        // Leaves the stream at its start, so whoever reads it next gets the body from the first
        // byte.
        content->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    return out;
}

// --- deferral and event arguments -------------------------------------------------------------

FakeDeferral::FakeDeferral(std::shared_ptr<RuntimeCore> core, const char* owner,
                           std::function<void()> on_complete)
    : FakeObject(std::move(core), {"ICoreWebView2Deferral"})
    , owner_(owner)
    , on_complete_(std::move(on_complete)) {}

HRESULT FakeDeferral::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2Deferral, "ICoreWebView2Deferral", this}});
}

// Logs the name of the event that the deferral came from, then runs the callback given at
// construction. Nothing here stops a second call from running it again, so a doubled completion
// shows up in the record's count.
HRESULT FakeDeferral::Complete() noexcept {
    const Gate gate = core_->enter("ICoreWebView2Deferral", "Complete", owner_);
    if (gate.blocked()) {
        return gate.hr;
    }
    // Empty for deferrals that have nothing to report, such as those of permission requests.
    if (on_complete_) {
        on_complete_();
    }
    return S_OK;
}

FakeWebResourceRequestedEventArgs::FakeWebResourceRequestedEventArgs(
    std::shared_ptr<RuntimeCore> core, ComPtr<FakeWebResourceRequest> request, int context,
    std::shared_ptr<ResourceRequestRecord> record)
    : FakeObject(std::move(core), {"ICoreWebView2WebResourceRequestedEventArgs"})
    , request_(std::move(request))
    , context_(context)
    , record_(std::move(record)) {}

HRESULT FakeWebResourceRequestedEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2WebResourceRequestedEventArgs,
                          "ICoreWebView2WebResourceRequestedEventArgs", this}});
}

// Handlers asking for the request get the same object, so a header or URI changed by one handler
// is what a later one reads.
HRESULT
FakeWebResourceRequestedEventArgs::get_Request(ICoreWebView2WebResourceRequest** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequestedEventArgs", "get_Request");
    if (gate.blocked()) {
        return gate.hr;
    }
    return out_object(value, gate.null_object() ? ComPtr<FakeWebResourceRequest>() : request_);
}

// Gives the response set last, or null with S_OK as long as none was set.
HRESULT
FakeWebResourceRequestedEventArgs::get_Response(ICoreWebView2WebResourceResponse** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequestedEventArgs", "get_Response");
    return gate.blocked() ? gate.hr : out_object(value, response_);
}

HRESULT
FakeWebResourceRequestedEventArgs::put_Response(ICoreWebView2WebResourceResponse* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2WebResourceRequestedEventArgs", "put_Response", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // The reference is kept for `get_Response`; the record below gets a copy that does not depend
    // on it.
    response_ = value;
    // Counts all accepted calls, including one that passes null, so a test can notice a response
    // set twice.
    ++record_->responses_set;
    // Only our own responses can be read back; anything else is recorded as set.
    if (auto* ours = dynamic_cast<FakeWebResourceResponse*>(value); ours != nullptr) {
        // Captured now and not when the request is answered: changes made to the response after
        // this call do not reach the record.
        record_->response = ours->capture();
    } else {
        // Drops an earlier capture, so the record does not show a response that has since been
        // replaced. Null ends up here as well, because a cast of null gives null.
        record_->response.reset();
    }
    return S_OK;
}

// Marks the request as waiting. From here on `ResourceRequestRecord::open` is true until the
// deferral is completed, which raises the count and reports the answer.
HRESULT FakeWebResourceRequestedEventArgs::GetDeferral(ICoreWebView2Deferral** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebResourceRequestedEventArgs", "GetDeferral");
    if (gate.blocked()) {
        return gate.hr;
    }
    record_->deferral_taken = true;
    // The callback holds the record and not this object, because the deferral may be completed
    // long after the event arguments were released.
    auto record = record_;
    return out_object(value, make_object<FakeDeferral>(core_, "WebResourceRequested", [record] {
                          // Counted before the notification, so the callback already sees the
                          // request as no longer open. A second completion raises the count to 2,
                          // but `notify_answered` does not report again.
                          ++record->deferral_completions;
                          notify_answered(*record);
                      }));
}

// The context is kept as a plain number, as in the request's specification, and gets its SDK type
// only here.
HRESULT FakeWebResourceRequestedEventArgs::get_ResourceContext(
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2WebResourceRequestedEventArgs", "get_ResourceContext");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context_);
    return S_OK;
}

FakeWebMessageReceivedEventArgs::FakeWebMessageReceivedEventArgs(
    std::shared_ptr<RuntimeCore> core, std::wstring source, std::wstring json,
    std::optional<std::wstring> as_string)
    : FakeObject(std::move(core), {"ICoreWebView2WebMessageReceivedEventArgs"})
    , source_(std::move(source))
    , json_(std::move(json))
    , as_string_(std::move(as_string)) {}

HRESULT FakeWebMessageReceivedEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2WebMessageReceivedEventArgs,
                          "ICoreWebView2WebMessageReceivedEventArgs", this}});
}
HRESULT FakeWebMessageReceivedEventArgs::get_Source(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2WebMessageReceivedEventArgs", "get_Source");
    return gate.blocked() ? gate.hr : out_string(value, source_);
}
// Works for messages of any type, while `TryGetWebMessageAsString` answers only when a string form
// was supplied at construction.
HRESULT FakeWebMessageReceivedEventArgs::get_WebMessageAsJson(LPWSTR* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2WebMessageReceivedEventArgs", "get_WebMessageAsJson");
    return gate.blocked() ? gate.hr : out_string(value, json_);
}
HRESULT FakeWebMessageReceivedEventArgs::TryGetWebMessageAsString(LPWSTR* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2WebMessageReceivedEventArgs", "TryGetWebMessageAsString");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    // An absent string is an error, but an empty one is a real message and is returned as such.
    // The output is set to null so that the caller is not left with an old pointer.
    if (!as_string_) {
        *value = nullptr;
        return E_INVALIDARG; // what the runtime answers for a message that is not a string
    }
    return out_string(value, *as_string_);
}

FakeEmptyArgs::FakeEmptyArgs(std::shared_ptr<RuntimeCore> core)
    : FakeObject(std::move(core), {"IUnknown(args)"}) {}

// The table is empty, so only IUnknown is answered; asking for anything else gives E_NOINTERFACE.
HRESULT FakeEmptyArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this, {});
}

FakePermissionRequestedEventArgs::FakePermissionRequestedEventArgs(
    std::shared_ptr<RuntimeCore> core, std::wstring uri, std::shared_ptr<PermissionRecord> record)
    : FakeObject(std::move(core), {"ICoreWebView2PermissionRequestedEventArgs"})
    , uri_(std::move(uri))
    , record_(std::move(record)) {}

HRESULT FakePermissionRequestedEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2PermissionRequestedEventArgs,
                          "ICoreWebView2PermissionRequestedEventArgs", this}});
}
HRESULT FakePermissionRequestedEventArgs::get_Uri(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2PermissionRequestedEventArgs", "get_Uri");
    return gate.blocked() ? gate.hr : out_string(value, uri_);
}
// Read from the shared record, which the raiser of the event filled in beforehand.
HRESULT
FakePermissionRequestedEventArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2PermissionRequestedEventArgs", "get_PermissionKind");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = static_cast<COREWEBVIEW2_PERMISSION_KIND>(record_->kind);
    return S_OK;
}
// The answer is fixed: a permission request made by the fake counts as started by the user.
HRESULT FakePermissionRequestedEventArgs::get_IsUserInitiated(BOOL* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2PermissionRequestedEventArgs", "get_IsUserInitiated");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = TRUE;
    return S_OK;
}
// Gives the state from the record, so a handler sees what an earlier handler decided, or the
// initial value when none did.
HRESULT FakePermissionRequestedEventArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2PermissionRequestedEventArgs", "get_State");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = static_cast<COREWEBVIEW2_PERMISSION_STATE>(record_->state);
    return S_OK;
}
HRESULT FakePermissionRequestedEventArgs::put_State(COREWEBVIEW2_PERMISSION_STATE value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2PermissionRequestedEventArgs", "put_State",
                                   arg(static_cast<int>(value)));
    if (gate.blocked()) {
        return gate.hr;
    }
    // This is how the decision leaves the event: the raiser holds the same record and reads the
    // state from it.
    record_->state = value;
    return S_OK;
}
// The deferral has no callback, so completing it is logged but changes nothing in the record; the
// state set through `put_State` is all that counts.
HRESULT FakePermissionRequestedEventArgs::GetDeferral(ICoreWebView2Deferral** value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2PermissionRequestedEventArgs", "GetDeferral");
    if (gate.blocked()) {
        return gate.hr;
    }
    return out_object(value, make_object<FakeDeferral>(core_, "PermissionRequested", nullptr));
}

FakeNavigationStartingEventArgs::FakeNavigationStartingEventArgs(
    std::shared_ptr<RuntimeCore> core, std::shared_ptr<NavigationRecord> record, UINT64 id)
    : FakeObject(std::move(core), {"ICoreWebView2NavigationStartingEventArgs"})
    , record_(std::move(record))
    , id_(id) {}

HRESULT FakeNavigationStartingEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2NavigationStartingEventArgs,
                          "ICoreWebView2NavigationStartingEventArgs", this}});
}
// The URI comes from the record, which is shared with the raiser; the handler gets its own copy of
// the text.
HRESULT FakeNavigationStartingEventArgs::get_Uri(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NavigationStartingEventArgs", "get_Uri");
    return gate.blocked() ? gate.hr : out_string(value, record_->uri);
}
// Always FALSE, so code under test sees a navigation that the program or page started, in contrast
// to the new-window and permission events.
HRESULT FakeNavigationStartingEventArgs::get_IsUserInitiated(BOOL* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2NavigationStartingEventArgs", "get_IsUserInitiated");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = FALSE;
    return S_OK;
}
HRESULT FakeNavigationStartingEventArgs::get_IsRedirected(BOOL* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NavigationStartingEventArgs", "get_IsRedirected");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = FALSE;
    return S_OK;
}
// Makes a new, empty list on each call, so a header set through one result is not seen through the
// next.
HRESULT FakeNavigationStartingEventArgs::get_RequestHeaders(
    ICoreWebView2HttpRequestHeaders** value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2NavigationStartingEventArgs", "get_RequestHeaders");
    return gate.blocked() ? gate.hr
                          : out_object(value, make_object<FakeRequestHeaders>(core_, HeaderList{}));
}
// Shows the current decision, so a handler that runs later can tell that an earlier one cancelled.
HRESULT FakeNavigationStartingEventArgs::get_Cancel(BOOL* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NavigationStartingEventArgs", "get_Cancel");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = record_->cancelled;
    return S_OK;
}
HRESULT FakeNavigationStartingEventArgs::put_Cancel(BOOL value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2NavigationStartingEventArgs", "put_Cancel", flag(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // A BOOL is an int, so any nonzero value counts as true. A later call with FALSE takes the
    // cancellation back, and the last call wins.
    record_->cancelled = value != FALSE;
    return S_OK;
}
// The id is fixed at construction; the content-loading and completed events carry one too, so a
// handler can match the stages of one navigation when they were made with the same number.
HRESULT FakeNavigationStartingEventArgs::get_NavigationId(UINT64* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NavigationStartingEventArgs", "get_NavigationId");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = id_;
    return S_OK;
}

FakeNewWindowRequestedEventArgs::FakeNewWindowRequestedEventArgs(
    std::shared_ptr<RuntimeCore> core, std::shared_ptr<NewWindowRecord> record)
    : FakeObject(std::move(core), {"ICoreWebView2NewWindowRequestedEventArgs"})
    , record_(std::move(record)) {}

HRESULT FakeNewWindowRequestedEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2NewWindowRequestedEventArgs,
                          "ICoreWebView2NewWindowRequestedEventArgs", this}});
}
HRESULT FakeNewWindowRequestedEventArgs::get_Uri(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NewWindowRequestedEventArgs", "get_Uri");
    return gate.blocked() ? gate.hr : out_string(value, record_->uri);
}
// Records that the handler took care of the new window. As with `put_Cancel`, any nonzero value is
// true and the last call wins.
HRESULT FakeNewWindowRequestedEventArgs::put_Handled(BOOL value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2NewWindowRequestedEventArgs", "put_Handled", flag(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    record_->handled = value != FALSE;
    return S_OK;
}
HRESULT FakeNewWindowRequestedEventArgs::get_Handled(BOOL* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NewWindowRequestedEventArgs", "get_Handled");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = record_->handled;
    return S_OK;
}
// Always TRUE, so code that treats pop-ups without a user action differently takes its
// user-initiated path.
HRESULT FakeNewWindowRequestedEventArgs::get_IsUserInitiated(BOOL* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2NewWindowRequestedEventArgs", "get_IsUserInitiated");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = TRUE;
    return S_OK;
}

FakeContentLoadingEventArgs::FakeContentLoadingEventArgs(std::shared_ptr<RuntimeCore> core,
                                                         UINT64 id)
    : FakeObject(std::move(core), {"ICoreWebView2ContentLoadingEventArgs"})
    , id_(id) {}
HRESULT FakeContentLoadingEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2ContentLoadingEventArgs,
                          "ICoreWebView2ContentLoadingEventArgs", this}});
}
// Always FALSE, also for a navigation that goes on to fail, so this event cannot be used to detect
// failure; `get_IsSuccess` of the completed event can.
HRESULT FakeContentLoadingEventArgs::get_IsErrorPage(BOOL* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2ContentLoadingEventArgs", "get_IsErrorPage");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = FALSE;
    return S_OK;
}
HRESULT FakeContentLoadingEventArgs::get_NavigationId(UINT64* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2ContentLoadingEventArgs", "get_NavigationId");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = id_;
    return S_OK;
}

FakeNavigationCompletedEventArgs::FakeNavigationCompletedEventArgs(
    std::shared_ptr<RuntimeCore> core, bool success, UINT64 id)
    : FakeObject(std::move(core), {"ICoreWebView2NavigationCompletedEventArgs"})
    , success_(success)
    , id_(id) {}
HRESULT FakeNavigationCompletedEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2NavigationCompletedEventArgs,
                          "ICoreWebView2NavigationCompletedEventArgs", this}});
}
// Converts the flag given at construction, which does not change while the handlers run.
HRESULT FakeNavigationCompletedEventArgs::get_IsSuccess(BOOL* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NavigationCompletedEventArgs", "get_IsSuccess");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = success_;
    return S_OK;
}
// Gives the same status for success and failure alike, so code must decide by `get_IsSuccess` and
// look here only for the reason.
HRESULT FakeNavigationCompletedEventArgs::get_WebErrorStatus(
    COREWEBVIEW2_WEB_ERROR_STATUS* value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2NavigationCompletedEventArgs", "get_WebErrorStatus");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    return S_OK;
}
HRESULT FakeNavigationCompletedEventArgs::get_NavigationId(UINT64* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2NavigationCompletedEventArgs", "get_NavigationId");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = id_;
    return S_OK;
}

// --- downloads --------------------------------------------------------------------------------

FakeDownloadOperation::FakeDownloadOperation(std::shared_ptr<RuntimeCore> core,
                                             std::shared_ptr<DownloadRecord> record)
    : FakeObject(std::move(core), {"ICoreWebView2DownloadOperation"})
    , record_(std::move(record)) {}

HRESULT FakeDownloadOperation::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(
        riid, object, this,
        {{&IID_ICoreWebView2DownloadOperation, "ICoreWebView2DownloadOperation", this}});
}
// Registers a handler for `change_state`. Both pointers are checked first, so a refused call uses
// up no token and leaves the output untouched.
HRESULT FakeDownloadOperation::add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                EventRegistrationToken* token) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2DownloadOperation", "add_StateChanged", arg(handler));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (handler == nullptr || token == nullptr) {
        return E_POINTER;
    }
    // Tokens count upwards and are not given out again after a removal, so an old token cannot
    // remove a newer handler.
    token->value = next_token_++;
    handlers_.emplace(token->value, handler);
    return S_OK;
}
HRESULT FakeDownloadOperation::remove_StateChanged(EventRegistrationToken token) noexcept {
    const Gate gate = core_->enter("ICoreWebView2DownloadOperation", "remove_StateChanged");
    if (gate.blocked()) {
        return gate.hr;
    }
    // Erasing an unknown or already removed token does nothing, and the call still succeeds.
    handlers_.erase(token.value);
    return S_OK;
}
HRESULT FakeDownloadOperation::get_Uri(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2DownloadOperation", "get_Uri");
    return gate.blocked() ? gate.hr : out_string(value, record_->uri);
}
// Reads the record that `FakeDownloadStartingEventArgs` writes when both were made with the same
// one, so a path chosen in the starting event is what this returns afterwards.
HRESULT FakeDownloadOperation::get_ResultFilePath(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2DownloadOperation", "get_ResultFilePath");
    return gate.blocked() ? gate.hr : out_string(value, record_->result_file_path);
}
HRESULT FakeDownloadOperation::get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2DownloadOperation", "get_State");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = static_cast<COREWEBVIEW2_DOWNLOAD_STATE>(state_);
    return S_OK;
}
// Moves the download to a new state and tells the handlers. It is called by the fake itself and
// not through COM, so it passes no gate and leaves no log entry of its own.
void FakeDownloadOperation::change_state(int state) {
    // Set before the handlers run, because they learn the new state by calling `get_State`; the
    // event arguments carry nothing.
    state_ = state;
    // Iterates over a copy, since a handler may remove itself or add another, which would
    // invalidate an iterator into the map. A handler removed during the round can therefore still
    // be called once more, and one added is first called at the next change.
    auto handlers = handlers_;
    for (auto& [token, handler] : handlers) {
        // Each handler gets arguments of its own, released by us at the end of the round; a
        // handler that wants to keep them must take a reference.
        auto empty = make_object<FakeEmptyArgs>(core_);
        handler->Invoke(this, empty.Get());
    }
}
// Drops all registrations at once. After this a state change calls nobody until a handler is added
// again, and removing an old token is harmless.
void FakeDownloadOperation::release_handlers() {
    handlers_.clear();
}

FakeDownloadStartingEventArgs::FakeDownloadStartingEventArgs(
    std::shared_ptr<RuntimeCore> core, ComPtr<FakeDownloadOperation> operation,
    std::shared_ptr<DownloadRecord> record)
    : FakeObject(std::move(core), {"ICoreWebView2DownloadStartingEventArgs"})
    , operation_(std::move(operation))
    , record_(std::move(record)) {}
HRESULT FakeDownloadStartingEventArgs::QueryInterface(REFIID riid, void** object) noexcept {
    return core_->query(riid, object, this,
                        {{&IID_ICoreWebView2DownloadStartingEventArgs,
                          "ICoreWebView2DownloadStartingEventArgs", this}});
}
// Gives the one operation made for this download, so a handler registered on it here is called by
// later state changes, after these arguments are gone.
HRESULT FakeDownloadStartingEventArgs::get_DownloadOperation(
    ICoreWebView2DownloadOperation** value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2DownloadStartingEventArgs", "get_DownloadOperation");
    return gate.blocked() ? gate.hr : out_object(value, operation_);
}
HRESULT FakeDownloadStartingEventArgs::get_Cancel(BOOL* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2DownloadStartingEventArgs", "get_Cancel");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = record_->cancelled;
    return S_OK;
}
HRESULT FakeDownloadStartingEventArgs::put_Cancel(BOOL value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2DownloadStartingEventArgs", "put_Cancel", flag(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // Only notes the wish in the record; the operation's own state is not touched here.
    record_->cancelled = value != FALSE;
    return S_OK;
}
// Before a handler changes it, this is the path the raiser proposed; afterwards it is the
// handler's.
HRESULT FakeDownloadStartingEventArgs::get_ResultFilePath(LPWSTR* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2DownloadStartingEventArgs", "get_ResultFilePath");
    return gate.blocked() ? gate.hr : out_string(value, record_->result_file_path);
}
HRESULT FakeDownloadStartingEventArgs::put_ResultFilePath(LPCWSTR value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2DownloadStartingEventArgs", "put_ResultFilePath", arg(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    // Null becomes an empty path. The path is not checked or created, so a test can compare it
    // with exactly what was passed.
    record_->result_file_path = value != nullptr ? value : L"";
    return S_OK;
}
HRESULT FakeDownloadStartingEventArgs::get_Handled(BOOL* value) noexcept {
    const Gate gate = core_->enter("ICoreWebView2DownloadStartingEventArgs", "get_Handled");
    if (gate.blocked()) {
        return gate.hr;
    }
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = record_->handled;
    return S_OK;
}
// Independent of `put_Cancel`: a download can be handled, cancelled, both or neither, and the
// record keeps the two flags apart.
HRESULT FakeDownloadStartingEventArgs::put_Handled(BOOL value) noexcept {
    const Gate gate =
        core_->enter("ICoreWebView2DownloadStartingEventArgs", "put_Handled", flag(value));
    if (gate.blocked()) {
        return gate.hr;
    }
    record_->handled = value != FALSE;
    return S_OK;
}

} // namespace webview2_fake
