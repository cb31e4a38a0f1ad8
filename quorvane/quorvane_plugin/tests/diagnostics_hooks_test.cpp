/*
 * Drives DiagnosticsHooks as a plugin instance would and checks what arrives at the fake transport
 * and log. The fixture builds a rig and puts the hooks on top of its Diagnostics object; a client
 * runs only once consent is on and an instance exists, which start_reporting arranges. Reports
 * made after that reach the transport as JSON events in call order, together with the tags and
 * breadcrumbs the client holds. One test repeats the calls from several threads while the client
 * starts and stops, and the last one checks the number text used in extras.
 */
#include "quorvane_plugin/diagnostics_hooks.hpp"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics_fakes.hpp"

namespace quorvane {
namespace {

using testing::DiagnosticsRig;
using testing::Json;

// The flags are plain data and need not agree with the ids: is_run_loop_thread is true although
// the current thread's ids differ from the recorded ones. The two flags have opposite values so
// that swapped extras would show up. is_os_main_thread stays unset for the tests to fill in.
ThreadViolationReport strict_report() {
    ThreadViolationReport report;
    report.message = "params.flush called off the main thread";
    report.current_runtime_thread_id = "ThreadId(7)";
    report.current_platform_thread_id = "SystemThreadId(4242)";
    report.recorded_clap_main_runtime_thread_id = "ThreadId(1)";
    report.recorded_clap_main_platform_thread_id = "SystemThreadId(100)";
    report.recorded_run_loop_runtime_thread_id = "ThreadId(1)";
    report.recorded_run_loop_platform_thread_id = "SystemThreadId(100)";
    report.code = "clap.main_thread_violation";
    report.api = "params.flush";
    report.is_clap_main_thread = false;
    report.is_run_loop_thread = true;
    report.level = 2;
    return report;
}

// webview2_user_data_folder_env is left unset on purpose, because one test expects the text
// "unset" for it.
GuiFailureReport gui_report() {
    GuiFailureReport report;
    report.message = "WebView2 could not be built";
    report.gui_phase = "set_parent";
    report.plugin_display_name = "Quorvane";
    report.host_name = "Some DAW";
    report.error_debug = "E_FAIL(0x80004005)";
    report.error_display = "Unspecified error";
    report.logical_width = 960.0;
    report.logical_height = 480.0;
    report.scale_factor = 1.5;
    report.webview_data_dir = "C:\\Users\\u\\AppData\\Roaming\\Brisomade\\Quorvane\\WebView2";
    report.webview2_runtime_version = "120.0.2210.91";
    report.host_vendor = "Vendor";
    report.host_version = "1.2.3";
    report.host_process_name = "daw.exe";
    return report;
}

struct HooksFixture : ::testing::Test {
    DiagnosticsRig rig;
    // Must be declared after rig: members are initialised in declaration order, and this
    // initialiser dereferences rig.diagnostics.
    std::shared_ptr<DiagnosticsHooks> hooks = make_diagnostics_hooks(*rig.diagnostics);

