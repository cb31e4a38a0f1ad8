// The fake runtime's own promises, which the shell's tests rely on: completions arrive only
// through the message loop, failures come as injected, calls from a wrong thread are refused
// and reported, and dropping every reference leaves no live object.

#include <optional>
#include <thread>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include "support/fake_fixture.hpp"
#include "webview2_abi/environment_options.hpp"
#include "webview2_fake/test_runtime.hpp"

namespace webview2_fake::testing {
namespace {

// The name under which the fake records this call; inject and calls_of must use the same text to
// reach it.
constexpr char create_environment[] = "WebView2Loader::CreateCoreWebView2EnvironmentWithOptions";

// The flag is read once before any message is dispatched and again after run_until has pumped the
// loop, which tells a completion made inside the call from one that was queued.
TEST(WebView2Fake, CompletionsArriveOnlyThroughTheMessageLoop) {
    TestRuntime runtime;
    Completion done;
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(start_environment(FakeRuntime::loader_table(), done, environment), S_OK);
    EXPECT_FALSE(done.called) << "the completion ran inside the call";
    ASSERT_TRUE(runtime.run_until([&] { return done.called; }));
    EXPECT_EQ(done.code, S_OK);
    EXPECT_NE(environment, nullptr);
}

// One row of the table below. returned is what the call itself answers, while completed_code is
// what the completion handler gets and is compared only when completes is true. quit says whether
// a WM_QUIT is expected in place of a completion.
struct FailureCase {
    const char* name;
    Failure failure;
    HRESULT returned;
    bool completes;
    HRESULT completed_code;
    bool has_object;
    bool quit;
};

// Runs each kind of injected failure through environment creation and checks both places where a
// failure can show: the return value and the later completion. The message loop is written out
// here because the test has to see WM_QUIT itself and has to stop when nothing arrives.
TEST(WebView2Fake, InjectedFailuresOfAnAsynchronousCall) {
    const FailureCase cases[] = {
        {"immediate", Failure::immediate(E_ACCESSDENIED), E_ACCESSDENIED, false, S_OK, false,
         false},
        {"failed completion", Failure::failed_completion(E_ABORT), S_OK, true, E_ABORT, false,
         false},
        {"null object", Failure::null_object(), S_OK, true, S_OK, false, false},
        {"never completes", Failure::never_completes(), S_OK, false, S_OK, false, false},
        {"quit instead", Failure::post_quit(7), S_OK, false, S_OK, false, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new runtime for each row, so that neither an injection nor a held completion carries
        // over into the next one.
        TestRuntime runtime;
        runtime.inject(create_environment, c.failure);
        Completion done;
        ComPtr<ICoreWebView2Environment> environment;
        EXPECT_EQ(start_environment(FakeRuntime::loader_table(), done, environment), c.returned);

        bool quit = false;
        int exit_code = -1;
        // The "immediate" and "never completes" rows use up the full 300 ms, since neither a
        // completion nor a quit ends their loop; the wait is what shows that nothing arrives late.
        // The other rows leave as soon as their event is seen.
        const ULONGLONG deadline = GetTickCount64() + 300;
        MSG message;
        while (!done.called && !quit && GetTickCount64() < deadline) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    quit = true;
                    exit_code = static_cast<int>(message.wParam);
                    // Leaves only the inner loop; the quit flag then ends the outer one.
                    break;
                }
                DispatchMessageW(&message);
            }
            // Gives up the processor between polls, so the wait does not spin.
            Sleep(1);
        }
        EXPECT_EQ(done.called, c.completes);
        if (c.completes) {
            EXPECT_EQ(done.code, c.completed_code);
        }
        EXPECT_EQ(environment != nullptr, c.has_object);
        EXPECT_EQ(quit, c.quit);
        if (c.quit) {
            EXPECT_EQ(exit_code, 7);
        }
        // A completion that is withheld, or replaced by a quit message, stays counted as pending.
        // An immediate failure never queues one, and the other two rows have delivered theirs by
        // now.
        const bool held = c.failure.kind == Failure::Kind::never_completes ||
                          c.failure.kind == Failure::Kind::post_quit;
        EXPECT_EQ(runtime.pending_completions(), held ? 1u : 0u);
    }
}

