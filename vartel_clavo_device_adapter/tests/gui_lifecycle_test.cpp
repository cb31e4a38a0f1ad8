// The editor's window lifecycle against a web-view factory of the test's own: the api calls,
// the strict thread check of every checked call, set_parent's content by kind, its failures
// with the report, and closing that really drops the view (the registry's handle included),
// also when the host closes the editor while the build waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "run_loop/run_loop.hpp"
#include "support/fake_device.hpp"
#include "support/gui_record.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/editor_paths.hpp"
#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size_calls.hpp"
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
namespace fs = std::filesystem;
using adapter_test::WebviewLog;
using vartel::run_loop::RunLoop;

struct FakeViews final : EditorViewFactory {
    std::expected<vexa::WebviewRef, EditorBuildError> build(const EditorViewRequest& r) override {
        requests.push_back(r);
        // The hook runs before the view exists, so a test can close the editor in the middle of a
        // build. The build still goes on and returns a view, which the caller then has to drop.
        if (during_build)
            during_build();
        // A failing build returns before the log is replaced, so log still belongs to the view
        // built before it.
        if (fail)
            return std::unexpected(*fail);
        // Each view gets its own log. A test that wants to look at an earlier view must copy the
        // pointer before the next open().
        log = std::make_shared<WebviewLog>();
        auto view = adapter_test::recording_webview(log);
        vexa::set_registry_webview(*r.registry, view); // as the bridge's build does
        return view;
    }
    std::expected<std::string, std::string> runtime_version() override {
        if (version)
            return *version;
        return std::unexpected(std::string("runtime not found"));
    }
    std::vector<EditorViewRequest> requests;
    // Stays in force for later builds until a test resets it.
    std::optional<EditorBuildError> fail;
    std::optional<std::string> version = "120.0.1";
    std::function<void()> during_build;
    std::shared_ptr<WebviewLog> log;
};

// A redacted text as this system writes it: "~/" and then the rest with its own separators.
std::string redacted(std::string rest) {
    // The preferred separator is a wide character on Windows, hence the cast to char.
    const char separator = static_cast<char>(fs::path::preferred_separator);
    for (char& c : rest)
        if (c == '/')
            c = separator;
    // The slash after the tilde is added after the loop, so it stays a forward slash: on Windows
    // "a/b" becomes "~/a\b".
    return "~/" + rest;
}

class Lifecycle : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RunLoop::init().has_value());
        // The process id keeps test processes that run at the same time out of each other's
        // folders; the removal clears what an earlier run with the same id may have left.
        root = fs::temp_directory_path() / ("lifecycle-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        record = adapter_test::make_gui_record();
        // The shared part is changed as a copy and then swapped in. The plug-in id set here later
        // becomes the last component of the data folder.
        auto shared = std::make_shared<PluginShared>(*record->shared);
        shared->plugin.plugin_id = "com.briso-made.quorvane";
        shared->host_name = "Test Host";
        shared->host_vendor = "Vendor";
        shared->host_version = "1.2";
        record->shared = shared;
        record->command_registry = std::make_shared<CommandRegistry>();
        record->event_hub = ParameterEventHub::create();
        record->command_queue = new_gui_noop_task();
        record->device_slot =
            std::make_shared<DeviceSlot>(std::make_unique<adapter_test::FakeDevice>());
        record->param_sync = build_param_sync_state({});
        record->editor_views = views;
        // The folders are read through this at call time, so a test can change the member after
        // SetUp and the next open() sees it.
        record->known_folders = [this] { return folders; };
        // The application data folders lie under the profile, which is what lets a report show
        // them as "~/...".
        folders = {.roaming_app_data = root / "home" / "AppData" / "Roaming",
                   .local_app_data = root / "home" / "AppData" / "Local",
                   .profile = root / "home",
                   .temp = root / "tmp"};
    }
    void TearDown() override {
        // The order matters: the editor ends while its record exists, the record goes while the
        // run loop is still up, and the pump lets queued work run before the shutdown.
        end_editor(*record);
        record.reset();
        adapter_test::pump_a_little();
        RunLoop::shutdown();
        fs::remove_all(root);
    }
    // The handle is no real window. It only has to be non-zero, since a null one is refused, and
    // the fake factory merely records it.
    bool open() {
        clap::clap_window window{.api = "win32", .win32 = reinterpret_cast<void*>(0x1234)};
        return gui_set_parent(*record, &window);
    }
    // The cast is unchecked and relies on make_gui_record having installed RecordingHooks.
    std::vector<vartel::clavo_device_adapter::GuiFailureReport> failures() {
        return static_cast<adapter_test::RecordingHooks&>(*record->shared->diagnostics_hooks)
            .gui_failures();
    }

    fs::path root;
    KnownFolders folders;
    std::shared_ptr<FakeViews> views = std::make_shared<FakeViews>();
    std::unique_ptr<PluginMainThread> record;
};

