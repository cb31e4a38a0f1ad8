// The bridged view end to end: built as the editor builds it (command registry, bridge script,
// archive, channel data), over the fake runtime whose page is a real headless browser, reached
// through the browser relay this test runs under (it sets QUORVANE_BROWSER_RELAY). The page's
// state is read back with ExecuteScript. Windows need a display under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "loop_fixture.hpp"
#include "vexa_bridge/bridge_builder.hpp"
#include "vexa_channel/channel_scripts.hpp"
#include "vexa_command/channel_args.hpp"
#include "webview2_fake/browser_backend.hpp"
#include "webview2_fake/test_runtime.hpp"

namespace vexa {
namespace {

using nlohmann::json;
using vartel::run_loop::testing::LoopScope;
using velm::webview2::Header;
using velm::webview2::ProtocolHandler;
using velm::webview2::ProtocolRequest;
using velm::webview2::ProtocolResponse;
using velm::webview2::Responder;

std::wstring widen(std::string_view text) {
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(std::max(n, 0)));
    return wide;
}

std::string narrow(std::wstring_view text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
    return bytes;
}

// make_fixture.py's archive: a module script, a second module under a text name, a font.
std::vector<std::uint8_t> page_archive() {
    std::ifstream in(std::string(VEXA_BRIDGE_FIXTURES) + "/page.zip", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A text of "ä€🎚" (9 bytes) and ASCII whose envelope as message `index` is `envelope_bytes`
// long.
json text_with_envelope(std::size_t envelope_bytes, std::uint32_t index) {
    const std::size_t frame = message_envelope(json(""), index)->size();
    const std::size_t content = envelope_bytes - frame;
    std::string text;
    for (std::size_t i = 0; i + 9 <= content; i += 9) {
        text += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\x9A";
    }
    text.append(content - text.size(), 'x');
    return json(text);
}

// The browser back-end, reachable by the test for scripts whose results it reads. The bridge's
// own scripts go through the same back-end.
struct PageProbe {
    webview2_fake::PageBackend* backend = nullptr; // [ui-thread] while the view is open
};

class ProbedBackend final : public webview2_fake::PageBackend {
public:
    ProbedBackend(std::unique_ptr<webview2_fake::PageBackend> inner,
                  std::shared_ptr<PageProbe> probe)
        : inner_(std::move(inner))
        , probe_(std::move(probe)) {
        probe_->backend = inner_.get();
    }
    ~ProbedBackend() override { forget(); }

    void attach(webview2_fake::PageHost& host) override { inner_->attach(host); }
    void add_document_script(const std::wstring& id, const std::wstring& script) override {
        inner_->add_document_script(id, script);
    }
    void remove_document_script(const std::wstring& id) override {
        inner_->remove_document_script(id);
    }
    void add_resource_filter(const std::wstring& pattern) override {
        inner_->add_resource_filter(pattern);
    }
    void navigate(const std::wstring& uri, const std::wstring& method,
                  const std::wstring& header_text) override {
        inner_->navigate(uri, method, header_text);
    }
    void navigate_to_string(const std::wstring& html) override { inner_->navigate_to_string(html); }
    void execute_script(const std::wstring& script,
                        std::function<void(HRESULT, std::wstring)> done) override {
        inner_->execute_script(script, std::move(done));
    }
    void post_web_message(const std::wstring& message, bool is_json) override {
        inner_->post_web_message(message, is_json);
    }
    void close() override {
        forget();
        inner_->close();
    }

private:
    void forget() {
        if (probe_->backend == inner_.get()) {
            probe_->backend = nullptr;
        }
    }
    std::unique_ptr<webview2_fake::PageBackend> inner_;
    std::shared_ptr<PageProbe> probe_;
};

// What reached the channel-data protocol: "METHOD URI", in order. Handlers may run on any thread.
struct ChannelTraffic {
    std::mutex mutex;
    std::vector<std::string> requests;

    void add(std::string request) {
        const std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
    }
    std::vector<std::string> snapshot() {
        const std::lock_guard lock(mutex);
        return requests;
    }
    std::size_t count(std::string_view method) {
        const std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::ranges::count_if(
            requests, [&](const std::string& r) { return r.starts_with(method); }));
    }
};

class HostWindow {
public:
    HostWindow()
        : window_(CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    ~HostWindow() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    HWND get() const { return window_; }

private:
    HWND window_;
};

class BrowserEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.get(), nullptr) << "no window: run under a display (Xvfb)";
        auto browser = webview2_fake::browser_backend_factory_from_environment();
        ASSERT_TRUE(browser)
            << "run under tools/browser_relay/relay.mjs, which sets QUORVANE_BROWSER_RELAY";
        runtime.emplace(
            webview2_fake::FakeRuntimeOptions{.backend_factory = [browser, probe = probe] {
                return std::make_unique<ProbedBackend>(browser(), probe);
            }});

        registry->register_command("echo", immediate_handler([](const CommandContext& context) {
                                       return CommandResult(context.args.at("value"));
                                   }));
        registry->register_command("fail", immediate_handler([](const CommandContext& context) {
                                       return CommandResult(
                                           std::unexpected(context.args.at("error")));
                                   }));
        registry->register_command(
            "subscribe", immediate_handler([this](const CommandContext& context) {
                auto opened = channel_from_args(context, "channel");
                if (!opened) {
                    return CommandResult(std::unexpected(json(opened.error())));
                }
                channel.emplace(std::move(*opened));
                return CommandResult(json(nullptr));
            }));
    }

