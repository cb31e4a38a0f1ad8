// The strict and tolerated main-thread checks, and the backend errors a strict violation
// produces, against a hand-built instance record on a real run loop.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "run_loop/run_loop.hpp"
#include "support/kept_log.hpp"
#include "support/recording_fakes.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::kept_log;
using adapter_test::KeptLog;
using vartel::run_loop::RunLoop;

std::string violation(std::string_view api) {
    return main_thread_violation_message(api);
}

// The test thread plays both the CLAP main thread and the run-loop thread, so a violation is made
// by calling from on_other_thread or by changing main_thread_id in the record. An error raised off
// the main thread reaches the transport only once the test pumps the loop.
class MainThreadChecks : public testing::Test {
protected:
    void SetUp() override {
        // The log is shared by the tests, so lines left from an earlier one are thrown away before
        // anything is counted.
        kept_log().take();
        ASSERT_TRUE(RunLoop::init().has_value());
        auto shared = std::make_shared<PluginShared>();
        // The fixture and the record share one hooks object, which lets a test read the reports
        // that the checks make.
        shared->diagnostics_hooks = hooks;
        record.shared = shared;
        record.main_thread_id = std::this_thread::get_id();
        record.run_loop_thread_id = std::this_thread::get_id();
        record.main_thread_system_id = current_system_thread_id();
        record.run_loop_thread_system_id = current_system_thread_id();
        // Taken from the loop started above, so init has to come first. Violating threads use it
        // to post their sends to this thread.
        record.sender = RunLoop::sender();
        record.backend_errors = std::make_shared<BackendErrorState>();
    }
    void TearDown() override {
        // Gives sends that a test left in the queue a chance to run before the loop goes away. The
        // record is a fixture member and still exists at this point.
        adapter_test::pump_a_little();
        RunLoop::shutdown();
    }

    template <class F>
    void on_other_thread(F f) {
        // Joins at once, so the locals that f captures by reference can be read without a race
        // when this returns. The loop is not pumped meanwhile, and posted work stays queued.
        std::thread(f).join();
    }
    // The first star unwraps the lock result and the second reaches the list through the guard.
    // The copy is made while the lock is held, so the caller can look at it freely.
    std::vector<BackendError> pending() { return **record.backend_errors->pending.lock(); }
    // Attaching also sends the errors that are already pending, so whether a test attaches before
    // or after the violation changes what is sent and when.
    void attach_page() {
        ASSERT_TRUE(attach_backend_error_channel(*record.backend_errors, Channel(transport, 7))
                        .has_value());
    }

    std::shared_ptr<adapter_test::RecordingHooks> hooks =
        std::make_shared<adapter_test::RecordingHooks>();
    std::shared_ptr<adapter_test::RecordingTransport> transport =
        std::make_shared<adapter_test::RecordingTransport>();
    PluginMainThread record;
};

TEST_F(MainThreadChecks, TheMessageNamesTheApi) {
    EXPECT_EQ(violation("params.flush"),
              "Host is misbehaving: CLAP main-thread API 'params.flush' was called from a "
              "non-main thread");
}

// The two once-only sets are checked as well as the visible results: an api entered there by a
// correct call would silence its first real violation later.
TEST_F(MainThreadChecks, CallsOnTheMainThreadTouchNothing) {
    EXPECT_TRUE(check_strict_main_thread(record, "params.count"));
    check_tolerated_main_thread(record, "state.save");
    EXPECT_TRUE(hooks->reports().empty());
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE((*record.tolerated_violations.lock())->empty());
    EXPECT_TRUE((*record.backend_errors->reported.lock())->empty());
}

