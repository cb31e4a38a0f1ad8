// The "clap.gui" table on a real plug-in object: offered after init, and a host that destroys
// the instance (or closes the editor) from a message handled while the editor's build waits
// leaves nothing open and frees nothing under the running call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "run_loop/run_loop.hpp"
#include "support/fake_clap_host.hpp"
#include "support/gui_record.hpp"
#include "support/instance_harness.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/gui_extension.hpp"
#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::FakeClapHost;

// A factory whose build runs what a pumped host message would do, then makes a view.
struct PumpingViews final : EditorViewFactory {
    std::expected<vexa::WebviewRef, EditorBuildError> build(const EditorViewRequest& r) override {
        log = std::make_shared<adapter_test::WebviewLog>();
        auto view = adapter_test::recording_webview(log);
        vexa::set_registry_webview(*r.registry, view);
        if (during_build)
            during_build();
        return view;
    }
    std::expected<std::string, std::string> runtime_version() override { return "1"; }
    std::function<void()> during_build;
    std::shared_ptr<adapter_test::WebviewLog> log;
};

struct Opened {
    FakeClapHost host;
    adapter_test::InstanceHarness harness;
    const clap::clap_plugin* plugin = nullptr;
    const clap::clap_plugin_gui* gui = nullptr;
    std::shared_ptr<PumpingViews> views = std::make_shared<PumpingViews>();

    Opened() {
        plugin = harness.create(host);
        EXPECT_TRUE(plugin->init(plugin));
        gui = static_cast<const clap::clap_plugin_gui*>(
            plugin->get_extension(plugin, clap::CLAP_EXT_GUI));
        plugin_instance(plugin)->main_thread->editor_views = views;
        plugin_instance(plugin)->main_thread->known_folders = [] {
            return KnownFolders{.temp = std::filesystem::temp_directory_path() / "gui-ext-test"};
        };
    }
    bool set_parent() {
        clap::clap_window window{.api = "win32", .win32 = reinterpret_cast<void*>(0x99)};
        return gui->set_parent(plugin, &window);
    }
};

TEST(GuiExtension, OpensAndClosesThroughTheTable) {
    Opened o;
    ASSERT_NE(o.gui, nullptr);
    EXPECT_TRUE(o.gui->is_api_supported(o.plugin, "win32", false));
    EXPECT_TRUE(o.gui->create(o.plugin, "win32", false));
    ASSERT_TRUE(o.set_parent());
    EXPECT_TRUE(o.gui->hide(o.plugin));
    EXPECT_TRUE(o.gui->show(o.plugin));
    o.gui->destroy(o.plugin);
    EXPECT_TRUE(o.views->log->closed);
    o.plugin->destroy(o.plugin);
    EXPECT_EQ(o.harness.hooks->instances.load(), 0);
}

TEST(GuiExtension, TheInstanceDestroyedDuringTheBuildGoesOnlyAfterTheCall) {
    Opened o;
    o.views->during_build = [&] {
        o.plugin->destroy(o.plugin);
        // Deferred: the instance and its record are still whole while set_parent runs.
        EXPECT_NE(plugin_instance(o.plugin), nullptr);
        EXPECT_EQ(o.harness.hooks->instances.load(), 1);
    };
    EXPECT_FALSE(o.set_parent());
    EXPECT_TRUE(o.views->log->closed); // no editor left alive
    EXPECT_EQ(o.harness.hooks->instances.load(), 0);
}

TEST(GuiExtension, ASecondSetParentDuringTheBuildLeavesOnlyTheNewEditor) {
    Opened o;
    std::shared_ptr<adapter_test::WebviewLog> first;
    o.views->during_build = [&] {
        first = o.views->log;
        o.views->during_build = nullptr;
        EXPECT_TRUE(o.set_parent()); // the host re-parents from a pumped message
    };
    EXPECT_FALSE(o.set_parent());
    EXPECT_TRUE(first->closed);
    EXPECT_FALSE(o.views->log->closed); // the newer editor stands
    EXPECT_TRUE(plugin_instance(o.plugin)->main_thread->editor_webview.has_value());
    o.plugin->destroy(o.plugin);
    EXPECT_TRUE(o.views->log->closed);
}

} // namespace
