/*
 * Checks when Diagnostics runs a Sentry client, and what that client is given, sends and logs. A
 * client needs consent, at least one instance, a QUORVANE_SENTRY variable that is not "0" and an
 * endpoint that parses; the tests vary these and watch current_client, the transport counts and
 * the log. Starts and stops are complete when the call that caused them returns, while the consent
 * test event is awaited through its log line. Most log checks compare the whole list, so an
 * unexpected line fails a test just as a missing one does.
 */
#include "quorvane_plugin/diagnostics_state.hpp"

#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics_fakes.hpp"
#include "sentry_client/built_in_dsn.hpp"

namespace quorvane {
namespace {

using testing::DiagnosticsRig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These texts begin with the level because the rig's log callback puts it in front. Tests that
// install their own callback drop the level and expect the bare message.
constexpr const char* k_enabled = "INFO Quorvane Sentry diagnostics enabled";
constexpr const char* k_disabled = "INFO Quorvane Sentry diagnostics disabled";
constexpr const char* k_invalid_dsn = "ERROR Quorvane Sentry DSN is invalid";
constexpr const char* k_no_endpoint = "INFO Quorvane Sentry diagnostics off: no endpoint built in";
constexpr const char* k_poisoned = "ERROR Quorvane Sentry state mutex poisoned";

// One row of the table: the inputs come first, then the expected state. For quorvane_sentry,
// nullopt leaves the variable unset and "" sets it to empty; lines is the complete log, so an
// empty list demands silence.
struct ConsentCase {
    const char* name;
    bool consent;
    int instances;
    std::optional<std::string> quorvane_sentry;
    std::string dsn;
    bool running;
    std::vector<std::string> lines;
};

TEST(DiagnosticsConsentTest, ReportingFollowsConsentInstancesVariableAndEndpoint) {
    const std::string dsn = testing::k_test_dsn;
    // Only the exact text "0" switches reporting off; "", "00" and "false" do not. A missing
    // endpoint is logged at info level and a malformed one at error level, and neither is
    // mentioned unless consent and an instance are both there.
    const ConsentCase cases[] = {
        {"no consent", false, 1, std::nullopt, dsn, false, {}},
        {"consent without an instance", true, 0, std::nullopt, dsn, false, {}},
        {"consent and an instance", true, 1, std::nullopt, dsn, true, {k_enabled}},
        {"two instances start one client", true, 2, std::nullopt, dsn, true, {k_enabled}},
        {"variable 0 keeps it off", true, 1, "0", dsn, false, {}},
        {"variable empty", true, 1, "", dsn, true, {k_enabled}},
        {"variable 00", true, 1, "00", dsn, true, {k_enabled}},
        {"variable false", true, 1, "false", dsn, true, {k_enabled}},
        {"no endpoint built in", true, 1, std::nullopt, "", false, {k_no_endpoint}},
        {"no endpoint, two instances: said once",
         true,
         2,
         std::nullopt,
         "",
         false,
         {k_no_endpoint}},
        {"endpoint that does not parse",
         true,
         1,
         std::nullopt,
         "https://host/1",
         false,
         {k_invalid_dsn}},
        {"no consent never reads the endpoint", false, 1, std::nullopt, "", false, {}},
    };
    for (const auto& c : cases) {
        // The same outcome whether the consent or the instances come first.
        for (bool consent_first : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (consent_first ? ", consent first" : ", instances first"));
            // Every run gets a fresh rig, so its log and counters start empty and lines cannot
            // leak in from the row before.
            DiagnosticsRig rig(c.dsn);
            if (c.quorvane_sentry) {
                (*rig.environment)["QUORVANE_SENTRY"] = *c.quorvane_sentry;
            }
            if (consent_first) {
                rig.diagnostics->set_crash_reporting_consent(c.consent);
            }
            for (int i = 0; i < c.instances; ++i) {
                rig.diagnostics->instance_created();
            }
            if (!consent_first) {
                rig.diagnostics->set_crash_reporting_consent(c.consent);
            }
            EXPECT_EQ(rig.running(), c.running);
            EXPECT_EQ(rig.log->snapshot(), c.lines);
            // Also shows that the transport factory is not called at all when the endpoint is
            // missing or malformed.
            EXPECT_EQ(rig.transport->transports_made, c.running ? 1 : 0);
        }
    }
}

TEST(DiagnosticsConsentTest, DefaultBuildHasNoEndpointSoReportingStaysOff) {
    // The expectations below hold only for a build without an endpoint, so any other build skips
    // them.
    if (!sentry_client::built_in_dsn().empty()) {
        GTEST_SKIP() << "built with an endpoint";
    }
    auto lines = std::make_shared<std::vector<std::string>>();
    // Keeps the production endpoint setting and replaces only the environment and the log, so a
    // QUORVANE_SENTRY variable set on the machine cannot change the result.
    DiagnosticsConfig config = DiagnosticsConfig::production();
    config.read_environment = [](const char*) { return std::optional<std::string>(); };
    config.log = [lines](vartel::log::Level, std::string_view message) {
        lines->emplace_back(message);
    };
    Diagnostics diagnostics(std::move(config));
    EXPECT_TRUE(diagnostics.set_crash_reporting_consent(true));
    // Three rounds make three start attempts on the same object, yet the line about the missing
    // endpoint must appear once.
    for (int i = 0; i < 3; ++i) {
        diagnostics.instance_created();
        diagnostics.instance_destroyed();
    }
    EXPECT_EQ(diagnostics.current_client(), nullptr);
    EXPECT_THAT(*lines, ElementsAre("Quorvane Sentry diagnostics off: no endpoint built in"));
}

// The transport factory throws in the middle of a start. The exception must not leave
// instance_created, and the state lock must not count as broken afterwards.
TEST(DiagnosticsConsentTest, ClientThatCannotStartLeavesReportingOffAndTheLockUsable) {
    auto lines = std::make_shared<std::vector<std::string>>();
    auto attempts = std::make_shared<int>(0);
    DiagnosticsConfig config;
    config.dsn = testing::k_test_dsn;
    config.make_transport =
        [attempts](const sentry_client::Dsn&) -> std::unique_ptr<sentry_client::Transport> {
        ++*attempts;
        // std::thread throws this same kind of error when the system cannot give it a thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread");
    };
    config.log = [lines](vartel::log::Level, std::string_view message) {
        lines->emplace_back(message);
    };
    Diagnostics diagnostics(std::move(config));
    diagnostics.set_crash_reporting_consent(true);
    diagnostics.instance_created();
    EXPECT_EQ(diagnostics.current_client(), nullptr);
    ASSERT_EQ(lines->size(), 1u);
    // Compares only the beginning of the line, so the detail after it may vary.
    EXPECT_EQ(lines->front().rfind("Quorvane Sentry diagnostics start failed", 0), 0u);
    // The next start attempt tries again; nothing reports a broken lock.
    diagnostics.instance_created();
    // One attempt per created instance: a failed start is not remembered as final.
    EXPECT_EQ(*attempts, 2);
    // An instance is counted even when its start fails, so its later destroy has something to take
    // off.
    EXPECT_EQ(diagnostics.instance_count(), 2u);
}

TEST(DiagnosticsConsentTest, AnswerIsTrueOnlyForASwitchFromFalseToTrue) {
    DiagnosticsRig rig;
    // The steps share one object, so each answer depends on the step before. The third asks for
    // true while consent is already true and gets false; the last switches from false again and
    // gets true.
    const std::pair<bool, bool> steps[] = {
        {false, false}, {true, true}, {true, false}, {false, false}, {true, true}};
    for (const auto& [consent, answer] : steps) {
        EXPECT_EQ(rig.diagnostics->set_crash_reporting_consent(consent), answer);
        EXPECT_EQ(rig.diagnostics->consent(), consent);
    }
}

TEST(DiagnosticsConsentTest, ConsentOffClosesOnceWithinTheBound) {
    DiagnosticsRig rig;
    rig.diagnostics->instance_created();
    rig.diagnostics->set_crash_reporting_consent(true);
    ASSERT_TRUE(rig.running());
    // Keeps hold of the client so that its state can still be examined after Diagnostics has let
    // go of it.
    auto client = rig.diagnostics->current_client();

    rig.diagnostics->set_crash_reporting_consent(false);
    EXPECT_FALSE(rig.running());
    // Code that fetched the client earlier sees it disabled, not merely replaced.
    EXPECT_FALSE(client->is_enabled());
    EXPECT_EQ(rig.transport->closes, 1);
    // The close must be given a bounded time, because the call that withdraws consent waits for
    // it.
    EXPECT_EQ(rig.transport->last_close_timeout, std::chrono::milliseconds(200));
    rig.diagnostics->set_crash_reporting_consent(false);
    // The second withdrawal finds no client, so it neither closes again nor logs another line.
    EXPECT_EQ(rig.transport->closes, 1);
    EXPECT_THAT(rig.log->snapshot(), ElementsAre(k_enabled, k_disabled));
}

TEST(DiagnosticsConsentTest, LastInstanceClosesAndANewOneStartsAFreshClientSameSession) {
    DiagnosticsRig rig;
    rig.diagnostics->set_crash_reporting_consent(true);
    rig.diagnostics->instance_created();
    rig.diagnostics->instance_created();
    auto first = rig.diagnostics->current_client();
    rig.diagnostics->instance_destroyed();
    EXPECT_EQ(rig.diagnostics->instance_count(), 1u);
    // Going from two instances to one must leave the very same client in place.
    EXPECT_EQ(rig.diagnostics->current_client(), first);
    rig.diagnostics->instance_destroyed();
    EXPECT_FALSE(rig.running());
    EXPECT_EQ(rig.diagnostics->instance_count(), 0u);

    rig.diagnostics->instance_created();
    auto second = rig.diagnostics->current_client();
    ASSERT_NE(second, nullptr);
    // `first` is still held, so the old client keeps its address and the new one cannot happen to
    // get the same.
    EXPECT_NE(second, first);
    EXPECT_EQ(rig.transport->transports_made, 2);
    // The session id belongs to the process, so a restarted client carries the same one as before.
    EXPECT_EQ(second->tags().at("diagnostic_session_id"), diagnostic_session_id());
    EXPECT_THAT(rig.log->snapshot(), ElementsAre(k_enabled, k_disabled, k_enabled));
}

TEST(DiagnosticsConsentTest, VariableIsReadAgainAtEveryStartAttempt) {
    DiagnosticsRig rig;
    (*rig.environment)["QUORVANE_SENTRY"] = "0";
    rig.diagnostics->set_crash_reporting_consent(true);
    rig.diagnostics->instance_created();
    EXPECT_FALSE(rig.running());
    // Erasing the variable starts nothing by itself; the change is noticed at the next start
    // attempt.
    rig.environment->erase("QUORVANE_SENTRY");
    rig.diagnostics->instance_created(); // a second instance is another start attempt
    EXPECT_TRUE(rig.running());
}

// A destroy without a create is logged and leaves the count at 0. Consent stays on, so the next
// create starts a client as usual.
TEST(DiagnosticsConsentTest, UnderflowIsRefusedAndChangesNothing) {
    DiagnosticsRig rig;
    rig.diagnostics->set_crash_reporting_consent(true);
    rig.diagnostics->instance_destroyed();
    EXPECT_EQ(rig.diagnostics->instance_count(), 0u);
    EXPECT_THAT(rig.log->snapshot(),
                ElementsAre("ERROR Quorvane Sentry diagnostics instance count underflow"));
    rig.diagnostics->instance_created();
    EXPECT_TRUE(rig.running()); // the count went back to 1, not to 0 after wrapping
}

// Each of the four changing calls is skipped and logs one line. The consent call answers false
// although it asks for a switch from false to true. running() finds no client and logs nothing,
// which is why four lines are expected and not five.
TEST(DiagnosticsConsentTest, BrokenStateLockSkipsEveryOperationWithItsLine) {
    DiagnosticsRig rig;
    rig.diagnostics->break_state_lock_for_testing();
    EXPECT_FALSE(rig.diagnostics->set_crash_reporting_consent(true));
    rig.diagnostics->instance_created();
    rig.diagnostics->instance_destroyed();
    rig.diagnostics->set_host_info(HostInfo{"Host", "vst3"});
    EXPECT_FALSE(rig.running());
    EXPECT_THAT(rig.log->snapshot(), ElementsAre(k_poisoned, k_poisoned, k_poisoned, k_poisoned));
}

TEST(DiagnosticsScopeTest, SessionAndHostTagsOnStartAndHostChangesWhileRunning) {
    DiagnosticsRig rig;
    // Set before any client exists, so these values must be kept and applied at the start.
    rig.diagnostics->set_host_info(HostInfo{"Early Host", "vst3"});
    rig.diagnostics->set_crash_reporting_consent(true);
    rig.diagnostics->instance_created();
    auto client = rig.diagnostics->current_client();
    ASSERT_NE(client, nullptr);
    using Tags = std::map<std::string, std::string>;
    // Compares the whole map, so an additional tag fails as well as a missing one.
    EXPECT_EQ(client->tags(), (Tags{{"diagnostic_session_id", diagnostic_session_id()},
                                    {"host_name", "Early Host"},
                                    {"plugin_format", "vst3"},
                                    {"product", "quorvane"},
                                    {"stack", "wrac"}}));
    // The tags change on the client already running; `client` is the pointer fetched before the
    // call, so no restart is involved.
    rig.diagnostics->set_host_info(HostInfo{"Other Host", "unknown"});
    EXPECT_EQ(client->tags().at("host_name"), "Other Host");
    EXPECT_EQ(client->tags().at("plugin_format"), "unknown");

    const auto& options = client->options();
    EXPECT_EQ(options.release, "quorvane@1.0.6");
    // Eight letters, the "@" and the five characters of "1.0.6" make 14.
    EXPECT_EQ(options.release.size(), 14u);
    EXPECT_EQ(options.sample_rate, 1.0);
    EXPECT_EQ(options.max_breadcrumbs, 100u);
    // The same bound the fake transport receives when consent is withdrawn.
    EXPECT_EQ(options.shutdown_timeout, std::chrono::milliseconds(200));
}

TEST(DiagnosticsScopeTest, EventsLeaveWithoutTheComputersName) {
    using sentry_client::Event;
    using sentry_client::Json;
    struct Case {
        const char* name;
        Json contexts;
        Json expected;
    };
    // The name is removed from the context under "device" when its type is missing or is "device".
    // With type "os" the name is that of the system, not of the computer, so it stays, as does
    // everything under other keys.
    const Case cases[] = {
        {"device context by key", Json{{"device", {{"name", "STUDIO-PC"}, {"arch", "x86_64"}}}},
         Json{{"device", {{"arch", "x86_64"}}}}},
        {"typed device context", Json{{"device", {{"type", "device"}, {"name", "STUDIO-PC"}}}},
         Json{{"device", {{"type", "device"}}}}},
        {"other kind under the key keeps its name",
         Json{{"device", {{"type", "os"}, {"name", "Windows"}}}},
         Json{{"device", {{"type", "os"}, {"name", "Windows"}}}}},
        {"other contexts untouched", Json{{"os", {{"name", "Windows"}}}},
         Json{{"os", {{"name", "Windows"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Event event;
        event.server_name = "STUDIO-PC";
        event.contexts = c.contexts;
        auto stripped = strip_host_identity(event);
        // The hook answers an optional event, and an empty one would mean dropping it; stripping
        // must always let the event through.
        ASSERT_TRUE(stripped.has_value());
        EXPECT_FALSE(stripped->server_name.has_value());
        EXPECT_EQ(stripped->contexts, c.expected);
    }

    // And the running client has it as its before-send hook.
    DiagnosticsRig rig;
    rig.diagnostics->set_crash_reporting_consent(true);
    rig.diagnostics->instance_created();
    Event event;
    event.server_name = "STUDIO-PC";
    // Calls the hook straight from the client's options, which shows that it is installed without
    // sending anything.
    auto kept = rig.diagnostics->current_client()->options().before_send(event);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->server_name);
}

TEST(DiagnosticsSessionTest, OneSessionIdInHeaderAndEndLines) {
    const std::string id = diagnostic_session_id();
    // "qv-" and eleven digits make 14 characters. Eleven hexadecimal digits hold 44 bits, and 2^44
    // milliseconds counted from 1970 last about 557 years, which gives the year in the note.
    ASSERT_EQ(id.size(), 14u) << id; // eleven hexadecimal digits until the year 2527
    EXPECT_EQ(id.substr(0, 3), "qv-");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos) << id;
    // The number is not padded, so its first digit cannot be zero.
    EXPECT_NE(id[3], '0');
    // Equal addresses mean that both calls return a reference to one stored string and not a newly
    // made id.
    EXPECT_EQ(&diagnostic_session_id(), &diagnostic_session_id());

    DiagnosticsRig rig;
    rig.diagnostics->log_session_header();
    rig.diagnostics->log_session_end();
    // The header call writes the first two lines and the end call the third; both carry the same
    // id.
    EXPECT_THAT(rig.log->snapshot(),
                ElementsAre("INFO Quorvane diagnostic_session_id=" + id,
                            "INFO Quorvane session_header product=quorvane stack=wrac "
                            "plugin_version=1.0.6 target_os=windows target_arch=x86_64 "
                            "os_version=unknown",
                            "INFO Quorvane session_end status=normal diagnostic_session_id=" + id));
}

TEST(DiagnosticsTestEventTest, SwitchingConsentOnSendsAndFlushesTheTestEvent) {
    DiagnosticsRig rig;
    // The instance comes first, so it is the switch of consent that starts the client needed by
    // the test event.
    rig.diagnostics->instance_created();
    ASSERT_TRUE(rig.diagnostics->set_crash_reporting_consent(true));
    rig.diagnostics->send_consent_test_event();

    // The line reports the flush result, so once it is there the event has already reached the
    // transport. After a time-out `line` is empty and the last comparison fails.
    const std::string line =
        rig.log->wait_for("INFO Quorvane Sentry diagnostics test event captured");
    const auto events = rig.transport->snapshot();
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_EQ(event["message"]["formatted"], "Quorvane diagnostic consent enabled test");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["tags"]["quorvane.diagnostic_event"], "consent_enabled_test");
    EXPECT_EQ(event["tags"]["diagnostic_session_id"], diagnostic_session_id());
    EXPECT_EQ(event["extra"].dump(), R"({"reason":"user_enabled_crash_reporting_consent"})");

    std::string hyphenated = event["event_id"].get<std::string>();
    // The event holds the id as 32 plain digits, while the log shows it in the 8-4-4-4-12 form.
    // Each position counts the hyphens already inserted, so the order must be ascending: after the
    // one at 8, the next four digits fill 9 to 12 and the second goes to 13.
    for (std::size_t at : {8u, 13u, 18u, 23u}) {
        hyphenated.insert(at, "-");
    }
    // flushed=true comes from the fake transport, whose flush always answers true.
    EXPECT_EQ(line, "INFO Quorvane Sentry diagnostics test event captured event_id=" + hyphenated +
                        " flushed=true");
}

TEST(DiagnosticsTestEventTest, SkippedWithItsLineWhenNoClientRuns) {
    DiagnosticsRig rig;
    (*rig.environment)["QUORVANE_SENTRY"] = "0";
    rig.diagnostics->instance_created();
    // The answer reports the switch of consent and not whether a client started, so it is true
    // although the variable keeps reporting off.
    EXPECT_TRUE(rig.diagnostics->set_crash_reporting_consent(true));
    rig.diagnostics->send_consent_test_event();
    // Read without waiting: the skip is logged before send_consent_test_event returns.
    EXPECT_THAT(rig.log->snapshot(),
                ElementsAre("ERROR Quorvane Sentry diagnostics test event skipped because client "
                            "is unavailable"));
    EXPECT_THAT(rig.transport->snapshot(), IsEmpty());
}

} // namespace
} // namespace quorvane