TEST_F(MainThreadChecks, RepeatedStrictViolationReportsEachTimeButMakesOneBackendError) {
    attach_page();
    // Start as true so that the test fails if the checks never run.
    bool first = true, second = true;
    on_other_thread([&] {
        first = check_strict_main_thread(record, "params.count");
        second = check_strict_main_thread(record, "params.count");
    });
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    ASSERT_TRUE(adapter_test::pump_until([&] { return transport->messages().size() == 1; }));
    adapter_test::pump_a_little();

    const auto lines = kept_log().take();
    // Log lines and reports are made for both calls, two of each. Only the backend error is
    // limited to one per api, which is why a single entry is pending below.
    EXPECT_EQ(KeptLog::count(lines, "ERROR", violation("params.count")), 2u);
    const auto reports = hooks->reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        // Strict violations report level 2, tolerated ones level 1.
        EXPECT_EQ(report.level, 2);
        EXPECT_EQ(report.api, "params.count");
        EXPECT_EQ(report.code, "clap.main_thread_violation");
        EXPECT_EQ(report.message, violation("params.count"));
        EXPECT_FALSE(report.is_clap_main_thread);
        EXPECT_FALSE(report.is_run_loop_thread);
        EXPECT_FALSE(report.is_os_main_thread.has_value());
        // The recorded ids come from the record and name the main thread, while the current id
        // names the thread that made the call, so the two must differ.
        EXPECT_EQ(report.recorded_clap_main_runtime_thread_id,
                  runtime_thread_id_text(record.main_thread_id));
        EXPECT_EQ(report.recorded_run_loop_platform_thread_id,
                  "SystemThreadId(" + std::to_string(record.run_loop_thread_system_id) + ")");
        EXPECT_NE(report.current_runtime_thread_id, report.recorded_clap_main_runtime_thread_id);
        // rfind with start position 0 can match only at the front, so this tests the prefix.
        EXPECT_EQ(report.current_runtime_thread_id.rfind("ThreadId(", 0), 0u);
    }
    EXPECT_EQ(pending(), (std::vector<BackendError>{
                             {"clap.main_thread_violation", violation("params.count")}}));
    EXPECT_EQ(transport->messages().front(),
              backend_error_to_json({"clap.main_thread_violation", violation("params.count")}));
}

// The web view must never be used from the violating thread: the send and the release of
// the channel copy (its end marker) both happen on the main thread.
TEST_F(MainThreadChecks, StrictViolationOnAnotherThreadDeliversOnTheMainThread) {
    attach_page();
    const std::size_t before = transport->frames().size(); // the given handle's end marker
    // A start value that cannot pass for the expected 0 if the lambda does not run.
    std::size_t frames_seen_on_violating_thread = 99;
    on_other_thread([&] {
        (void)report_main_thread_violation(record, "gui.show");
        frames_seen_on_violating_thread = transport->frames().size() - before;
    });
    EXPECT_EQ(frames_seen_on_violating_thread, 0u);
    EXPECT_EQ(pending().size(), 1u); // recorded on the violating thread at once
    // Two frames are due: the message, then the end marker sent when the channel copy is released.
    ASSERT_TRUE(adapter_test::pump_until([&] { return transport->frames().size() >= before + 2; }));
    // Leaves time for a surplus frame to turn up before the exact count is taken.
    adapter_test::pump_a_little();
    const auto frames = transport->frames();
    ASSERT_EQ(frames.size(), before + 2);
    EXPECT_TRUE(frames[before].message.has_value());
    EXPECT_FALSE(frames[before + 1].message.has_value()); // the copy's end marker
    // Starts at frame 0, so the end marker from attaching is held to the same thread rule.
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.thread, std::this_thread::get_id());
    }
}

