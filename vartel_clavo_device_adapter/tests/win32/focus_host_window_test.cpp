// The page's request to give the focus back to the host, through the bridge's dispatch into
// the real WebView2 shell (over the fake runtime) inside a real host window: afterwards the
// host's window has the keyboard focus, not the view's.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "run_loop/run_loop.hpp"
#include "support/gui_record.hpp"
#include "support/page_scripts.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/gui_commands.hpp"
#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"
#include "vexa_command/invoke.hpp"
#include "webview2_fake/test_runtime.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using nlohmann::json;
using vartel::run_loop::RunLoop;

// Owns a top-level window for the length of a test. STATIC is a class the system already provides,
// so none has to be registered. Creation can fail and leave a null handle, which the test checks
// before using it; the destructor skips it.
class HostWindow {
public:
    HostWindow()
        : window_(CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {
    }
    ~HostWindow() {
        if (window_ != nullptr)
            DestroyWindow(window_);
    }
    // A copy would destroy the same handle a second time.
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND get() const { return window_; }

private:
    HWND window_;
};

// The steps depend on each other: the run loop comes first, then runtime and host window, then the
// registry with its commands, and last the view built inside the host. The inner block ends before
// RunLoop::shutdown(), so these objects are destroyed while the loop still exists.
TEST(FocusHostWindow, MovesTheFocusFromTheViewToTheHostsWindow) {
    ASSERT_TRUE(RunLoop::init().has_value());
    {
        webview2_fake::TestRuntime runtime;
        HostWindow host;
        ASSERT_NE(host.get(), nullptr) << "no window: run under a display (Xvfb)";
        auto record = adapter_test::make_gui_record();
        record->command_registry = std::make_shared<CommandRegistry>();
        register_gui_commands(*record->command_registry, gui_command_states(*record));

        const EditorViewRequest request{
            .data_directory = std::filesystem::temp_directory_path() / "quorvane-focus-test",
            .content = nullptr,
            .bounds = {0, 0, 800, 600},
            .parent_window = reinterpret_cast<std::uintptr_t>(host.get()),
            .registry = record->command_registry};
        auto built = platform_editor_view_factory()->build(request);
        ASSERT_TRUE(built) << built.error().display;
        std::optional<vexa::WebviewRef> view(std::move(*built));
        // The view exists only after the commands were registered, so it is handed to the registry
        // here, before the message is dispatched.
        vexa::set_registry_webview(*record->command_registry, *view);

        // The page has the focus, as after a click into the editor.
        const HWND browser = runtime.view().host_window;
        ASSERT_NE(browser, nullptr);
        // The focus is put on the view and confirmed first; otherwise the final check could pass
        // because the host had it all along.
        SetFocus(browser);
        ASSERT_EQ(GetFocus(), browser);

        // The message's URL belongs to the one origin listed. Its callback id is 0 and its error
        // id 1, so a successful reply calls invoke[0] and a failed one invoke[1].
        vexa::on_ipc_message(
            record->command_registry, vexa::InvokeOrigins{{"http://quorvane.localhost"}, false},
            vexa::IpcMessage{"http://quorvane.localhost/",
                             R"({"cmd":"focus_host_window","callback":0,"error":1,"inner":{}})"});
        // Looks through the recorded scripts again at each poll and accepts only the success
        // callback, so an error reply does not end the wait as a success.
        const auto replied = [&] {
            for (const auto& call : runtime.calls_of("ICoreWebView2::ExecuteScript"))
                if (call.arguments.find("invoke[0](") != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(runtime.run_until(replied));
        EXPECT_EQ(GetFocus(), host.get());
        for (const auto& call : runtime.calls_of("ICoreWebView2::ExecuteScript")) {
            // Scripts without an invoke call are passed over; each reply found must carry the ok
            // answer, and the script's text is printed if it does not.
            if (call.arguments.find("invoke[") != std::string::npos) {
                EXPECT_NE(call.arguments.find(R"({"ok":true})"), std::string::npos)
                    << call.arguments;
            }
        }

        (void)vexa::take_registry_webview(*record->command_registry);
        // The registry gives up its view first, then the test's own reference goes, then the
        // remaining queued work runs. Only after that does a count of 0 show that no fake WebView2
        // object was leaked.
        view.reset();
        runtime.run_until_idle();
        EXPECT_EQ(runtime.live_objects(), 0);
    }
    RunLoop::shutdown();
}

} // namespace