    void TearDown() override {
        channel.reset();
        (void)take_registry_webview(*registry);
        view.reset();
        if (runtime) {
            runtime->run_until_idle();
        }
    }

    // Builds the view as the editor does and waits for the archive's page to have run its module.
    // `strip_preflight_origin`: the channel-data protocol's preflight answers lose their
    // Access-Control-Allow-Origin on the way to the browser.
    void open_editor(bool strip_preflight_origin = false) {
        auto builder = attach_command_registry(new_bridge_builder(context), registry);
        watch_channel_data(builder, strip_preflight_origin);
        auto served = serve_zip_archive(std::move(builder), "quorvane", archive);
        ASSERT_TRUE(served) << served.error().display();
        auto built =
            build_webview_as_child(with_start_url(std::move(*served), "quorvane://localhost/"),
                                   velm::webview2::ParentWindow::win32(host.get()));
        ASSERT_TRUE(built) << built.error().display();
        view.emplace(std::move(*built));
        ASSERT_TRUE(eventually("document.readyState === 'complete' && window.moduleAnswer === 42"))
            << evaluate("[location.href, document.readyState, String(window.moduleAnswer)]");
    }

    // Every request of the channel-data protocol passes through here to the bridge's handler.
    void watch_channel_data(BridgeBuilder& builder, bool strip_preflight_origin) {
        auto& protocols = builder.shell.attributes.custom_protocols;
        auto served = std::make_shared<ProtocolHandler>(std::move(protocols.at("vexa-channel")));
        protocols["vexa-channel"] = [served, traffic = traffic, strip_preflight_origin](
                                        const std::string& webview_id, ProtocolRequest request,
                                        Responder responder) {
            traffic->add(request.method + " " + request.uri);
            const bool strip = strip_preflight_origin && request.method == "OPTIONS";
            (*served)(webview_id, std::move(request),
                      Responder([responder = std::move(responder),
                                 strip](ProtocolResponse response) mutable {
                          if (strip) {
                              std::erase_if(response.headers, [](const Header& header) {
                                  return header.first == "Access-Control-Allow-Origin";
                              });
                          }
                          responder(std::move(response));
                      }));
        };
    }

    // The JSON of the script's value, as ExecuteScript answers it.
    std::string evaluate(std::string_view script) {
        if (probe->backend == nullptr) {
            return "<no page>";
        }
        // Shared with the completion, which may still come after a time-out.
        auto result = std::make_shared<std::optional<std::string>>();
        probe->backend->execute_script(
            widen(script), [result](HRESULT, std::wstring answer) { *result = narrow(answer); });
        EXPECT_TRUE(runtime->run_until([&] { return result->has_value(); }, 20000)) << script;
        return result->value_or("<no answer>");
    }

    // Page work the test cannot wait on directly: evaluates `condition` until it holds.
    bool eventually(std::string_view condition) {
        const ULONGLONG give_up = GetTickCount64() + 30000;
        while (GetTickCount64() < give_up) {
            if (evaluate(condition) == "true") {
                return true;
            }
            runtime->run_until([] { return false; }, 10);
        }
        return false;
    }

    // A page channel collecting into window.got, handed to the native side by a command.
    void subscribe() {
        evaluate(R"(window.got = []; window.subscribed = false;
            window.pageChannel = new Channel((m) => { got.push(m); });
            invoke('subscribe', { channel: pageChannel.toIPC() }).then(() => { subscribed = true; }))");
        ASSERT_TRUE(eventually("window.subscribed"));
        ASSERT_TRUE(channel.has_value());
    }

    LoopScope loop;
    std::shared_ptr<PageProbe> probe = std::make_shared<PageProbe>();
    std::optional<webview2_fake::TestRuntime> runtime;
    HostWindow host;
    WebContext context{""};
    std::vector<std::uint8_t> archive = page_archive();
    std::shared_ptr<ChannelTraffic> traffic = std::make_shared<ChannelTraffic>();
    std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
    std::optional<WebviewRef> view;
    std::optional<Channel> channel;
};