TEST_F(MainThreadChecks, StrictViolationOnTheMainThreadSendsDirectly) {
    attach_page();
    // A recorded main thread that is not this one makes this thread a violator that is
    // nevertheless the run-loop thread.
    record.main_thread_id = std::thread::id();
    (void)report_main_thread_violation(record, "gui.hide");
    EXPECT_TRUE(transport->messages().empty()); // not the main thread: posted
    record.main_thread_id = std::this_thread::get_id();
    (void)report_main_thread_violation(record, "gui.create");
    // The count is 1 because the "gui.hide" send is still queued. It arrives only when the loop is
    // pumped, which makes 2.
    EXPECT_EQ(transport->messages().size(), 1u); // on the main thread: sent at once
    ASSERT_TRUE(adapter_test::pump_until([&] { return transport->messages().size() == 2; }));
    // report_main_thread_violation reports even when called on the main thread; the flag comes
    // from comparing with the id in the record at that moment.
    EXPECT_TRUE(hooks->reports().back().is_clap_main_thread);
}

// No channel is attached here, so the errors simply stay in the pending list, where their order
// can be read.
TEST_F(MainThreadChecks, DifferentStrictApisMakeBackendErrorsInCallOrder) {
    on_other_thread([&] {
        (void)report_main_thread_violation(record, "note_ports.count");
        (void)report_main_thread_violation(record, "gui.set_parent");
    });
    adapter_test::pump_a_little();
    const auto list = pending();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].message, violation("note_ports.count"));
    EXPECT_EQ(list[1].message, violation("gui.set_parent"));
}

// An error posted from another thread and an attachment that comes first: the attachment
// sends the whole list, and the posted send does not repeat it on that channel.
TEST_F(MainThreadChecks, AttachmentBeforeThePostedSendGetsTheErrorOnce) {
    on_other_thread([&] { (void)report_main_thread_violation(record, "params.get_info"); });
    attach_page(); // before the loop ran the posted send
    adapter_test::pump_a_little();
    EXPECT_EQ(transport->messages().size(), 1u);
}

TEST_F(MainThreadChecks, ToleratedViolationWarnsAndReportsOncePerApi) {
    int work_done = 0;
    on_other_thread([&] {
        for (int i = 0; i < 3; ++i) {
            check_tolerated_main_thread(record, "state.save");
            ++work_done;
        }
        check_tolerated_main_thread(record, "audio_ports.count");
    });
    // A tolerated check lets its caller carry on: all three rounds did their work although only
    // the first was reported.
    EXPECT_EQ(work_done, 3);
    const auto lines = kept_log().take();
    EXPECT_EQ(KeptLog::count(lines, "WARN", violation("state.save")), 1u);
    EXPECT_EQ(KeptLog::count(lines, "WARN", violation("audio_ports.count")), 1u);
    const auto reports = hooks->reports();
    // One report for the three "state.save" calls and one for "audio_ports.count", since each api
    // is remembered separately.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].level, 1);
    EXPECT_EQ(reports[0].api, "state.save");
    EXPECT_TRUE(pending().empty()); // tolerated calls make no backend error
}

// With its set broken, a check cannot tell whether an api was seen before. The tolerated check
// then treats every call as new, while the strict check leaves out the backend error but still
// logs, reports and returns false.
TEST_F(MainThreadChecks, BrokenLocksNeverStopACheck) {
    (*record.tolerated_violations.lock()).poison();
    (*record.backend_errors->reported.lock()).poison();
    on_other_thread([&] {
        check_tolerated_main_thread(record, "state.load");
        check_tolerated_main_thread(record, "state.load");
        EXPECT_FALSE(check_strict_main_thread(record, "params.get_value"));
    });
    const auto lines = kept_log().take();
    // With a broken set every tolerated violation is warned and reported.
    EXPECT_EQ(KeptLog::count(lines, "WARN", violation("state.load")), 2u);
    EXPECT_EQ(KeptLog::count(lines, "ERROR", "tolerated thread violation set mutex poisoned"), 2u);
    EXPECT_EQ(KeptLog::count(lines, "ERROR", "backend error report set mutex poisoned"), 1u);
    // Two from the tolerated calls and one from the strict call.
    EXPECT_EQ(hooks->reports().size(), 3u);
    EXPECT_TRUE(pending().empty());
}

} // namespace
