/*
 * Tests how device events become JSON for the page and how consent events reach the crash report
 * controls. A fake state records the calls made through those controls, so the tests can check
 * side effects as well as the JSON. Expected JSON is compared as exact text, so key order and
 * number format count too.
 */
#include "quorvane_plugin/custom_event_converter.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvane_core_device/device_custom_events.hpp"

namespace quorvane {
namespace {

// Stands in for the process-wide crash-report state: remembers the consent and how often a
// test event was sent.
struct FakeCrashReportState {
    bool consent = false;
    std::vector<bool> set_calls;
    int test_events = 0;

    // The callbacks capture this, so the fake must outlive the converter that holds them and must
    // not be moved. The tests declare the state first for that reason.
    CrashReportingConsentControl control() {
        return {.set_crash_reporting_consent =
                    [this](bool value) {
                        set_calls.push_back(value);
                        // Worked out before consent is overwritten. It follows the same rule as
                        // Diagnostics::set_crash_reporting_consent: true only when consent goes
                        // from off to on.
                        const bool switched_on = value && !consent;
                        consent = value;
                        return switched_on;
                    },
                .send_consent_test_event = [this] { ++test_events; }};
    }
};

// An event type the converter has no conversion for, used to reach its fallback path.
struct OtherEvent final : core_device_interface::DeviceCustomEvent {
    int value = 7;
};

TEST(CustomEventConverter, ConsentEventsApplyTheConsentAndEchoIt) {
    struct Case {
        const char* label;
        std::vector<std::optional<bool>> events;
        std::string last_json;
        bool consent_after;
        int test_events;
    };
    // In the last case the first true sends one test event, false sends none, and the next true
    // counts as a new switch-on, which makes two.
    const std::vector<Case> cases{
        {"absent counts as false",
         {std::nullopt},
         R"({"crash_reporting_consent":null,"type":"quorvane.diagnostic_settings.v1"})",
         false,
         0},
        {"true twice sends one test event",
         {true, true},
         R"({"crash_reporting_consent":true,"type":"quorvane.diagnostic_settings.v1"})",
         true,
         1},
        {"false after true switches off",
         {true, false},
         R"({"crash_reporting_consent":false,"type":"quorvane.diagnostic_settings.v1"})",
         false,
         1},
        {"on again after off sends again",
         {true, false, true},
         R"({"crash_reporting_consent":true,"type":"quorvane.diagnostic_settings.v1"})",
         true,
         2},
    };
    for (const auto& c : cases) {
        // A fresh state for each case keeps consent and counts from carrying over.
        FakeCrashReportState state;
        const CustomEventConverter converter(state.control());
        std::string last;
        for (const auto& consent : c.events) {
            // Only the last reply is kept. An absent consent is echoed as null, although it is
            // applied as false.
            last = converter.convert_custom_event(CrashReportingConsentEvent(consent)).dump();
        }
        EXPECT_EQ(last, c.last_json) << c.label;
        EXPECT_EQ(state.consent, c.consent_after) << c.label;
        // The control is called for each event, even when the value repeats; only the test event
        // depends on a change.
        EXPECT_EQ(state.set_calls.size(), c.events.size()) << c.label << ": applied every time";
        EXPECT_EQ(state.test_events, c.test_events) << c.label;
    }
}

// The return value says whether the event was a consent event, not what the consent is:
// withdrawing it still gives true.
TEST(CustomEventConverter, AWithdrawalIsAppliedWithoutAPage) {
    FakeCrashReportState state;
    const CustomEventConverter converter(state.control());
    EXPECT_TRUE(converter.apply_crash_reporting_consent(CrashReportingConsentEvent(true)));
    EXPECT_TRUE(state.consent);
    EXPECT_EQ(state.test_events, 1);
    EXPECT_TRUE(converter.apply_crash_reporting_consent(CrashReportingConsentEvent(false)));
    EXPECT_FALSE(state.consent);
    EXPECT_FALSE(converter.apply_crash_reporting_consent(OtherEvent{}));
    // The unrelated event must not have reached the control, so the count stays at the two consent
    // events.
    EXPECT_EQ(state.set_calls.size(), 2u);
}

// An unsupported event still yields a reply, an error object the page can show, and no consent
// call is made.
TEST(CustomEventConverter, UnknownEventTypesGiveTheMismatchEventAndLeaveConsentAlone) {
    FakeCrashReportState state;
    const CustomEventConverter converter(state.control());
    EXPECT_EQ(converter.convert_custom_event(OtherEvent{}).dump(),
              R"({"message":"Quorvane custom event converter received an unsupported )"
              R"(DeviceCustomEvent type.","severity":"error",)"
              R"("type":"quorvane.custom_event_type_mismatch.v1"})");
    EXPECT_TRUE(state.set_calls.empty());
}