TEST_F(Lifecycle, ApiCalls) {
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    // Both calls must give the same answer for a row. The name is matched exactly, so "WIN32"
    // fails, a floating window is refused even for win32, and a null name is a plain refusal.
    for (const Case& c :
         {Case{"win32", false, true}, Case{"win32", true, false}, Case{"cocoa", false, false},
          Case{"WIN32", false, false}, Case{nullptr, false, false}}) {
        SCOPED_TRACE(c.api ? c.api : "(null)");
        EXPECT_EQ(gui_is_api_supported(*record, c.api, c.floating), c.supported);
        EXPECT_EQ(gui_create(*record, c.api, c.floating), c.supported);
    }
    // Both outputs start at values other than the expected ones, so the checks prove that the call
    // wrote them.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui_get_preferred_api(*record, &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui_get_preferred_api(*record, nullptr, &floating));
    EXPECT_TRUE(views->requests.empty()); // create builds nothing
    // show before any set_parent does nothing, and succeeds
    EXPECT_TRUE(gui_show(*record));
    EXPECT_FALSE(record->editor_visible->load());
}

TEST_F(Lifecycle, EveryCheckedCallRefusesAnotherThreadAndChangesNothing) {
    // An editor is opened first, so that a call wrongly let through would have something to
    // change.
    ASSERT_TRUE(open());
    clap::clap_window window{.api = "win32", .win32 = reinterpret_cast<void*>(0x1234)};
    const char* api = nullptr;
    bool floating = false;
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"gui.is_api_supported", [&] { return gui_is_api_supported(*record, "win32", false); }},
        {"gui.get_preferred_api", [&] { return gui_get_preferred_api(*record, &api, &floating); }},
        {"gui.create", [&] { return gui_create(*record, "win32", false); }},
        {"gui.set_parent", [&] { return gui_set_parent(*record, &window); }},
        {"gui.show", [&] { return gui_show(*record); }},
        {"gui.hide", [&] { return gui_hide(*record); }},
        {"gui.set_transient", [&] { return gui_set_transient(*record, &window); }},
        {"gui.destroy",
         [&] {
             // gui_destroy returns nothing, so the lambda supplies the false itself; for this row
             // only the state checks below tell whether the call was refused.
             gui_destroy(*record);
             return false;
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // Starts as true, so a false can only come from the call. The thread is joined at once, so
        // the record is never used by two threads together.
        bool answer = true;
        std::thread([&] { answer = call(); }).join();
        EXPECT_FALSE(answer);
        EXPECT_TRUE(record->editor_visible->load());
        EXPECT_TRUE(record->editor_webview.has_value());
        // The one request is from the open() above; a second would mean that gui.set_parent had
        // built from the wrong thread.
        EXPECT_EQ(views->requests.size(), 1u);
    }
    EXPECT_FALSE((*record->backend_errors->pending.lock())->empty());
}

