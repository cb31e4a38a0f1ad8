// A bridged view built over the fake WebView2 runtime: what the page's messages, requests and
// navigations meet once the shell has made the view. Needs a display (Xvfb) under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

#include "loop_fixture.hpp"
#include "vexa_bridge/bridge_builder.hpp"
#include "vexa_command/bridge_script.hpp"
#include "webview2_fake/test_runtime.hpp"

namespace vexa {
namespace {

using vartel::run_loop::testing::LoopScope;

std::vector<std::uint8_t> editor_archive() {
    std::ifstream in(std::string(VEXA_ARCHIVE_FIXTURES) + "/editor.zip", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a real top-level window to serve as the parent. It uses the system's "STATIC" class, so
// none has to be registered, and it is never shown.
class HostWindow {
public:
    HostWindow()
        : window_(CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    ~HostWindow() {
        // Creation fails where there is no display, and then there is nothing to destroy.
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    HWND get() const { return window_; }

private:
    HWND window_;
};

// Each test starts with a finished view over the fake runtime, built through the same steps an
// application would use: registry, archive, start URL, build. Tests then raise engine events on
// `runtime` and look at the calls it recorded.
class BridgedView : public ::testing::Test {
protected:
    void SetUp() override {
        // This is checked first so that a missing display is reported as such and not as a failed
        // build.
        ASSERT_NE(host.get(), nullptr) << "no window: run under a display (Xvfb)";
        registry->register_command("ping", immediate_handler([this](const CommandContext&) {
                                       ++calls;
                                       return CommandResult(nlohmann::json("pong"));
                                   }));
        auto served = serve_zip_archive(
            attach_command_registry(new_bridge_builder(context), registry), "quorvane", archive);
        ASSERT_TRUE(served);
        auto built =
            build_webview_as_child(with_start_url(std::move(*served), "quorvane://localhost/"),
                                   velm::webview2::ParentWindow::win32(host.get()));
        ASSERT_TRUE(built) << built.error().display();
        view.emplace(std::move(*built));
    }
    void TearDown() override {
        (void)take_registry_webview(*registry);
        // The registry's reference is taken out before the fixture's own handle is dropped, as
        // either one keeps the view alive. The loop then runs until idle so that closing finishes
        // while the runtime and the host window still exist.
        view.reset();
        runtime.run_until_idle();
    }

    // Counts script calls, not occurrences: a call whose arguments contain the piece twice still
    // adds one.
    std::size_t scripts_with(std::string_view piece) const {
        std::size_t n = 0;
        for (const auto& call : runtime.calls_of("ICoreWebView2::ExecuteScript")) {
            n += call.arguments.find(piece) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // Members are destroyed in reverse order, so the loop and the runtime outlast the rest, and
    // the archive bytes outlast the registry and the view.
    LoopScope loop;
    webview2_fake::TestRuntime runtime;
    HostWindow host;
    WebContext context{""};
    std::vector<std::uint8_t> archive = editor_archive();
    std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
    std::optional<WebviewRef> view;
    int calls = 0;
};

TEST_F(BridgedView, InjectsTheBridgeScriptWithInvoke) {
    bool found = false;
    for (const auto& call :
         runtime.calls_of("ICoreWebView2::AddScriptToExecuteOnDocumentCreated")) {
        // Both pieces must be in the same script. The second is expected because a registry was
        // attached, which makes the build ask for the script with invoke.
        found = found || (call.arguments.find("__VEXA_INTERNALS__") != std::string::npos &&
                          call.arguments.find("window.invoke = function") != std::string::npos);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(registry->webview().has_value());
}

TEST_F(BridgedView, CommandsFromTheEditorsDocumentAreAnsweredAndOthersAreRefused) {
    const std::wstring message = LR"({"cmd":"ping","callback":0,"error":1,"inner":{}})";
    // The foreign message is raised first, so the wait below, which ends with the reply to the
    // second, does not end before it was raised.
    runtime.raise_web_message(message, L"http://elsewhere.example/");
    runtime.raise_web_message(message, L"http://quorvane.localhost/index.html");
    // Callback 0 is the success callback named in the message, so this waits for a successful
    // answer and would time out on an error.
    ASSERT_TRUE(runtime.run_until([&] { return scripts_with("invoke[0](") > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(scripts_with("pong"), 1u);
}

TEST_F(BridgedView, TheArchiveAndChannelDataAreServed) {
    // The engine sees a custom protocol as an http host under "localhost", so these are the
    // addresses by which the page reaches "quorvane" and "vexa-channel".
    auto index = runtime.raise_resource_request({.uri = L"http://quorvane.localhost/"});
    auto preflight = runtime.raise_resource_request(
        {.uri = L"http://vexa-channel.localhost/fetch", .method = L"OPTIONS"});
    // Responses arrive through the loop, in no order the test relies on, so it waits for both
    // before reading either.
    ASSERT_TRUE(runtime.run_until(
        [&] { return index->response.has_value() && preflight->response.has_value(); }));
    EXPECT_EQ(index->response->status, 200);
    EXPECT_NE(index->response->header_text.find(L"text/html"), std::wstring::npos);
    EXPECT_EQ(preflight->response->status, 200);
    EXPECT_NE(preflight->response->header_text.find(L"Access-Control-Allow-Headers"),
              std::wstring::npos);
}

TEST_F(BridgedView, NavigationsAndNewWindowsElsewhereAreCancelled) {
    auto own = runtime.raise_navigation_starting(L"http://quorvane.localhost/help/en.html");
    auto away = runtime.raise_navigation_starting(L"https://example.com/");
    auto popup = runtime.raise_new_window_requested(L"https://example.com/");
    runtime.run_until_idle();
    EXPECT_FALSE(own->cancelled);
    EXPECT_TRUE(away->cancelled);
    // Marking the request as handled without supplying a window keeps the engine from opening one
    // of its own.
    EXPECT_TRUE(popup->handled);
}

TEST_F(BridgedView, EmptyingTheRegistrySlotClosesTheViewWithTheEditorsHandle) {
    // The registry holds the view and the view's message handler holds the registry: dropping
    // the editor's handle alone keeps both.
    view.reset();
    runtime.run_until_idle();
    EXPECT_GT(runtime.live_objects(), 0);
    // The returned reference is a temporary and dies with this statement, and with it the last
    // handle to the view.
    ASSERT_TRUE(take_registry_webview(*registry));
    runtime.run_until_idle();
    EXPECT_EQ(runtime.live_objects(), 0);
    // Only the fixture's own pointer is left, which shows that the message handler and its copy of
    // the registry went away with the view.
    EXPECT_EQ(registry.use_count(), 1);
}

} // namespace
} // namespace vexa