// once() limits the injection to a single call: the first start fails with E_FAIL, the second goes
// through and completes. The call record holds both, so a refused call counts as well.
TEST(WebView2Fake, AFailureForSomeCallsOnlyLetsTheNextOnesSucceed) {
    TestRuntime runtime;
    runtime.inject(create_environment, Failure::immediate(E_FAIL).once());
    Completion first;
    Completion second;
    ComPtr<ICoreWebView2Environment> environment;
    EXPECT_EQ(start_environment(FakeRuntime::loader_table(), first, environment), E_FAIL);
    EXPECT_EQ(start_environment(FakeRuntime::loader_table(), second, environment), S_OK);
    EXPECT_TRUE(runtime.run_until([&] { return second.called; }));
    EXPECT_EQ(runtime.calls_of(create_environment).size(), 2u);
}

// Two runtimes overlap, and the older one goes first. Its destruction must take away only its own
// queued work and leave the table that the newer one installed. The unique_ptrs let the test
// choose that order, which plain locals would reverse.
TEST(WebView2Fake, ARuntimeMadeBeforeTheLastOneGoesStaysInstalled) {
    auto first = std::make_unique<TestRuntime>();
    Completion stale;
    ComPtr<ICoreWebView2Environment> stale_environment;
    ASSERT_EQ(start_environment(FakeRuntime::loader_table(), stale, stale_environment), S_OK);
    auto second = std::make_unique<TestRuntime>();
    first.reset(); // its queued completion is dropped with it
    Completion done;
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(start_environment(FakeRuntime::loader_table(), done, environment), S_OK);
    ASSERT_TRUE(second->run_until([&] { return done.called; }));
    EXPECT_EQ(done.code, S_OK);
    // Checked after the second runtime has pumped messages, when a completion left over from the
    // first would have had its chance to run.
    EXPECT_FALSE(stale.called);
    // Asks the real lookup, not the fake: the override must still be in place after the first
    // runtime is gone.
    auto active = webview2_abi::active_loader();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->create_environment_with_options,
              FakeRuntime::loader_table().create_environment_with_options);
}

// Covers two kinds of use from a wrong thread. A method call is refused and reported through
// on_violation; dropping the last reference cannot be refused, so it goes into a counter of its
// own. The violations list is declared before the runtime, so it outlives the callback that writes
// to it.
TEST(WebView2Fake, CallsFromAnotherThreadAreRefusedAndReported) {
    std::vector<std::string> violations;
    FakeRuntimeOptions options;
    options.on_violation = [&](const std::string& what) { violations.push_back(what); };
    FakeRuntime runtime(std::move(options));
    ParentWindow parent;
    MadeView made = make_view(runtime, parent.get());
    ASSERT_NE(made.webview, nullptr);

    // Starts as success, so the expected error can only come from the call on the worker thread.
    HRESULT from_worker = S_OK;
    // Joined at once: the worker has finished before its result, the counters and the violations
    // are read.
    std::thread([&] {
        from_worker = made.webview->Navigate(L"http://quorvane.localhost/");
    }).join();

    EXPECT_EQ(from_worker, RPC_E_WRONG_THREAD);
    EXPECT_EQ(runtime.off_thread_calls(), 1);
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("ICoreWebView2::Navigate"), std::string::npos);
    // The refusal comes before any effect, so the view has recorded no navigation.
    EXPECT_TRUE(runtime.view().navigations.empty());

    // A last reference dropped on another thread is counted apart, not refused.
    ComPtr<ICoreWebView2Environment10> environment;
    ASSERT_EQ(made.environment.As(&environment), S_OK);
    ComPtr<ICoreWebView2ControllerOptions> controller_options;
    ASSERT_EQ(environment->CreateCoreWebView2ControllerOptions(&controller_options), S_OK);
    // A second reference to the same object, so that the first drop on a worker is not the last
    // and leaves the counter at 0. The next one, through controller_options, is the last and
    // brings it to 1.
    ComPtr<ICoreWebView2ControllerOptions> shared = controller_options; // not the last one
    std::thread([&] { shared.Reset(); }).join();
    EXPECT_EQ(runtime.off_thread_releases(), 0);
    std::thread([&] { controller_options.Reset(); }).join();
    EXPECT_EQ(runtime.off_thread_releases(), 1);
    // Of the two drops made on worker threads, only the final one enters the call record.
    EXPECT_EQ(runtime.calls_of("ICoreWebView2ControllerOptions::Release").size(), 1u);
    // Still the one entry from Navigate: the release was not reported as a violation.
    EXPECT_EQ(violations.size(), 1u);
}