TEST_F(Lifecycle, OpensInTheDataFolderWithTheConfiguredContent) {
    ASSERT_TRUE(open());
    ASSERT_EQ(views->requests.size(), 1u);
    // This refers into the vector, so it must not be used after the second open() below, whose
    // push_back may move the elements.
    const EditorViewRequest& r = views->requests[0];
    EXPECT_EQ(r.data_directory, root / "home" / "AppData" / "Roaming" / "briso-made" / "vartel" /
                                    "data" / "clavo-device-adapter" / "com.briso-made.quorvane");
    EXPECT_TRUE(fs::is_directory(r.data_directory));
    EXPECT_EQ(r.parent_window, 0x1234u);
    // Compares addresses: the request points at the content held in the shared record, not at a
    // copy.
    EXPECT_EQ(r.content, &record->shared->plugin.gui->content);
    EXPECT_EQ(r.bounds.width, 960u);
    EXPECT_EQ(r.bounds.height, 480u);
    EXPECT_TRUE(record->editor_visible->load());
    EXPECT_EQ(record->command_registry->size(), 11u); // every editor command
    EXPECT_TRUE(gui_hide(*record));
    EXPECT_FALSE(record->editor_visible->load());
    EXPECT_FALSE(views->log->closed); // hide leaves the view as it is
    EXPECT_TRUE(gui_show(*record));
    EXPECT_TRUE(record->editor_visible->load());

    // Without a content configuration: the developer page, in the default size.
    auto shared = std::make_shared<PluginShared>(*record->shared);
    shared->plugin.gui.reset();
    record->shared = shared;
    // Set by hand, because the record was made with the product's configuration and started at 960
    // x 480.
    record->editor_logical_size = {520.0, 680.0};
    ASSERT_TRUE(open());
    EXPECT_EQ(views->requests.back().content, nullptr);
}

TEST_F(Lifecycle, DestroyDropsTheViewEvenTheRegistrysHandle) {
    ASSERT_TRUE(open());
    // Kept apart because the next build replaces views->log.
    auto log = views->log;
    gui_destroy(*record);
    // build() put one handle in the registry and returned another, so the view is gone only when
    // both have been released.
    EXPECT_TRUE(log->closed);
    EXPECT_FALSE(record->command_registry->webview().has_value());
    EXPECT_FALSE(record->editor_webview.has_value());
    EXPECT_FALSE(record->editor_visible->load());
    // A second editor replaces the first the same way.
    ASSERT_TRUE(open());
    auto second = views->log;
    ASSERT_TRUE(open());
    EXPECT_TRUE(second->closed);
}

TEST_F(Lifecycle, AHostCloseDuringTheBuildLeavesNoEditor) {
    views->during_build = [this] { gui_destroy(*record); };
    // The build itself succeeds here, so the false comes from the close that happened meanwhile.
    EXPECT_FALSE(open());
    // The view was made and registered after gui_destroy had returned, so gui_set_parent has to
    // drop both handles itself once the build is back.
    EXPECT_TRUE(views->log->closed);
    EXPECT_FALSE(record->editor_webview.has_value());
    EXPECT_FALSE(record->command_registry->webview().has_value());
    EXPECT_FALSE(record->editor_visible->load());
}