TEST(CustomEventConverter, TelemetrySnapshotBecomesThePageEvent) {
    // Only some fields are set, so the rest of the expected text also checks the defaults, such as
    // the -120.0 floor of the level fields.
    TelemetrySnapshot snapshot;
    snapshot.seq = 42;
    snapshot.sample_rate = 48000.0;
    snapshot.processing = {.state = "active", .session_id = 3};
    snapshot.input.peak_db = 0.1f; // widened: 0.10000000149011612
    snapshot.input.over_dbfs = true;
    // JSON has no NaN or infinity, so this value and the infinite output level below are both
    // expected as null.
    snapshot.input.channels[1].rms_db = std::numeric_limits<float>::quiet_NaN();
    snapshot.output.max_rms_db = std::numeric_limits<float>::infinity();
    // Only the first channel gets a point; the second must still appear, as an empty list.
    snapshot.clip_trace.channels[0] = {{.bucket_index = 5, .original_db = -6.5f}};
    snapshot.curve_params = {.clip_type = 1, .saturation_db = 2.0f, .threshold_db = -3.0f};
    snapshot.curve_marker.input_peak_db = -120.0f;

    FakeCrashReportState state;
    const CustomEventConverter converter(state.control());
    const auto event = converter.convert_custom_event(TelemetryEvent(snapshot));

    // The left channel keeps its defaults in both input and output, so one text serves for both.
    const std::string floor_channel_l =
        R"({"max_peak_db":-120.0,"max_rms_db":-120.0,"name":"L","over_dbfs":false,)"
        R"("peak_db":-120.0,"rms_db":-120.0})";
    // Keys stand in alphabetical order at each level because dump() writes them sorted. The
    // input's over_dbfs is true while both its channels stay false, which shows that the flags are
    // carried separately.
    const std::string expected =
        R"({"clip_trace":{"bucket_hz":120.0,"channels":[[{"bucket_index":5,"original_db":-6.5}],[]]},)"
        R"("curve_marker":{"input_peak_db":-120.0},)"
        R"("curve_params":{"clip_type":1,"saturation_db":2.0,"threshold_db":-3.0},)"
        R"("input":{"channels":[)" +
        floor_channel_l +
        R"(,{"max_peak_db":-120.0,"max_rms_db":-120.0,"name":"R","over_dbfs":false,)"
        R"("peak_db":-120.0,"rms_db":null}],)"
        R"("max_peak_db":-120.0,"max_rms_db":-120.0,"over_dbfs":true,)"
        R"("peak_db":0.10000000149011612,"rms_db":-120.0},)"
        R"("output":{"channels":[)" +
        floor_channel_l +
        R"(,{"max_peak_db":-120.0,"max_rms_db":-120.0,"name":"R","over_dbfs":false,)"
        R"("peak_db":-120.0,"rms_db":-120.0}],)"
        R"("max_peak_db":-120.0,"max_rms_db":null,"over_dbfs":false,)"
        R"("peak_db":-120.0,"rms_db":-120.0},)"
        R"("processing":{"session_id":3,"state":"active"},)"
        R"("sample_rate":48000.0,"seq":42,"type":"quorvane.telemetry.v1"})";
    EXPECT_EQ(event.dump(), expected);
    // Telemetry must leave the consent control untouched.
    EXPECT_TRUE(state.set_calls.empty());
}

} // namespace
} // namespace quorvane
