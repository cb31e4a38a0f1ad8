// Custom-protocol requests and responses, and web messages, through the fake runtime.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/shell_fixture.hpp"

namespace velm::webview2 {
namespace {

using webview2_fake::ResourceRequestSpec;

// One call of a protocol handler as the test saw it: the name it was registered under, the id of
// the view and the request it was given.
struct Seen {
    std::string protocol;
    std::string webview_id;
    ProtocolRequest request;
};

// Runs a view against the fake runtime. The handlers do not answer; they store the request and its
// responder at the same index, so a test decides when, how often and on which thread an answer is
// given.
class ProtocolTest : public testing_support::ShellTest {
protected:
    // Builds a view serving "vexa-channel" and "quorvane"; each request is recorded and its
    // responder kept for the test to call.
    void build_with_protocols(bool https = false) {
        // The options must be set before build() consumes the builder.
        WebViewBuilder b = builder();
        b.attributes.id = "view-1";
        b.windows.https_scheme = https;
        for (const char* name : {"vexa-channel", "quorvane"}) {
            // The name is captured by value because the loop variable is gone by the time a
            // request arrives; it points to a string literal, which stays valid.
            b.add_custom_protocol(name, [this, name](const std::string& id, ProtocolRequest request,
                                                     Responder responder) {
                // Recording without answering leaves the request open after the handler has
                // returned.
                seen_.push_back({name, id, std::move(request)});
                responders_.push_back(std::move(responder));
            });
        }
        b.set_ipc_handler([this](WebMessageRequest message) { messages_.push_back(message); });
        auto built = build(std::move(b));
        // A fatal assertion leaves just this helper, not the calling test. If the build fails,
        // view_ stays empty.
        ASSERT_TRUE(built.has_value()) << built.error().display();
        view_.emplace(std::move(*built));
    }

    std::shared_ptr<webview2_fake::ResourceRequestRecord>
    request(ResourceRequestSpec request_spec) {
        // Raises the request and pumps until idle, so the handler has run by the time this
        // returns. The record is shared with the runtime, and later answers show up in it.
        auto record = runtime_->raise_resource_request(std::move(request_spec));
        runtime_->run_until_idle();
        return record;
    }

    std::optional<ShellWebView> view_;
    std::vector<Seen> seen_;
    std::vector<Responder> responders_;
    std::vector<WebMessageRequest> messages_;
};

// The order in which filters are registered is not part of the contract, hence the unordered
// match. With https_scheme set the patterns begin with https instead of http.
TEST_F(ProtocolTest, FiltersForEveryProtocolInAnyOrder) {
    build_with_protocols(true);
    EXPECT_THAT(runtime_->view().resource_filters,
                testing::UnorderedElementsAre(testing::StartsWith(L"https://vexa-channel.*|0|"),
                                              testing::StartsWith(L"https://quorvane.*|0|")));
}

TEST_F(ProtocolTest, RequestsGoToTheProtocolNamedBeforeTheDot) {
    build_with_protocols();
    struct Case {
        const wchar_t* uri;
        // A null protocol also stands for the expectation that no deferral is taken and no
        // response is set.
        const char* protocol; // null: no handler, WebView2 answers itself
        const char* handler_uri;
    };
    const Case cases[] = {
        {L"http://vexa-channel.localhost/fetch", "vexa-channel", "vexa-channel://localhost/fetch"},
        {L"http://quorvane.localhost/assets/app.js?v=1", "quorvane",
         "quorvane://localhost/assets/app.js?v=1"},
        {L"http://vexa-channelx.localhost/fetch", nullptr, nullptr},
        {L"http://vexa-channel", nullptr, nullptr},
        {L"http://example.com/", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.uri)));
        // Cleared in each round so that index 0 is the request of the current case.
        seen_.clear();
        // The filters are bypassed because several of these addresses belong to no registered
        // protocol and are here to test the matching in the shell's own handler.
        auto record = request({.uri = c.uri, .ignore_filters = true});
        if (c.protocol == nullptr) {
            EXPECT_TRUE(seen_.empty());
            EXPECT_FALSE(record->deferral_taken);
            EXPECT_EQ(record->responses_set, 0);
            continue;
        }
        ASSERT_EQ(seen_.size(), 1u);
        EXPECT_EQ(seen_[0].protocol, c.protocol);
        EXPECT_EQ(seen_[0].webview_id, "view-1");
        EXPECT_EQ(seen_[0].request.uri, c.handler_uri);
        EXPECT_EQ(seen_[0].request.method, "GET");
        // The handler has returned but its responder has not been called, so the request must
        // still be waiting.
        EXPECT_TRUE(record->open());
    }
}