// Interfaces are switched off by name and one at a time: with number 10 unavailable, number 2 is
// still answered.
TEST(WebView2Fake, AnUnavailableInterfaceIsRefusedByQueryInterface) {
    TestRuntime runtime;
    runtime.set_available("ICoreWebView2Environment10", false);
    ParentWindow parent;
    MadeView made = make_view(runtime, parent.get());
    ASSERT_NE(made.environment, nullptr);

    ComPtr<ICoreWebView2Environment10> tenth;
    EXPECT_EQ(made.environment.As(&tenth), E_NOINTERFACE);
    ComPtr<ICoreWebView2Environment2> second;
    EXPECT_EQ(made.environment.As(&second), S_OK);
    // The same environment object answers differently now, so availability is looked up at each
    // QueryInterface and not fixed when the object is made.
    runtime.set_available("ICoreWebView2Environment10", true);
    EXPECT_EQ(made.environment.As(&tenth), S_OK);
}

// Follows the window from creation to Close. The handle is copied out first, so that IsWindow can
// be asked about it once the controller has closed.
TEST(WebView2Fake, TheControllerDrawsInARealChildWindowThatGoesWithClose) {
    TestRuntime runtime;
    ParentWindow parent;
    MadeView made = make_view(runtime, parent.get());
    ASSERT_NE(made.controller, nullptr);
    const HWND host = runtime.view().host_window;
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(GetParent(host), parent.get());

    EXPECT_EQ(made.controller->put_Bounds(RECT{0, 0, 300, 200}), S_OK);
    RECT client{};
    // A client rectangle starts at 0,0, so right and bottom are its width and height. Equality
    // with the 300 by 200 bounds shows that no border takes space from the page area.
    GetClientRect(host, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);

    EXPECT_EQ(made.controller->Close(), S_OK);
    EXPECT_FALSE(IsWindow(host));
    EXPECT_TRUE(runtime.view().closed);
}

// Builds a reference cycle on purpose: the view keeps the handler, and the handler's lambda keeps
// the controller. Close has to break it, or the count at the end would not fall to zero.
TEST(WebView2Fake, ReleasingEverythingLeavesNoLiveObject) {
    TestRuntime runtime;
    ParentWindow parent;
    {
        MadeView made = make_view(runtime, parent.get());
        ASSERT_NE(made.webview, nullptr);
        // Handlers registered on the view hold their owners until the view lets them go.
        auto handler = webview2_abi::make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
            [keep = made.controller](ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs*) -> HRESULT {
                return S_OK;
            });
        EventRegistrationToken token{};
        ASSERT_EQ(made.webview->add_WebMessageReceived(handler.Get(), &token), S_OK);
        ComPtr<ICoreWebView2Settings> settings;
        ASSERT_EQ(made.webview->get_Settings(&settings), S_OK);
        // Shows that the counter does see the objects, so the zero at the end means something.
        EXPECT_GT(runtime.live_objects(), 0);
        EXPECT_EQ(runtime.live_objects("ICoreWebView2Controller"), 1);
        // Has to come while the controller is still at hand; the scope then drops the test's own
        // references.
        made.controller->Close();
    }
    // Queued work may hold references too, so the loop is emptied before the count is taken.
    runtime.run_until_idle();
    EXPECT_EQ(runtime.live_objects(), 0);
}