TEST_F(BrowserEndToEnd, InvokeRepliesSettleThePagesPromisesAndForgetTheirCallbacks) {
    ASSERT_NO_FATAL_FAILURE(open_editor());
    // Errors reach the page as Error objects with the error's text as their message.
    evaluate(R"(window.settled = null;
        Promise.allSettled([
          invoke('echo', { value: { text: '\u00e4\u20ac\u{1F39A}', n: 1.5, list: [1, null] } }),
          invoke('fail', { error: 'no such preset' }),
          invoke('missing'),
          invoke('fail', { error: { code: 7 } }),
        ]).then((r) => {
          settled = r.map((x) => x.status === 'fulfilled' ? { value: x.value }
            : { error: x.reason instanceof Error ? x.reason.message : 'not an Error' });
        }))");
    ASSERT_TRUE(eventually("window.settled !== null"));
    const json settled = json::parse(evaluate("window.settled"));
    ASSERT_EQ(settled.size(), 4u);
    EXPECT_EQ(
        settled[0],
        json::parse(
            R"({"value": {"text": "\u00e4\u20ac\ud83c\udf9a", "n": 1.5, "list": [1, null]}})"));
    EXPECT_EQ(settled[1], json::parse(R"({"error": "no such preset"})"));
    EXPECT_EQ(settled[2], json::parse(R"({"error": "Command not found: missing"})"));
    EXPECT_TRUE(settled[3].contains("error") && settled[3]["error"] != "not an Error")
        << settled[3];
    EXPECT_EQ(evaluate("Object.keys(__VEXA_INTERNALS__.invoke).length + "
                       "__VEXA_INTERNALS__.callbacks.size"),
              "0");
}

TEST_F(BrowserEndToEnd, ChannelMessagesArriveInSendingOrderInlineAndFetched) {
    ASSERT_NO_FATAL_FAILURE(open_editor());
    ASSERT_NO_FATAL_FAILURE(subscribe());
    const std::vector<json> sent = {
        json("first"),
        text_with_envelope(inline_envelope_limit, 1), // the smallest fetched one
        json{{"small", true}},
        text_with_envelope(inline_envelope_limit - 1, 3), // the largest inline one
        text_with_envelope(20000, 4),
        json("last"),
    };
    ASSERT_EQ(message_envelope(sent[1], 1)->size(), 8192u);
    ASSERT_EQ(message_envelope(sent[3], 3)->size(), 8191u);

    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(channel_send(*channel, sent[i]));
    }
    {
        // A released copy sends its end marker mid-stream; the page channel stays open.
        const Channel copy = *channel;
    }
    // The rest from another thread: their scripts are carried to the view's thread.
    std::size_t sent_elsewhere = 0;
    std::thread sender([&] {
        for (std::size_t i = 3; i < sent.size(); ++i) {
            sent_elsewhere += channel_send(*channel, sent[i]).has_value() ? 1 : 0;
        }
    });
    sender.join();
    ASSERT_EQ(sent_elsewhere, 3u);

    ASSERT_TRUE(eventually("got.length >= 6")) << evaluate("got.length");
    EXPECT_EQ(json::parse(evaluate("got")), json(sent));
    EXPECT_EQ(evaluate("__VEXA_INTERNALS__.channels.has(pageChannel.id)"), "true");

    // Each fetched message made one GET of the bridge's handler, after a preflight it answered.
    const auto requests = traffic->snapshot();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "OPTIONS vexa-channel://localhost/fetch");
    EXPECT_EQ(traffic->count("GET vexa-channel://localhost/fetch"), 2u);
}

TEST_F(BrowserEndToEnd, ArchiveModuleRunsOnlyUnderAScriptContentType) {
    // open_editor waits for the archive's module script and its import to have run.
    ASSERT_NO_FATAL_FAILURE(open_editor());
    evaluate(R"(window.imported = null;
        import('./assets/answer.txt').then(() => { imported = 'ran'; }, (e) => { imported = e.name; }))");
    ASSERT_TRUE(eventually("window.imported !== null"));
    EXPECT_EQ(evaluate("window.imported"), R"("TypeError")");
}

TEST_F(BrowserEndToEnd, ArchiveWoff2FontLoads) {
    ASSERT_NO_FATAL_FAILURE(open_editor());
    evaluate(R"(window.faces = null;
        document.fonts.load('16px Fixture', '\u0100').then(
          (f) => { faces = f.map((face) => face.family + ' ' + face.status); },
          (e) => { faces = String(e); }))");
    ASSERT_TRUE(eventually("window.faces !== null"));
    EXPECT_EQ(evaluate("window.faces"), R"(["Fixture loaded"])");
    EXPECT_EQ(evaluate("document.fonts.check('16px Fixture', '\\u0100')"), "true");
}

TEST_F(BrowserEndToEnd, PreflightWithoutAllowOriginFailsTheFetchAndLaterMessagesStillArrive) {
    ASSERT_NO_FATAL_FAILURE(open_editor(/*strip_preflight_origin=*/true));
    ASSERT_NO_FATAL_FAILURE(subscribe());
    ASSERT_TRUE(channel_send(*channel, text_with_envelope(10000, 0)));
    ASSERT_TRUE(channel_send(*channel, json("after")));

    ASSERT_TRUE(eventually("got.length >= 1")) << evaluate("got.length");
    EXPECT_EQ(evaluate("got"), R"(["after"])");
    // The browser refused the answer to the preflight, so the data request itself never came.
    EXPECT_GE(traffic->count("OPTIONS"), 1u);
    EXPECT_EQ(traffic->count("GET"), 0u);
}

} // namespace
} // namespace vexa