// 2500 bytes take reads of 1024, 1024 and 452, and a last read of 0 that marks the end. The chunks
// must join up to exactly the original body.
TEST_F(ProtocolTest, BodyIsReadInChunksOfAtMost1024Bytes) {
    build_with_protocols();
    std::vector<std::uint8_t> body(2500);
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Gives the body a varying pattern that wraps at 256: byte 36 is 252 and byte 37 is 259 -
        // 256 = 3. Lost or shifted bytes would show in the comparison.
        body[i] = static_cast<std::uint8_t>(i * 7);
    }
    auto record =
        request({.uri = L"http://vexa-channel.localhost/post",
                 .method = L"POST",
                 .headers = {{L"Content-Type", L"application/octet-stream"}, {L"X-Order", L"2"}},
                 .body = body});
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].request.method, "POST");
    EXPECT_EQ(seen_[0].request.body, body);
    EXPECT_THAT(record->body_reads, testing::ElementsAre(1024u, 1024u, 452u, 0u));
    EXPECT_THAT(seen_[0].request.headers,
                testing::ElementsAre(Header{"Content-Type", "application/octet-stream"},
                                     Header{"X-Order", "2"}));
}

// The space makes the method invalid. The shell answers by itself while the event is being raised,
// so it needs no deferral, and the problem text goes out in place of the headers.
TEST_F(ProtocolTest, InvalidRequestIsAnswered400WithoutTheHandler) {
    build_with_protocols();
    auto record = request({.uri = L"http://quorvane.localhost/", .method = L"GE T"});
    EXPECT_TRUE(seen_.empty());
    ASSERT_TRUE(record->response.has_value());
    EXPECT_EQ(record->response->status, 400);
    EXPECT_EQ(record->response->reason, L"Bad Request");
    EXPECT_EQ(record->response->header_text, L"invalid HTTP method");
    EXPECT_FALSE(record->response->has_content);
    EXPECT_FALSE(record->deferral_taken);
}