    // A failed ASSERT leaves only this helper, so the calling test carries on after it.
    void start_reporting() {
        rig.diagnostics->set_crash_reporting_consent(true);
        hooks->instance_created();
        ASSERT_TRUE(rig.running());
    }
};

TEST_F(HooksFixture, InstanceHooksDriveTheSwitchAndHostInfoWaitsForTheStart) {
    // No client exists yet, so the host info has to be stored and put on the client as a tag when
    // it starts.
    hooks->set_host_info(HostInfo{"Some DAW", "vst3"});
    rig.diagnostics->set_crash_reporting_consent(true);
    hooks->instance_created();
    hooks->instance_created();
    // The count goes 1, 2, 1 here, and the client must survive until the second destroy brings it
    // to 0.
    hooks->instance_destroyed();
    ASSERT_TRUE(rig.running());
    EXPECT_EQ(rig.diagnostics->current_client()->tags().at("host_name"), "Some DAW");
    hooks->instance_destroyed();
    EXPECT_FALSE(rig.running());
    // A third destroy finds the count at 0 and is refused. Its error is looked up with back()
    // because the start and stop have already logged their own lines.
    hooks->instance_destroyed();
    EXPECT_EQ(rig.log->snapshot().back(),
              "ERROR Quorvane Sentry diagnostics instance count underflow");
}

TEST_F(HooksFixture, ThreadViolationEventLevelTagsExtrasAndBreadcrumb) {
    start_reporting();
    struct Case {
        std::uint8_t level;
        std::optional<bool> is_os_main_thread;
        const char* event_level;
        const char* os_main_text;
    };
    // Level 2 becomes "error" and level 1 "warning". An unset is_os_main_thread is sent as
    // "unknown", which keeps it apart from a real "false".
    const Case cases[] = {
        {2, std::nullopt, "error", "unknown"},
        {1, false, "warning", "false"},
        {1, true, "warning", "true"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ThreadViolationReport report = strict_report();
        report.level = cases[i].level;
        report.is_os_main_thread = cases[i].is_os_main_thread;
        hooks->report_thread_violation(report);

        // A report has reached the transport by the time its call returns, so event i belongs to
        // case i and no waiting is needed.
        const Json event = rig.transport->snapshot().at(i);
        EXPECT_EQ(event["level"], cases[i].event_level);
        EXPECT_EQ(event["message"]["formatted"], report.message);
        EXPECT_EQ(event["tags"]["code"], "clap.main_thread_violation");
        EXPECT_EQ(event["tags"]["api"], "params.flush");
        EXPECT_EQ(event["tags"]["product"], "quorvane"); // the session tags ride along
        const std::vector<std::pair<std::string, std::string>> expected_extras = {
            {"code", "clap.main_thread_violation"},
            {"api", "params.flush"},
            {"current_std_thread_id", "ThreadId(7)"},
            {"current_platform_thread_id", "SystemThreadId(4242)"},
            {"recorded_clap_main_std_thread_id", "ThreadId(1)"},
            {"recorded_clap_main_platform_thread_id", "SystemThreadId(100)"},
            {"recorded_run_loop_std_thread_id", "ThreadId(1)"},
            {"recorded_run_loop_platform_thread_id", "SystemThreadId(100)"},
            {"is_clap_main_thread", "false"},
            {"is_run_loop_thread", "true"},
            {"is_os_main_thread", cases[i].os_main_text},
        };
        std::vector<std::pair<std::string, std::string>> sent_extras;
        for (const auto& [key, value] : event["extra"].items()) {
            sent_extras.emplace_back(key, value.get<std::string>());
        }
        // Compared as a sequence, so the order of the extras is fixed too. "code" comes before
        // "api", which is not alphabetical, so Json has to keep insertion order.
        EXPECT_EQ(sent_extras, expected_extras);
        // The report's own breadcrumb comes with its event, and the earlier ones too.
        const Json crumbs = event["breadcrumbs"]["values"];
        // Each report adds one breadcrumb to the scope before its event is built: the first event
        // carries one and the third carries three.
        ASSERT_EQ(crumbs.size(), i + 1);
        EXPECT_EQ(crumbs.back()["category"], "clap.thread");
        EXPECT_EQ(crumbs.back()["message"], report.message);
        EXPECT_EQ(crumbs.back()["data"]["is_os_main_thread"], cases[i].os_main_text);
        // As many pairs as expected_extras has.
        EXPECT_EQ(crumbs.back()["data"].size(), 11u);
    }
    // The temporary tags did not stay on the scope.
    hooks->report_gui_failure(gui_report());
    // Reading a missing key through the non-const operator[] yields null, so equality with nullptr
    // means the tag is absent.
    EXPECT_EQ(rig.transport->snapshot().back()["tags"]["api"], nullptr);
}

TEST_F(HooksFixture, GuiFailureEventFingerprintTagsAndTextExtras) {
    start_reporting();
    hooks->report_gui_failure(gui_report());
    GuiFailureReport with_folder = gui_report();
    with_folder.webview2_user_data_folder_env = "D:\\wv2";
    // Has more digits than the six of default stream formatting, which would shorten it to
    // 1234.57.
    with_folder.logical_width = 1234.5678;
    hooks->report_gui_failure(with_folder);

    const auto events = rig.transport->snapshot();
    ASSERT_EQ(events.size(), 2u);
    const Json& event = events[0];
    EXPECT_EQ(event["level"], "error");
    // Sentry groups events by fingerprint, so a fixed one gathers these failures under one issue
    // even when their texts differ.
    EXPECT_EQ(event["fingerprint"].dump(), R"(["quorvane","gui","webview-build-failed"])");
    EXPECT_EQ(event["tags"]["code"], "gui.webview_build_failed");
    EXPECT_EQ(event["tags"]["gui_phase"], "set_parent");
    EXPECT_EQ(event["tags"]["plugin_display_name"], "Quorvane");
    // This test sets no host info, so the tag can come only from the report itself.
    EXPECT_EQ(event["tags"]["host_name"], "Some DAW");
    std::vector<std::string> keys;
    for (const auto& [key, value] : event["extra"].items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    // Fixes the order of the keys, and the loop above requires every value to be text, the numbers
    // included.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"error_debug", "error_display", "logical_width",
                                        "logical_height", "scale_factor", "webview_data_dir",
                                        "webview2_user_data_folder_env", "webview2_runtime_version",
                                        "host_vendor", "host_version", "host_process_name"}));
    // A whole number is written without a decimal point or trailing zeros.
    EXPECT_EQ(event["extra"]["logical_width"], "960");
    EXPECT_EQ(event["extra"]["scale_factor"], "1.5");
    EXPECT_EQ(event["extra"]["webview2_user_data_folder_env"], "unset");
    EXPECT_EQ(events[1]["extra"]["webview2_user_data_folder_env"], "D:\\wv2");
    EXPECT_EQ(events[1]["extra"]["logical_width"], "1234.5678");
}

TEST_F(HooksFixture, BreadcrumbDataIsAMapWhereTheLaterPairWins) {
    start_reporting();
    // "zeta" is given twice: the value "3" replaces "1", and the keys come out sorted, so "alpha"
    // precedes "zeta" although it was added after it.
    hooks->add_breadcrumb(DiagnosticBreadcrumb{
        "create_plugin", {{"zeta", "1"}, {"alpha", "2"}, {"zeta", "3"}}, "clap.lifecycle"});
    hooks->report_gui_failure(gui_report());
    const Json crumb = rig.transport->snapshot().at(0)["breadcrumbs"]["values"][0];
    EXPECT_EQ(crumb["category"], "clap.lifecycle");
    EXPECT_EQ(crumb["level"], "info");
    EXPECT_EQ(crumb["data"].dump(), R"({"alpha":"2","zeta":"3"})");
}

TEST_F(HooksFixture, WithReportingOffReportsLeaveNoTrace) {
    hooks->add_breadcrumb(DiagnosticBreadcrumb{"create_plugin", {}, "clap.lifecycle"});
    hooks->report_thread_violation(strict_report());
    hooks->report_gui_failure(gui_report());
    // A crumb dropped while off does not turn up once reporting starts.
    start_reporting();
    hooks->report_gui_failure(gui_report());
    const auto events = rig.transport->snapshot();
    ASSERT_EQ(events.size(), 1u);
    // A GUI failure adds no breadcrumb of its own, unlike a thread violation, so a missing
    // "breadcrumbs" key shows that the early crumb is gone.
    EXPECT_FALSE(events[0].contains("breadcrumbs"));
    // The only line is the start's own.
    EXPECT_EQ(rig.log->snapshot(),
              std::vector<std::string>{"INFO Quorvane Sentry diagnostics enabled"});
}

// Three threads report without pause while this thread moves the instance count between 0 and 1,
// so calls hit the client while it is starting, running, closing or absent. How many events get
// through depends on timing and is not checked; only the end state and the number of starts are
// fixed.
TEST_F(HooksFixture, ReportsFromHostThreadsWhileReportingSwitches) {
    rig.diagnostics->set_crash_reporting_consent(true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    for (int t = 0; t < 3; ++t) {
        reporters.emplace_back([&] {
            while (!stop.load()) {
                hooks->report_thread_violation(strict_report());
                hooks->add_breadcrumb(DiagnosticBreadcrumb{"m", {{"k", "v"}}, "clap.lifecycle"});
                hooks->set_host_info(HostInfo{"Some DAW", "vst3"});
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        hooks->instance_created();
        hooks->instance_destroyed();
    }
    // The reporters loop until they see this flag, so it has to be set before the joins or they
    // would never return.
    stop = true;
    for (auto& thread : reporters) {
        thread.join();
    }
    EXPECT_EQ(rig.diagnostics->instance_count(), 0u);
    EXPECT_FALSE(rig.running());
    // Consent stays on, so each of the 50 rounds goes from 0 to 1 and starts exactly one client.
    // The reporters have joined by now, so the count is read without its mutex.
    EXPECT_EQ(rig.transport->transports_made, 50);
}

// The text must be the shortest that parses back to the same double. 0.1 has no exact binary form
// yet gives "0.1", a third needs sixteen digits, and negative zero keeps its sign.
TEST(DiagnosticsNumbersTest, ShortestTextThatReadsBack) {
    const std::pair<double, const char*> cases[] = {
        {960.0, "960"}, {1.5, "1.5"}, {0.1, "0.1"}, {-0.0, "-0"}, {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_extra_number(value), text);
    }
}

} // namespace
} // namespace quorvane