// Follows one request from the filter to a deferred answer, next to a second one that the filter
// does not match. The handler reads the body, takes a deferral and returns; the test then sets the
// response and completes the deferral from outside the handler.
TEST(WebView2Fake, ResourceRequestsRecordBodyReadsResponseAndDeferral) {
    TestRuntime runtime;
    ParentWindow parent;
    MadeView made = make_view(runtime, parent.get());
    ASSERT_NE(made.webview, nullptr);
    ASSERT_EQ(made.webview->AddWebResourceRequestedFilter(L"http://quorvane.*",
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
              S_OK);

    // A handler that reads the body in 1024-byte chunks and answers later through a deferral.
    ComPtr<ICoreWebView2Deferral> deferral;
    // Keeps the arguments alive after the handler has returned, because the response is set on
    // them later. It also tells run_until that the handler has run.
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> pending;
    std::size_t body_size = 0;
    auto handler = webview2_abi::make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
        [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            args->get_Request(&request);
            ComPtr<IStream> body;
            request->get_Content(&body);
            char chunk[1024];
            ULONG read = 0;
            // The size is tested after the read, as only a read of zero bytes marks the end. For
            // 2500 bytes the reads give 1024, 1024, 452 and then 0, which is the list checked
            // below.
            do {
                body->Read(chunk, sizeof chunk, &read);
                body_size += read;
            } while (read != 0);
            args->GetDeferral(&deferral);
            pending = args;
            return S_OK;
        });
    EventRegistrationToken token{};
    ASSERT_EQ(made.webview->add_WebResourceRequested(handler.Get(), &token), S_OK);

    ResourceRequestSpec request_spec;
    request_spec.uri = L"http://quorvane.localhost/upload";
    request_spec.method = L"POST";
    request_spec.body = std::vector<std::uint8_t>(2500, 7);
    int answers = 0;
    // Runs when the request is answered. It counts the answers and checks that the response was
    // already there at that moment.
    request_spec.on_answered = [&](const ResourceRequestRecord& answered) {
        ++answers;
        EXPECT_TRUE(answered.response.has_value()) << "answered before the response was set";
    };
    auto record = runtime.raise_resource_request(request_spec);
    // No handler is called for this one, yet it still ends up answered.
    auto missed = runtime.raise_resource_request({.uri = L"http://other.localhost/"});
    ASSERT_TRUE(runtime.run_until([&] { return pending != nullptr; }));
    // Lets everything queued finish, so that an answer given too early would show up in the checks
    // that follow.
    runtime.run_until_idle();

    EXPECT_EQ(body_size, 2500u);
    EXPECT_EQ(record->body_reads, (std::vector<ULONG>{1024, 1024, 452, 0}));
    // The handler has returned, but the deferral keeps the request open and the answer count at 0.
    EXPECT_TRUE(record->open());
    EXPECT_EQ(answers, 0) << "a deferred request was answered before its deferral completed";
    EXPECT_FALSE(missed->matched_filter);
    EXPECT_TRUE(missed->answered);
    EXPECT_EQ(missed->handlers_called, 0);

    const std::uint8_t bytes[] = {'o', 'k'};
    // SHCreateMemStream copies the bytes and returns a reference that the caller owns; adopt takes
    // over that reference.
    auto content = webview2_abi::adopt(SHCreateMemStream(bytes, sizeof bytes));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    ASSERT_EQ(made.environment->CreateWebResourceResponse(content.Get(), 200, L"OK",
                                                          L"Content-Type: text/plain\n", &response),
              S_OK);
    // The order matters: completing the deferral answers the request with the response it has at
    // that time, so the response must be set first.
    ASSERT_EQ(pending->put_Response(response.Get()), S_OK);
    ASSERT_EQ(deferral->Complete(), S_OK);

    // No messages are pumped after Complete, so the answer has to happen inside that call.
    ASSERT_TRUE(record->response.has_value());
    EXPECT_EQ(record->response->status, 200);
    EXPECT_EQ(record->response->reason, L"OK");
    EXPECT_EQ(record->response->header_text, L"Content-Type: text/plain\n");
    EXPECT_EQ(record->response->body, (std::vector<std::uint8_t>{'o', 'k'}));
    EXPECT_EQ(record->deferral_completions, 1);
    EXPECT_FALSE(record->open());
    EXPECT_EQ(answers, 1);
    // Completing again must change nothing: the count of answers stays at 1.
    deferral->Complete();
    EXPECT_EQ(answers, 1) << "a second completion answered again";
}