TEST_F(ProtocolTest, ResponsesTable) {
    build_with_protocols();
    struct Case {
        const char* name;
        ProtocolResponse response;
        int status;
        const wchar_t* reason;
        const wchar_t* header_text;
        bool has_content;
    };
    // Header lines end in a line feed. A value with a line break or a non-ASCII byte loses its
    // whole header while the others stay. An empty body means no content stream, and a status
    // without a standard phrase, such as 299, gets OK.
    const Case cases[] = {
        {"ok with body",
         {200, {{"Content-Type", "text/html"}}, {'<', 'p', '>'}},
         200,
         L"OK",
         L"Content-Type: text/html\n",
         true},
        {"no content", {204, {}, {}}, 204, L"No Content", L"", false},
        {"bad header values dropped",
         {404, {{"X-Line", "a\nb"}, {"X-Text", "caf\xC3\xA9"}, {"X-Keep", "k"}}, {'x'}},
         404,
         L"Not Found",
         L"X-Keep: k\n",
         true},
        {"unknown status", {299, {}, {'y'}}, 299, L"OK", L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that index 0 is the responder of this round; the size check below then also
        // proves that one request makes one handler call.
        responders_.clear();
        auto record = request({.uri = L"http://quorvane.localhost/x"});
        ASSERT_EQ(responders_.size(), 1u);
        const std::vector<std::uint8_t> body = c.response.body;
        // Called on the UI thread, so the response is there as soon as the call returns and no
        // pumping is needed before the checks.
        responders_[0](c.response);
        responders_[0](ProtocolResponse{500, {}, {}}); // a second answer changes nothing
        ASSERT_TRUE(record->response.has_value());
        EXPECT_EQ(record->response->status, c.status);
        EXPECT_EQ(record->response->reason, c.reason);
        EXPECT_EQ(record->response->header_text, c.header_text);
        EXPECT_EQ(record->response->has_content, c.has_content);
        EXPECT_EQ(record->response->body, body);
        // Two answers were given, yet one response and one completion may be recorded. The
        // deferral must be completed exactly once per request.
        EXPECT_EQ(record->responses_set, 1);
        EXPECT_EQ(record->deferral_completions, 1);
    }
}

// The request must not hang when its response cannot be created: a 400 with the error text takes
// its place and the deferral is still completed.
TEST_F(ProtocolTest, RefusedResponseIsReplacedByA400CarryingTheFailure) {
    build_with_protocols();
    auto record = request({.uri = L"http://quorvane.localhost/x"});
    // The failure applies once, so creating the first response fails and creating the replacement
    // works.
    runtime_->inject("ICoreWebView2Environment::CreateWebResourceResponse",
                     webview2_fake::Failure::immediate(E_INVALIDARG).once());
    responders_.at(0)(ProtocolResponse{200, {}, {'a'}});
    ASSERT_TRUE(record->response.has_value());
    EXPECT_EQ(record->response->status, 400);
    // 0x80070057 is the value of E_INVALIDARG, the code injected above.
    EXPECT_THAT(record->response->header_text,
                testing::StartsWith(L"WebView2 error: System(0x80070057"));
    EXPECT_EQ(record->deferral_completions, 1);
}

// A responder may be called on any thread, but the WebView2 objects belong to the UI thread, so
// the answer has to travel there as a message.
TEST_F(ProtocolTest, ResponderOnAWorkerThreadAnswersOnTheUiThread) {
    build_with_protocols();
    auto record = request({.uri = L"http://vexa-channel.localhost/fetch"});
    ASSERT_EQ(responders_.size(), 1u);
    std::thread worker([responder = std::move(responders_[0])]() mutable {
        responder(ProtocolResponse{200, {}, {'o', 'k'}});
    });
    // Joined before the checks, so the responder has certainly been called and the missing
    // response cannot be a matter of timing.
    worker.join();
    // Nothing touched the runtime from the worker: the answer waits in the container's queue.
    EXPECT_FALSE(record->response.has_value());
    // Pumping on this thread dispatches the queued answer, which then sets the response and
    // completes the deferral.
    ASSERT_TRUE(runtime_->run_until([&] { return record->response.has_value(); }));
    EXPECT_EQ(record->response->status, 200);
    EXPECT_EQ(record->deferral_completions, 1);
    EXPECT_EQ(runtime_->off_thread_calls(), 0);
    expect_clean_teardown(view_);
}

// Covers three ways a request can outlive its chance of an answer: posted but not dispatched,
// still held by the test, and dropped without a call. In each case no response may be set, and no
// runtime object may stay alive or be touched off the UI thread.
TEST_F(ProtocolTest, AnswersThatNeverRanAreReleasedWithTheView) {
    build_with_protocols();
    auto answered_late = request({.uri = L"http://quorvane.localhost/a"});
    auto never_answered = request({.uri = L"http://quorvane.localhost/b"});
    auto dropped_on_worker = request({.uri = L"http://quorvane.localhost/c"});
    ASSERT_EQ(responders_.size(), 3u);
    // Posted from a worker, but the view goes before the message is dispatched.
    std::thread([responder = std::move(responders_[0])]() mutable {
        responder(ProtocolResponse{200, {}, {}});
    }).join();
    // Released unanswered on a worker thread: its objects go back on the UI thread.
    std::thread([responder = std::move(responders_[2])]() mutable { (void)responder; }).join();
    // The answer was posted, but nothing has pumped messages since, so the request is still open.
    EXPECT_TRUE(answered_late->open());
    // Copied now because the view cannot be asked for it once it is gone.
    const HWND container = view_->container();
    view_.reset();
    runtime_->run_until_idle();
    EXPECT_FALSE(IsWindow(container));
    // The last responder outlives the view; answering now touches nothing but its own objects.
    std::thread([responder = std::move(responders_[1])]() mutable {
        responder(ProtocolResponse{200, {}, {}});
    }).join();
    // Pumps once more so that anything the late call might have queued would show in the checks
    // below.
    runtime_->run_until_idle();
    EXPECT_FALSE(answered_late->response.has_value());
    EXPECT_FALSE(never_answered->response.has_value());
    EXPECT_FALSE(dropped_on_worker->response.has_value());
    // Reached after the last responder is gone too; any reference held by a pending answer or a
    // responder would keep this above 0.
    EXPECT_EQ(runtime_->live_objects(), 0);
    EXPECT_EQ(runtime_->off_thread_calls(), 0);
}

// Three messages are raised and two arrive. The one posted as a JSON object is skipped, because
// the handler takes string messages only.
TEST_F(ProtocolTest, WebMessagesReachTheIpcHandler) {
    build_with_protocols();
    runtime_->raise_web_message(L"{\"cmd\":1}", L"http://quorvane.localhost/");
    runtime_->raise_web_message_json(L"{\"not\":\"a string\"}", L"http://quorvane.localhost/");
    runtime_->raise_web_message(L"from nowhere", L"not a uri");
    runtime_->run_until_idle();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].method, "GET");
    EXPECT_EQ(messages_[0].uri, "http://quorvane.localhost/");
    EXPECT_EQ(messages_[0].body, "{\"cmd\":1}");
    // A document URL that is not a URI still delivers the message, with an empty URI.
    EXPECT_EQ(messages_[1].uri, "");
    EXPECT_EQ(messages_[1].body, "from nowhere");
}

TEST_F(ProtocolTest, WithoutAnIpcHandlerMessagesAreIgnored) {
    // The plain builder has no ipc handler. The result stays in scope so that the view is alive
    // while the message is raised.
    auto built = build(builder());
    ASSERT_TRUE(built.has_value());
    runtime_->raise_web_message(L"hello", L"http://quorvane.localhost/");
    EXPECT_TRUE(runtime_->run_until_idle());
    // Ignoring means more than not delivering: the message text is not even fetched from the event
    // arguments.
    EXPECT_EQ(
        runtime_->calls_of("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString")
            .size(),
        0u);
}

} // namespace
} // namespace velm::webview2
