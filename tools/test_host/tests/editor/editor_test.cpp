// The editor of the built plug-in as a DAW opens it: "clap.gui" in a real host window, the
// stand-in WebView2Loader.dll beside the plug-in putting the page into a headless browser.
#include <gtest/gtest.h>

#include <string>

#include "editor_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

using EditorOpening = EditorSession;
using EditorOpeningWithoutRuntime = EditorSessionWithoutLoader;

TEST_F(EditorOpening, OpensInTheHostWindowAndThePageRunsItsStartUp) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor) << "the plug-in offers no clap.gui";
    ASSERT_TRUE(editor->is_api_supported());
    ASSERT_TRUE(editor->create());
    ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor->show());

    EXPECT_GT(window_->child_window_count(), 0u);
    ASSERT_TRUE(pump_until([&] { return tap_->page_count() > 0; })) << "no page was opened";
    for (const char* command : {"init_gui_state", "subscribe_param_updates"}) {
        EXPECT_TRUE(pump_until([&] { return page_invoked(command); }))
            << "the page never called " << command;
    }
    EXPECT_GT(stand_in_runtime_live_objects().value_or(0), 0);

    editor->destroy();
    EXPECT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }))
        << "objects of the runtime still alive: " << stand_in_runtime_live_objects().value_or(-1);
    EXPECT_EQ(window_->child_window_count(), 0u);
}

TEST_F(EditorOpening, HideShowCloseAndReopenKeepTheSize) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->create());
    const auto initial = editor->size();
    ASSERT_TRUE(initial);
    const std::pair<std::uint32_t, std::uint32_t> chosen{initial->first + 100,
                                                         initial->second + 60};
    ASSERT_TRUE(editor->set_size(chosen.first, chosen.second));
    ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor->show());
    ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_param_updates"); }));

    EXPECT_TRUE(editor->hide());
    EXPECT_TRUE(editor->show());
    EXPECT_TRUE(page_until("document.readyState === 'complete'"));

    editor->destroy();
    ASSERT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }));
    const std::size_t pages_before = tap_->page_count();

    ASSERT_TRUE(editor->create());
    EXPECT_EQ(editor->size(), chosen);
    ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor->show());
    EXPECT_TRUE(pump_until([&] { return tap_->page_count() > pages_before; }));
    EXPECT_TRUE(pump_until([&] { return page_invoked("init_gui_state"); }));
    editor->destroy();
    EXPECT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }));
}

TEST_F(EditorOpening, DestroyingTheInstanceWithTheEditorOpenLeavesNothingAlive) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->create());
    ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor->show());
    // Still loading: the page may not have asked for anything yet.
    plugin.reset();
    EXPECT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }))
        << "objects of the runtime still alive: " << stand_in_runtime_live_objects().value_or(-1);
    EXPECT_EQ(window_->child_window_count(), 0u);
}

TEST_F(EditorOpeningWithoutRuntime, SetParentFailsWithAReportAndAudioKeepsRunning) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->create());
    EXPECT_FALSE(editor->set_parent(*window_));
    EXPECT_NE(plugin_log_text().find("gui.set_parent failed"), std::string::npos)
        << plugin_log_text();
    EXPECT_EQ(window_->child_window_count(), 0u);
    editor->destroy();

    const auto output = run(*plugin, sine(2, 48000 / 4, 440.0, 0.5));
    float peak = 0.0f;
    for (const float x : output.channels[0]) {
        peak = std::max(peak, std::abs(x));
    }
    EXPECT_GT(peak, 0.1f);
}

} // namespace
} // namespace quorvane::test_host::e2e

namespace quorvane::test_host::e2e {
namespace {

// A careless host calling the editor from a worker thread: refused without a crash, and the
// page, which stays open, is told through its backend-error banner.
TEST_F(EditorOpening, GuiCallsFromAWorkerThreadAreRefusedAndShownOnThePage) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->create());
    ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor->show());
    ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_backend_errors"); }));

    WorkerThread worker;
    bool shown = true;
    worker.run([&] {
        shown = editor->show();
        editor->hide();
        editor->set_size(640, 400);
    });
    EXPECT_FALSE(shown);
    EXPECT_TRUE(page_until("document.body.innerText.includes('non-main thread')"))
        << "the page shows no backend error";
    EXPECT_GT(window_->child_window_count(), 0u);
    editor->destroy();
    EXPECT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }));
}

} // namespace
} // namespace quorvane::test_host::e2e

namespace quorvane::test_host::e2e {
namespace {

// Closing the editor while the page's long device command (the support file) still runs:
// the view goes at once, the command's late answer finds no page, and the instance goes on
// working (a state save answers). The shell is stood in for, so no file manager opens.
TEST_F(EditorOpening, DestroyWhileADeviceCommandIsPendingLeavesNothingRunning) {
    const ShellOpenRecorder shell(*library_);
    ASSERT_TRUE(shell.installed()) << "the plug-in does not call ShellExecuteExW";
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->create());
    ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor->show());
    ASSERT_TRUE(pump_until([&] { return page_invoked("init_gui_state"); }));
    const auto asked =
        page_value("window.invoke('execute_device_command', { request: { command: "
                   "{ type: 'quorvane.generate_support_file' } } }).catch(() => {}), true");
    ASSERT_EQ(asked, true);
    ASSERT_TRUE(pump_until([&] {
        for (const auto& message : tap_->page_messages()) {
            if (message.dump().find("quorvane.generate_support_file") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));

    editor->destroy();
    EXPECT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }))
        << "objects of the runtime still alive: " << stand_in_runtime_live_objects().value_or(-1);
    EXPECT_EQ(window_->child_window_count(), 0u);
    // The command finishes by asking the shell to show the archive; its answer then comes
    // back to the main thread, which has no page to give it to.
    EXPECT_TRUE(pump_until([&] { return !shell.opened().empty(); }))
        << "the support file was never finished";
    pump_until([] { return false; }, 500ms);
    EXPECT_EQ(stand_in_runtime_live_objects(), 0);
    const auto saved = plugin->save_state();
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
}

} // namespace
} // namespace quorvane::test_host::e2e