// Sends a plain string and then a JSON object through the same handler. The first is read back as
// text, the second makes TryGetWebMessageAsString fail.
TEST(WebView2Fake, WebMessagesThatAreNotStringsFailTheStringRead) {
    TestRuntime runtime;
    ParentWindow parent;
    MadeView made = make_view(runtime, parent.get());
    ASSERT_NE(made.webview, nullptr);
    std::vector<std::pair<HRESULT, std::wstring>> seen;
    auto handler = webview2_abi::make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
        [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            LPWSTR text = nullptr;
            const HRESULT hr = args->TryGetWebMessageAsString(&text);
            // The pointer stays null when the read fails, and a wstring must not be built from
            // null, so an empty text takes its place. CoTaskMemFree accepts null, so one call
            // serves both outcomes.
            seen.emplace_back(hr, text != nullptr ? text : L"");
            CoTaskMemFree(text);
            return S_OK;
        });
    EventRegistrationToken token{};
    ASSERT_EQ(made.webview->add_WebMessageReceived(handler.Get(), &token), S_OK);

    runtime.raise_web_message(L"hello");
    runtime.raise_web_message_json(L"{\"a\":1}");
    ASSERT_TRUE(runtime.run_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], (std::pair<HRESULT, std::wstring>{S_OK, L"hello"}));
    // Any failure code will do; the test does not tie the fake to a particular one.
    EXPECT_TRUE(FAILED(seen[1].first));
}

TEST(WebView2Fake, ExecuteScriptAnswersTheScriptedResultLater) {
    TestRuntime runtime;
    // Stands in for a script engine: it maps the script's text to the JSON text of the result, so
    // nothing is evaluated.
    runtime.set_script_result([](const std::wstring& script) {
        return script == L"1 + 1" ? std::wstring(L"2") : std::wstring(L"null");
    });
    ParentWindow parent;
    MadeView made = make_view(runtime, parent.get());
    ASSERT_NE(made.webview, nullptr);
    // Optional, so that "not answered yet" differs from an empty answer; the check right after
    // ExecuteScript relies on that.
    std::optional<std::wstring> result;
    auto handler = webview2_abi::make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [&](HRESULT code, LPCWSTR json) -> HRESULT {
            EXPECT_EQ(code, S_OK);
            result = json;
            return S_OK;
        });
    ASSERT_EQ(made.webview->ExecuteScript(L"1 + 1", handler.Get()), S_OK);
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(runtime.run_until([&] { return result.has_value(); }));
    EXPECT_EQ(*result, L"2");
    EXPECT_EQ(runtime.view().executed_scripts, (std::vector<std::wstring>{L"1 + 1"}));
}

// A back-end of its own stands where a browser would: it hears what the view asks and raises
// page events back through the host.
class RecordingBackend final : public PageBackend {
public:
    // Keeps a reference to the caller's list, which must therefore outlive the back-end. The test
    // reads the list after the view is closed.
    explicit RecordingBackend(std::vector<std::wstring>& heard)
        : heard_(heard) {}
    // Stores the host that navigate and execute_script post to; both use it without a null check,
    // so attach has to come first.
    void attach(PageHost& host) override { host_ = &host; }
    // Records the id and drops the script text.
    void add_document_script(const std::wstring& id, const std::wstring&) override {
        heard_.push_back(L"script " + id);
    }
    void remove_document_script(const std::wstring&) override {}
    void add_resource_filter(const std::wstring& pattern) override {
        heard_.push_back(L"filter " + pattern);
    }
    // Answers each navigation with a message whose source is the address navigated to. The message
    // is posted, so it arrives through the loop and not inside Navigate. The posted lambda copies
    // the host pointer and the address: it does not need this object, and the uri reference may be
    // gone by the time it runs.
    void navigate(const std::wstring& uri, const std::wstring&, const std::wstring&) override {
        heard_.push_back(L"navigate " + uri);
        PageHost* host = host_;
        host->post([host, uri] { host->web_message(uri, L"\"loaded\"", L"loaded"); });
    }
    void navigate_to_string(const std::wstring&) override {}
    // Answers every script with 42, whatever its text. The done callback is copied into the posted
    // lambda because it has to last until the loop runs it.
    void execute_script(const std::wstring& script,
                        std::function<void(HRESULT, std::wstring)> done) override {
        heard_.push_back(L"execute " + script);
        host_->post([done] { done(S_OK, L"42"); });
    }
    void post_web_message(const std::wstring& message, bool) override {
        heard_.push_back(L"message " + message);
    }
    void close() override { heard_.push_back(L"close"); }

private:
    std::vector<std::wstring>& heard_;
    // Null until attach is called; not owned.
    PageHost* host_ = nullptr;
};

