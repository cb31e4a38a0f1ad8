// Views built by the shell over the fake runtime with the browser back-end: the page is a real
// headless browser's, reached through the relay this test runs under (the relay sets
// QUORVANE_BROWSER_RELAY). Windows need a display under Wine.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velm_webview2/shell_webview.hpp"
#include "webview2_fake/browser_backend.hpp"
#include "webview2_fake/test_runtime.hpp"

namespace {

using namespace velm::webview2;

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A hidden top-level window that serves as the parent of the views. The window class stays
// registered for the whole process, so from the second test on RegisterClassW fails and
// CreateWindowExW uses the existing class. A failed creation leaves `handle` null, which SetUp
// checks.
class TopWindow {
public:
    TopWindow() {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"BrowserViewTestParent";
        RegisterClassW(&window_class);
        handle = CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                 300, nullptr, nullptr, window_class.hInstance, nullptr);
    }
    ~TopWindow() { DestroyWindow(handle); }
    HWND handle = nullptr;
};

// What the native protocol handlers saw, in order: "METHOD URI".
struct Seen {
    // Guards the lists below. `view` is not covered by it: the test sets it and the IPC handler
    // reads it without the lock.
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<WebMessageRequest> messages;
    std::vector<std::string> loads;       // "Started URL", "Finished URL"
    std::vector<std::string> navigations; // what the navigation handler was asked
    ShellWebView* view = nullptr;         // [ui-thread] once built: where IPC replies go
    void add(const ProtocolRequest& request) {
        const std::lock_guard lock(mutex);
        requests.push_back(request.method + " " + request.uri);
    }
};

// Dispatches the thread's messages until `done` answers true or `timeout_ms` passes.
bool pump_until(const std::function<bool()>& done, DWORD timeout_ms) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of zero. It runs on the calling thread, between messages.
    while (!done()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Waits at most 1 ms even when no message comes, because another thread may fulfil the
        // condition without posting anything to this one.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return true;
}

// The page side of the tests, whichever runtime plays WebView2.
class BrowserPageTest : public testing::Test {
protected:
    static inline const std::string editor_url = "http://quorvane.localhost/index.html";

    void SetUp() override {
        ASSERT_NE(parent_.handle, nullptr);
        ASSERT_TRUE(webview2_fake::browser_backend_factory_from_environment())
            << "run under tools/browser_relay/relay.mjs, which sets QUORVANE_BROWSER_RELAY";
    }