TEST_F(Lifecycle, FailuresAndTheReport) {
    // A window that is no win32 window: the earlier editor is already gone.
    ASSERT_TRUE(open());
    auto log = views->log;
    // The handle is valid in form, so the api name alone causes the refusal; the next window has
    // the right name and a null handle.
    clap::clap_window cocoa{.api = "cocoa", .win32 = reinterpret_cast<void*>(0x1234)};
    EXPECT_FALSE(gui_set_parent(*record, &cocoa));
    EXPECT_TRUE(log->closed);
    clap::clap_window zero{.api = "win32", .win32 = nullptr};
    EXPECT_FALSE(gui_set_parent(*record, &zero));

    // The archive cannot be opened: no report.
    views->fail = EditorBuildError{.archive = true, .debug = "Io(\"bad\")", .display = "bad"};
    EXPECT_FALSE(open());
    // This also covers the two refused windows above: neither of them left a report.
    EXPECT_TRUE(failures().empty());

    // The build fails: a report with every field, the home folder as "~".
    views->fail = EditorBuildError{.archive = false,
                                   .debug = R"(WebView("no runtime"))",
                                   .display = "WebView error: no runtime"};
    // Without a version the factory answers with an error, and the report carries that text as
    // "unavailable: ..." in the version's place.
    views->version.reset();
    EXPECT_FALSE(open());
    ASSERT_EQ(failures().size(), 1u);
    const auto report = failures()[0];
    EXPECT_EQ(report.message, "Failed to build WebView for Quorvane GUI");
    EXPECT_EQ(report.gui_phase, "gui.set_parent.build_as_child");
    EXPECT_EQ(report.plugin_display_name, "Quorvane");
    EXPECT_EQ(report.host_name, "Test Host");
    EXPECT_EQ(report.host_vendor, "Vendor");
    EXPECT_EQ(report.host_version, "1.2");
    EXPECT_EQ(report.error_debug, R"(WebView("no runtime"))");
    EXPECT_EQ(report.error_display, "WebView error: no runtime");
    EXPECT_EQ(report.logical_width, 960.0);
    EXPECT_EQ(report.logical_height, 480.0);
    EXPECT_EQ(report.scale_factor, 1.0);
    // The folder is below root/home, the profile, so that part becomes "~" and the rest keeps the
    // system's separators.
    EXPECT_EQ(report.webview_data_dir,
              redacted("AppData/Roaming/briso-made/vartel/data/clavo-device-adapter/"
                       "com.briso-made.quorvane"));
    EXPECT_EQ(report.webview2_runtime_version, "unavailable: runtime not found");
    EXPECT_FALSE(report.host_process_name.empty());
    EXPECT_FALSE(record->editor_visible->load());
    EXPECT_TRUE(record->editor_web_context.has_value()); // kept until the next set_parent

    // The data folder cannot be made (a file stands in its way): no build at all.
    views->fail.reset();
    // The temporary stream closes at the end of this statement, so the file is in place before
    // open() tries to make a folder beneath it.
    std::ofstream(root / "blocked") << "x";
    folders.roaming_app_data = root / "blocked" / "Roaming";
    // build() records a request even when it fails, so an unchanged count shows that the factory
    // was never reached.
    const auto builds = views->requests.size();
    EXPECT_FALSE(open());
    EXPECT_EQ(views->requests.size(), builds);
}

TEST(EditorPaths, DataFolderAndRedaction) {
    EXPECT_EQ(sanitize_name_component("com.briso-made.quorvane"), "com.briso-made.quorvane");
    // The space becomes one underscore, and so does the two-byte UTF-8 character, giving "a_b_z".
    // Dots and hyphens are kept, as the row above shows.
    EXPECT_EQ(sanitize_name_component("a b\xC3\xA9z"), "a_b_z");
    const KnownFolders all{.roaming_app_data = "/u/me/AppData/Roaming",
                           .local_app_data = "/u/me/AppData/Local",
                           .profile = "/u/me",
                           .temp = "/t"};
    KnownFolders no_local = all;
    // Only the local folder is taken away. Roaming is still known, yet the data folder moves under
    // temp, and the last row below is no longer redacted either.
    no_local.local_app_data.reset();
    EXPECT_EQ(webview_data_directory("x y", all),
              fs::path("/u/me/AppData/Roaming/briso-made/vartel/data/clavo-device-adapter/x_y"));
    EXPECT_EQ(webview_data_directory("x", no_local), fs::path("/t/vartel-clavo-device-adapter/x"));

    struct Case {
        const char* path;
        const KnownFolders* folders;
        const char* shown;
    };
    for (const Case& c :
         {Case{"/u/me", &all, "~"}, Case{"/u/me/", &all, "~"}, Case{"/u/me/a/b", &all, "~/a/b"},
          Case{"/u/meow/a", &all, "/u/meow/a"}, // a prefix, not a component
          Case{"/u", &all, "/u"}, Case{"/u/me/a", &no_local, "/u/me/a"}}) {
        SCOPED_TRACE(c.path);
        const std::string_view want = c.shown;
        // Only results that begin with "~/" have their separators rewritten; "~" alone and paths
        // left unredacted are compared as they stand.
        EXPECT_EQ(redact_user_home(c.path, *c.folders),
                  want.starts_with("~/") ? redacted(std::string(want.substr(2))) : c.shown);
    }
}

} // namespace