// Puts the recording back-end behind a view and checks both directions: what the view passes on,
// in order, and what the back-end raises reaching the handlers. The list is declared before the
// runtime, so it is still there when the back-end goes.
TEST(WebView2Fake, ABackEndOfItsOwnPlaysThePage) {
    std::vector<std::wstring> heard;
    FakeRuntimeOptions options;
    options.backend_factory = [&heard] { return std::make_unique<RecordingBackend>(heard); };
    TestRuntime runtime(std::move(options));
    ParentWindow parent;
    MadeView made = make_view(runtime, parent.get());
    ASSERT_NE(made.webview, nullptr);
    std::vector<std::wstring> messages;
    auto handler = webview2_abi::make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
        [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            LPWSTR source = nullptr;
            args->get_Source(&source);
            messages.emplace_back(source);
            CoTaskMemFree(source);
            return S_OK;
        });
    EventRegistrationToken token{};
    ASSERT_EQ(made.webview->add_WebMessageReceived(handler.Get(), &token), S_OK);
    // The "script 1" expected below is the id given to the script, not this text, which happens to
    // be the same. No completion handler is passed.
    ASSERT_EQ(made.webview->AddScriptToExecuteOnDocumentCreated(L"1", nullptr), S_OK);
    ASSERT_EQ(made.webview->AddWebResourceRequestedFilter(L"http://quorvane.*",
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
              S_OK);
    ASSERT_EQ(made.webview->Navigate(L"http://quorvane.localhost/"), S_OK);
    ASSERT_EQ(made.webview->PostWebMessageAsString(L"hi"), S_OK);
    std::optional<std::wstring> result;
    auto done = webview2_abi::make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [&](HRESULT, LPCWSTR json) -> HRESULT {
            result = json;
            return S_OK;
        });
    ASSERT_EQ(made.webview->ExecuteScript(L"x", done.Get()), S_OK);
    // Waits for both answers, since the page message and the script result are posted separately.
    ASSERT_TRUE(runtime.run_until([&] { return result.has_value() && !messages.empty(); }));
    // Closed before the comparison, because the expected list ends with "close".
    made.controller->Close();

    EXPECT_EQ(*result, L"42");
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"http://quorvane.localhost/"}));
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"script 1", L"filter http://quorvane.*",
                                                L"navigate http://quorvane.localhost/",
                                                L"message hi", L"execute x", L"close"}));
}

// Sets four options, leaves the others at the defaults of EnvironmentOptionsValues, and compares
// what the runtime read. This takes the values through the real options object, with its
// QueryInterface and getters, instead of comparing the struct with itself.
TEST(WebView2Fake, EnvironmentOptionsAreReadBackAsTheRuntimeReadsThem) {
    TestRuntime runtime;
    webview2_abi::EnvironmentOptionsValues values;
    values.additional_browser_arguments = L"--disable-features=x";
    values.language = L"fr-FR";
    values.target_compatible_browser_version = L"143.0.3650.58";
    values.scroll_bar_style = COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY;
    auto options = webview2_abi::make_environment_options(values);
    Completion done;
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(start_environment(FakeRuntime::loader_table(), done, environment, options.Get()),
              S_OK);

    // Read before the loop is pumped: the runtime takes the options during the creation call, not
    // when it completes.
    const auto read = runtime.environment_options();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->browser_executable_folder.has_value());
    // Not set in this test; the folder comes from start_environment.
    EXPECT_EQ(read->user_data_folder, L"C:\\data");
    EXPECT_EQ(read->additional_browser_arguments, L"--disable-features=x");
    EXPECT_EQ(read->language, L"fr-FR");
    EXPECT_EQ(read->target_compatible_browser_version, L"143.0.3650.58");
    // From here down to the release channels the test has set nothing, so these are default values
    // that came through the getters unchanged. The registration count is zero because the options
    // object reports an empty list.
    EXPECT_FALSE(read->allow_single_sign_on_using_os_primary_account);
    EXPECT_EQ(read->exclusive_user_data_folder_access, false);
    EXPECT_EQ(read->is_custom_crash_reporting_enabled, false);
    EXPECT_EQ(read->custom_scheme_registration_count, 0u);
    EXPECT_EQ(read->enable_tracking_prevention, true);
    EXPECT_EQ(read->are_browser_extensions_enabled, false);
    EXPECT_EQ(read->channel_search_kind, COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE);
    EXPECT_EQ(read->release_channels, 15);
    EXPECT_EQ(read->scroll_bar_style, COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY);
    // Lets the completion arrive while the objects it reports to still exist.
    runtime.run_until([&] { return done.called; });
}

} // namespace
} // namespace webview2_fake::testing