    // A builder serving the editor's origin: index.html (with a page script) from the
    // "quorvane" protocol and channel data from "vexa-channel", whose answers come from a
    // worker thread as the bridge's do.
    WebViewBuilder editor_builder() {
        WebViewBuilder builder(nullptr);
        builder.attributes.url = "quorvane://localhost/index.html";
        builder.add_init_script("window.order = ['document script'];", true);
        // The handlers capture the shared pointer by value, not the fixture, so the record
        // outlives any handler that still holds it.
        builder.add_custom_protocol("quorvane", [seen = seen_](const std::string&,
                                                               ProtocolRequest request,
                                                               Responder respond) {
            seen->add(request);
            // A prefix test, so the page is also served with a query such as "?second". Other
            // paths get a 404 but have already been recorded.
            if (!request.uri.starts_with("quorvane://localhost/index.html")) {
                respond({.status = 404});
                return;
            }
            respond({.status = 200,
                     .headers = {{"Content-Type", "text/html"}},
                     .body = bytes("<!doctype html><script>order.push('page script')</script>")});
        });
        builder.add_custom_protocol("vexa-channel", [seen = seen_](const std::string&,
                                                                   ProtocolRequest request,
                                                                   Responder respond) {
            seen->add(request);
            // The thread is detached and nothing joins it, so it may touch only the request and
            // responder moved into it, never the fixture or the record.
            std::thread([request = std::move(request), respond = std::move(respond)]() mutable {
                ProtocolResponse response{.status = 200,
                                          .headers = {{"Access-Control-Allow-Origin", "*"}}};
                // A cross-origin request with a custom header is preceded by an OPTIONS request.
                // Without these two headers in the answer the browser would not send the GET.
                if (request.method == "OPTIONS") {
                    response.headers.push_back(
                        {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"});
                    response.headers.push_back({"Access-Control-Allow-Headers", "*"});
                } else {
                    // Odd length and every byte value a JSON string may carry.
                    response.headers.push_back({"Content-Type", "application/json"});
                    response.body = bytes("{\"text\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\x9A\"}");
                }
                respond(std::move(response));
            }).detach();
        });
        // Every string message is answered as the bridge answers: by a script into the page.
        builder.set_ipc_handler([seen = seen_](WebMessageRequest message) {
            // Replies are sent only once a test has set `view`; until then messages are just
            // recorded.
            if (seen->view != nullptr) {
                std::string reply =
                    "window.replies.push(" + std::to_string(message.body.size()) + ")";
                // The script is started before the message is recorded and without the lock. A
                // test that sees the message therefore knows that its reply is already under way.
                EXPECT_TRUE(seen->view->evaluate_script(reply).has_value());
            }
            const std::lock_guard lock(seen->mutex);
            seen->messages.push_back(std::move(message));
        });
        builder.attributes.page_load_handler = std::make_shared<PageLoadHandler>(
            [seen = seen_](PageLoadEvent event, const std::string& url) {
                const std::lock_guard lock(seen->mutex);
                seen->loads.push_back((event == PageLoadEvent::Started ? "Started " : "Finished ") +
                                      url);
            });
        return builder;
    }

    // Building needs the parent window from SetUp. On failure there is no view to return, and a
    // fatal assertion cannot be used in a function that returns a value, so the process is aborted
    // after the error is reported.
    ShellWebView build(WebViewBuilder builder) {
        auto view = build_as_child(std::move(builder), ParentWindow::win32(parent_.handle));
        if (!view) {
            ADD_FAILURE() << "build failed: " << view.error().display();
            std::abort();
        }
        return std::move(*view);
    }
    // Builds the editor's view and waits until its page has loaded.
    ShellWebView build_editor() {
        ShellWebView view = build(editor_builder());
        // The load handler installed by editor_builder() adds the awaited entry while messages are
        // pumped. A timeout marks the test as failed but still returns the view.
        EXPECT_TRUE(pump_until(
            [&] {
                const std::lock_guard lock(seen_->mutex);
                return std::ranges::find(seen_->loads, "Finished " + editor_url) !=
                       seen_->loads.end();
            },
            10000));
        return view;
    }

    // The JSON of `script`'s value, as ExecuteScript answers it.
    std::string evaluate(ShellWebView& view, std::string_view script) {
        // The callback fills this local while pump_until dispatches messages. Do not call this
        // function with the mutex of `seen_` held: handlers that run meanwhile lock it too, and it
        // is not recursive.
        std::optional<std::string> result;
        auto started =
            view.evaluate_script(script, [&](std::string json) { result = std::move(json); });
        EXPECT_TRUE(started.has_value());
        EXPECT_TRUE(pump_until([&] { return result.has_value(); }, 10000)) << script;
        // The fallback text is not valid JSON, so it cannot be mistaken for a real result in a
        // comparison.
        return result.value_or("<no answer>");
    }

    // Evaluates `script` until it answers `expected` (page work the test cannot wait on).
    bool eventually(ShellWebView& view, std::string_view script, std::string_view expected) {
        for (int i = 0; i < 500; ++i) {
            if (evaluate(view, script) == expected) {
                return true;
            }
            // A condition that is never true turns pump_until into a 10 ms pause that still
            // dispatches messages. With 500 rounds the pauses alone allow about 5 seconds.
            pump_until([] { return false; }, 10);
        }
        return false;
    }

    // Members of a derived fixture are destroyed before those of this class, so the runtime of
    // BrowserViewTest goes before the parent window. Views are locals of the test body and go
    // before both.
    TopWindow parent_;
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// The test's own fake runtime with the browser back-end.
class BrowserViewTest : public BrowserPageTest {
protected:
    void SetUp() override {
        BrowserPageTest::SetUp();
        // The runtime installs itself as the loader table when constructed, so it must exist
        // before a view is built. Only one may exist at a time; each test has its own, destroyed
        // with the fixture.
        runtime_.emplace(webview2_fake::FakeRuntimeOptions{
            .backend_factory = webview2_fake::browser_backend_factory_from_environment()});
    }
    std::optional<webview2_fake::TestRuntime> runtime_;
};

// The page script appends to an array that the document script creates. Run in the wrong order it
// would throw on the undefined name, and "page script" would be absent from the result.
TEST_F(BrowserViewTest, PageFromTheNativeHandlerRunsAfterTheDocumentScripts) {
    auto view = build_editor();
    EXPECT_EQ(evaluate(view, "order"), R"(["document script","page script"])");
    EXPECT_EQ(evaluate(view, "location.href"), R"("http://quorvane.localhost/index.html")");
    EXPECT_EQ(evaluate(view, "navigator.userAgent.includes('Windows')"), "true");
    ASSERT_TRUE(pump_until(
        [&] {
            const std::lock_guard lock(seen_->mutex);
            return seen_->loads.size() >= 2;
        },
        10000));
    const std::lock_guard lock(seen_->mutex);
    ASSERT_FALSE(seen_->requests.empty());
    // The first request shows the address translated back to the custom scheme, although the page
    // itself reports the http form.
    EXPECT_EQ(seen_->requests.front(), "GET quorvane://localhost/index.html");
    // Comparing the whole list also catches a repeated or swapped load event, which a search for
    // single entries would miss.
    EXPECT_EQ(seen_->loads,
              (std::vector<std::string>{"Started http://quorvane.localhost/index.html",
                                        "Finished http://quorvane.localhost/index.html"}));
}

TEST_F(BrowserViewTest, NavigationsThePageStartsAskTheNavigationHandler) {
    WebViewBuilder builder = editor_builder();
    // Allows only the editor's origin. The slash at the end matters: without it a host that merely
    // begins with the same name would pass.
    builder.attributes.navigation_handler = [seen = seen_](const std::string& url) {
        const std::lock_guard lock(seen->mutex);
        seen->navigations.push_back(url);
        return url.starts_with("http://quorvane.localhost/");
    };
    ShellWebView view = build(std::move(builder));
    // The count is cumulative over the test: 1 is the initial load, 2 the refused address and 3
    // the "?second" load.
    const auto asked = [&](std::size_t count) {
        return pump_until(
            [&] {
                const std::lock_guard lock(seen_->mutex);
                return seen_->navigations.size() >= count;
            },
            10000);
    };
    ASSERT_TRUE(asked(1));
    // Being asked comes before the load, so the document may not be there yet. The typeof check
    // avoids an error in that case, and a length of 2 means both scripts have run.
    ASSERT_TRUE(eventually(view, "typeof order === 'object' && order.length", "2"));

    // The marker lives on the window object, so it is lost as soon as a new document replaces this
    // one. That is how the checks below tell a refused navigation from an allowed one.
    evaluate(view, "window.marker = 1; location.href = 'http://elsewhere.localhost/'");
    ASSERT_TRUE(asked(2));
    // Refused: the document stays. (Had it gone on, a new document would have replaced it
    // well within this time.)
    pump_until([] { return false; }, 300);
    EXPECT_EQ(evaluate(view, "[location.href, window.marker]"), "[\"" + editor_url + "\",1]");
    // An allowed navigation within the origin. The query makes it a real load with its own
    // "Finished" entry, distinct from the first.
    evaluate(view, "location.href = '" + editor_url + "?second'");
    ASSERT_TRUE(asked(3));
    ASSERT_TRUE(pump_until(
        [&] {
            const std::lock_guard lock(seen_->mutex);
            return std::ranges::find(seen_->loads, "Finished " + editor_url + "?second") !=
                   seen_->loads.end();
        },
        10000));
    // The marker is gone and both scripts have run again, so this is a fresh document and the
    // document script applies to later navigations too.
    EXPECT_EQ(evaluate(view, "[location.href, window.marker === undefined, order.length]"),
              "[\"" + editor_url + "?second\",true,2]");
    const std::lock_guard lock(seen_->mutex);
    EXPECT_EQ(seen_->navigations,
              (std::vector<std::string>{editor_url, "http://elsewhere.localhost/",
                                        editor_url + "?second"}));
    // The refused address was put to the navigation handler but must never have led to a request
    // to a protocol handler.
    EXPECT_EQ(
        std::ranges::count_if(seen_->requests,
                              [](const std::string& r) { return r.find("elsewhere") != r.npos; }),
        0);
}

TEST_F(BrowserViewTest, LiteralDocumentRunsAfterTheDocumentScriptsWithAnAboutBlankOrigin) {
    WebViewBuilder builder(nullptr);
    // The page script stores both values itself, which captures the state at the time it ran:
    // `early` shows that window.ipc was already there for the document script.
    builder.attributes.html = "<script>window.seen = [window.early, location.href]</script>";
    builder.add_init_script("window.early = typeof window.ipc.postMessage;", true);
    auto view = build(std::move(builder));
    // This builder has no load handler, so there is no "Finished" entry to wait for and the page
    // is polled instead.
    ASSERT_TRUE(eventually(view, "window.seen !== undefined", "true"));
    EXPECT_EQ(evaluate(view, "window.seen"), R"(["function","about:blank"])");
}

TEST_F(BrowserViewTest, ScriptResultsAreJsonAsWebView2GivesThem) {
    auto view = build_editor();
    // The parentheses in the first case make the braces an object literal rather than a block. A
    // script that throws answers "null" just like one without a value, so the JSON cannot tell
    // them apart.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"({ a: [1, 'x'], b: null, c: true })", R"({"a":[1,"x"],"b":null,"c":true})"},
        {"undefined", "null"},
        {"1.5", "1.5"},
        {"'\\u00e4'", "\"\xC3\xA4\""},
        {"throw new Error('x')", "null"},
    };
    for (const auto& [script, expected] : cases) {
        EXPECT_EQ(evaluate(view, script), expected) << script;
    }
}

TEST_F(BrowserViewTest, WebMessagesReachTheIpcHandlerAndItsRepliesThePage) {
    auto view = build_editor();
    // Set only now because the address of the built view is needed. From here on each string
    // message is answered with the length of its body.
    seen_->view = &view;
    // The array must exist before the message is posted, since the reply script pushes into it.
    evaluate(view, "window.replies = []; window.ipc.postMessage('ping \u00e4')");
    ASSERT_TRUE(pump_until(
        [&] {
            const std::lock_guard lock(seen_->mutex);
            return !seen_->messages.empty();
        },
        10000));
    {
        const std::lock_guard lock(seen_->mutex);
        EXPECT_EQ(seen_->messages[0].body, "ping \xC3\xA4");
        EXPECT_EQ(seen_->messages[0].uri, "http://quorvane.localhost/index.html");
    }
    // A message that is not a string reaches no IPC handler.
    evaluate(
        view,
        "chrome.webview.postMessage({ not: 'a string' }); chrome.webview.postMessage('after')");
    // "after" is posted behind the object and acts as a fence: once it arrives, exactly two
    // recorded messages show that the object was left out.
    ASSERT_TRUE(pump_until(
        [&] {
            const std::lock_guard lock(seen_->mutex);
            return seen_->messages.size() >= 2;
        },
        10000));
    {
        const std::lock_guard lock(seen_->mutex);
        ASSERT_EQ(seen_->messages.size(), 2u);
        EXPECT_EQ(seen_->messages[1].body, "after");
    }
    // The replies are scripts into the page, in the order of the messages (UTF-8 lengths).
    EXPECT_TRUE(eventually(view, "window.replies", "[7,5]"));
    // The pointer refers to a local, and the handlers share the record, so it is cleared before
    // the view is destroyed.
    seen_->view = nullptr;
}

TEST_F(BrowserViewTest, CrossOriginFetchSendsItsPreflightToTheNativeHandler) {
    auto view = build_editor();
    // The custom header is what forces the preflight. A failed fetch stores its error text, so the
    // comparison below shows the reason instead of the wait running out.
    evaluate(view, R"(window.got = null;
        fetch('http://vexa-channel.localhost/fetch', { headers: { 'X-Channel-Data-Id': '1' } })
          .then((r) => r.json()).then((v) => { window.got = v; }, (e) => { window.got = String(e); }))");
    ASSERT_TRUE(eventually(view, "window.got !== null", "true"));
    EXPECT_EQ(evaluate(view, "window.got"), "{\"text\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\x9A\"}");
    const std::lock_guard lock(seen_->mutex);
    std::vector<std::string> channel;
    // The record also holds the request for the page itself, so only those of the channel protocol
    // are compared.
    for (const auto& request : seen_->requests) {
        if (request.find("vexa-channel://") != std::string::npos) {
            channel.push_back(request);
        }
    }
    EXPECT_EQ(channel, (std::vector<std::string>{"OPTIONS vexa-channel://localhost/fetch",
                                                 "GET vexa-channel://localhost/fetch"}));
}

} // namespace

namespace {

// No runtime of the test's own: the shell loads the stand-in WebView2Loader.dll beside the
// executable, as production loads the real one, and the DLL picks the browser back-end.
class StandInLoaderTest : public BrowserPageTest {};

TEST_F(StandInLoaderTest, ServesTheRelaysBrowserToTheProductionLoadingPath) {
    auto view = build_editor();
    EXPECT_EQ(evaluate(view, "order"), R"(["document script","page script"])");
    // GetModuleHandleW finds a module only if it is already loaded and does not load one, so a
    // null result means that building the view did not bring the DLL in.
    HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
    ASSERT_NE(loader, nullptr) << "the view was not made by the stand-in loader";
    // The step through void* avoids a direct cast between unrelated function pointer types, which
    // compilers warn about.
    const auto live_objects = reinterpret_cast<long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(loader, "WebView2FakeLiveObjects")));
    ASSERT_NE(live_objects, nullptr);
    // The view is still in scope here, so the objects behind it must be counted by this DLL.
    EXPECT_GT(live_objects(), 0);
}

} // namespace
