// The editor commands that finish at once: resize requests against a recording host, the
// session store, the custom-event and backend-error subscriptions on recorded page channels,
// page log records and the focus request, each with its exact answer and error texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run_loop/run_loop.hpp"
#include "support/fake_clap_host.hpp"
#include "support/gui_record.hpp"
#include "support/kept_log.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size_calls.hpp"
#include "vartel_clavo_device_adapter/gui/sync_commands.hpp"
#include "vartel_utils/json_writer.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::FakeClapHost;
using adapter_test::FakeHostOptions;
using adapter_test::KeptLog;
using adapter_test::RecordingTransport;
using adapter_test::WebviewLog;
using nlohmann::json;
using vartel::run_loop::RunLoop;

// The outcome as the page gets it: the answer's JSON text, or the error text.
std::string shown(const CommandOutcome& outcome) {
    if (!outcome) {
        // The error text is returned bare, while an answer is JSON text, so one string comparison
        // covers both outcomes.
        return outcome.error();
    }
    auto text = quorvane::write_json(*outcome);
    // The prefix keeps a failure of the JSON writer from passing for an error text of the command
    // itself.
    return text ? *text : "unwritable: " + text.error();
}

// Each test runs between RunLoop::init() and RunLoop::shutdown() on a log emptied beforehand. If
// init fails, GoogleTest skips the test body but still calls TearDown.
class SyncCommands : public testing::Test {
protected:
    void SetUp() override {
        adapter_test::kept_log().take();
        ASSERT_TRUE(RunLoop::init().has_value());
    }
    void TearDown() override {
        // Pumping has to come before shutdown, while there is still a loop to run.
        adapter_test::pump_a_little();
        RunLoop::shutdown();
    }
    // The channels of a test share this transport, so their frames land in one list; received()
    // sorts them out by channel id.
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

// The last two values differ in where the request stops: absent means no gui extension at all,
// while no_request_function means an extension whose request_resize pointer is null.
enum class HostGui { accepts, refuses, absent, no_request_function };

// One row of the resize table: the inputs first, then what must be seen afterwards in the answer,
// the host, the shared size and the web view. The rows are filled by position, so a new field has
// to be added to each of them in the same place.
struct ResizeCase {
    const char* name;
    double scale;
    const char* args;
    HostGui host = HostGui::accepts;
    // Runs after the scale is set and the web view is made, just before the command, so it can
    // break a lock that the set-up itself still needed.
    std::function<void(PluginMainThread&, WebviewLog&)> prepare = {};
    // Expected
    const char* outcome;
    // Empty means that the host must not have been asked at all, which tells an early failure from
    // a refusal.
    std::optional<FakeClapHost::Resize> asked; // of the host
    // Not compared when the size lock is broken, since the value cannot be read then; that row's
    // zeros are only filler.
    GuiSize stored;                            // shared_gui_size afterwards
    std::optional<WebviewRect> bounds;         // applied to the web view
};

// The rows follow the command's order: read the request, clamp and round the size, take the scale,
// ask the host, store the size, set the bounds. A failure leaves the later steps undone, so the
// size stays 960 x 480 until the host has agreed, but is kept at 1000 x 500 when only the web view
// fails. At scale 1.25 a width of 963 gives 1203.75: the host is asked for 1203 and the web view
// gets 1204. A width of 1e300 is lowered to 2760, which is 5520 pixels at scale 2.
const ResizeCase k_resize_cases[] = {
    {"raised to the minimum",
     1.0,
     R"({"request":{"width":100,"height":100}})",
     HostGui::accepts,
     {},
     R"({"height":400.0,"ok":true,"width":960.0})",
     {{960, 400}},
     {960.0, 400.0},
     WebviewRect{0, 0, 960, 400}},
    {"halves rounded away from zero",
     1.0,
     R"({"request":{"width":961.5,"height":500.4}})",
     HostGui::accepts,
     {},
     R"({"height":500.0,"ok":true,"width":962.0})",
     {{962, 500}},
     {962.0, 500.0},
     WebviewRect{0, 0, 962, 500}},
    {"host pixels truncated, web view rounded",
     1.25,
     R"({"request":{"width":963,"height":700}})",
     HostGui::accepts,
     {},
     R"({"height":700.0,"ok":true,"width":963.0})",
     {{1203, 875}},
     {963.0, 700.0},
     WebviewRect{0, 0, 1204, 875}},
    {"lowered to the maximum",
     2.0,
     R"({"request":[1e300,-0.5]})",
     HostGui::accepts,
     {},
     R"({"height":400.0,"ok":true,"width":2760.0})",
     {{5520, 800}},
     {2760.0, 400.0},
     WebviewRect{0, 0, 5520, 800}},
    {"no pixel lost to the product's last ulp",
     1.13,
     R"({"request":{"width":1100,"height":480}})",
     HostGui::accepts,
     {},
     R"({"height":480.0,"ok":true,"width":1100.0})",
     {{1243, 542}},
     {1100.0, 480.0},
     WebviewRect{0, 0, 1243, 542}}, // 1100 x 1.13 = 1242.9999999999998
    {"refused by the host",
     1.0,
     R"({"request":{"width":1000,"height":500}})",
     HostGui::refuses,
     {},
     "Host rejected GUI resize request",
     {{1000, 500}},
     {960.0, 480.0},
     std::nullopt},
    {"host without a gui extension",
     1.0,
     R"({"request":{"width":1000,"height":500}})",
     HostGui::absent,
     {},
     "Host does not expose CLAP GUI extension",
     std::nullopt,
     {960.0, 480.0},
     std::nullopt},
    {"host gui without request_resize",
     1.0,
     R"({"request":{"width":1000,"height":500}})",
     HostGui::no_request_function,
     {},
     "Host rejected GUI resize request",
     std::nullopt,
     {960.0, 480.0},
     std::nullopt},
    {"broken scale",
     1.0,
     R"({"request":{"width":1000,"height":500}})",
     HostGui::accepts,
     [](PluginMainThread& r, WebviewLog&) { adapter_test::break_lock(*r.shared_scale_factor); },
     "failed to lock shared scale",
     std::nullopt,
     {960.0, 480.0},
     std::nullopt},
    {"broken size after the host agreed",
     1.0,
     R"({"request":{"width":1000,"height":500}})",
     HostGui::accepts,
     [](PluginMainThread& r, WebviewLog&) { adapter_test::break_lock(*r.shared_gui_size); },
     "failed to lock shared gui size",
     {{1000, 500}},
     {0.0, 0.0},
     std::nullopt},
    {"web view refuses the bounds",
     1.0,
     R"({"request":{"width":1000,"height":500}})",
     HostGui::accepts,
     [](PluginMainThread&, WebviewLog& w) { w.bounds_error = "gone"; },
     "set_bounds failed: WebView error: gone",
     {{1000, 500}},
     {1000.0, 500.0},
     std::nullopt},
    {"unreadable request",
     1.0,
     R"({"request":{"width":"1000","height":500}})",
     HostGui::accepts,
     {},
     "Failed to deserialize request: invalid type: string \"1000\", expected f64 for field `width`",
     std::nullopt,
     {960.0, 480.0},
     std::nullopt},
    {"no request",
     1.0,
     R"({"width":1000,"height":500})",
     HostGui::accepts,
     {},
     "Missing argument 'request' for command 'request_gui_resize'",
     std::nullopt,
     {960.0, 480.0},
     std::nullopt},
};

TEST_F(SyncCommands, ResizeRequests) {
    // Host, record and web view log are made anew for each row, so a broken lock or a stored size
    // does not reach the next one. A failed ASSERT ends the whole test, and the rows after it do
    // not run.
    for (const auto& c : k_resize_cases) {
        SCOPED_TRACE(c.name);
        FakeClapHost host(FakeHostOptions{.gui = c.host != HostGui::absent,
                                          .gui_accepts_resize = c.host != HostGui::refuses});
        auto record = adapter_test::make_gui_record();
        // Rows at 1.0 skip the call and run on the record's initial scale.
        ASSERT_TRUE(c.scale == 1.0 || gui_set_scale(*record, c.scale));
        auto log = std::make_shared<WebviewLog>();
        const auto webview = adapter_test::recording_webview(log);
        if (c.prepare) {
            c.prepare(*record, *log);
        }
        // With the gui option off, the lookup has to give null, and null stays null through the
        // cast; the command answers that with its missing-extension text.
        const auto* host_gui = static_cast<const clap::clap_host_gui*>(
            host.host()->get_extension(host.host(), clap::CLAP_EXT_GUI));
        // Declared outside the if because host_gui may point to it until the command has returned.
        clap::clap_host_gui without_request{};
        if (c.host == HostGui::no_request_function) {
            // The host's table is const, so a copy is changed; its other functions stay as they
            // were.
            without_request = *host_gui;
            without_request.request_resize = nullptr;
            host_gui = &without_request;
        }
        // The target shares the record's scale and size cells, so what the command stores can be
        // read back through the record below.
        const GuiResizeTarget target{gui_config_sizes(record->shared->plugin),
                                     record->shared_scale_factor, record->shared_gui_size,
                                     host.host(), host_gui};

        EXPECT_EQ(
            shown(request_gui_resize(target, json::parse(c.args), "request_gui_resize", webview)),
            c.outcome);
        const auto asked = host.resize_requests();
        if (c.asked) {
            // Exactly one request: the command must not ask again after a refusal. The ASSERT also
            // guards the access to asked[0].
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].width, c.asked->width);
            EXPECT_EQ(asked[0].height, c.asked->height);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        // A broken lock yields nothing here, so the comparison is skipped for the row that broke
        // it.
        if (auto stored = record->shared_gui_size->lock()) {
            EXPECT_EQ((*stored)->width, c.stored.width);
            EXPECT_EQ((*stored)->height, c.stored.height);
        }
        // Comparing whole lists also catches bounds applied twice, or applied although the command
        // failed.
        EXPECT_EQ(log->bounds, c.bounds ? std::vector{*c.bounds} : std::vector<WebviewRect>{});
    }
}

// Follows an accepted size past the command: it waits in shared_gui_size until the host next asks
// for the size, and only then becomes the instance's own.
TEST_F(SyncCommands, AnAcceptedPageSizeReachesTheHostsNextGetSize) {
    FakeClapHost host;
    auto record = adapter_test::make_gui_record();
    ASSERT_TRUE(gui_set_scale(*record, 1.25));
    const auto webview = adapter_test::recording_webview(std::make_shared<WebviewLog>());
    const GuiResizeTarget target{gui_config_sizes(record->shared->plugin),
                                 record->shared_scale_factor, record->shared_gui_size, host.host(),
                                 static_cast<const clap::clap_host_gui*>(
                                     host.host()->get_extension(host.host(), clap::CLAP_EXT_GUI))};
    ASSERT_TRUE(request_gui_resize(target,
                                   json::parse(R"({"request":{"width":1200,"height":700}})"),
                                   "request_gui_resize", webview)
                    .has_value());
    // The command wrote the shared size only; the record still holds its starting width.
    EXPECT_EQ(record->editor_logical_size.width, 960.0); // not yet the instance's
    std::uint32_t w = 0, h = 0;
    // gui_get_size picks up the shared size and reports it in host pixels: 1200 x 1.25 = 1500 and
    // 700 x 1.25 = 875.
    ASSERT_TRUE(gui_get_size(*record, &w, &h));
    EXPECT_EQ(w, 1500u);
    EXPECT_EQ(h, 875u);
    // The same call has taken the logical size over into the record, unscaled.
    EXPECT_EQ(record->editor_logical_size.width, 1200.0);
}

TEST_F(SyncCommands, SessionValues) {
    GuiSessionStore store;
    // The steps share one store and build on each other, so their order matters. A stored null
    // reads the same as a missing key, yet leaving out the value on a set is an error. Keys are
    // kept untrimmed, so "a" and " a " are two entries, but a key of nothing but white space is
    // refused, U+3000 and U+00A0 included. A request may also be an array that gives the fields by
    // position.
    const struct {
        bool set;
        const char* args;
        const char* outcome;
    } steps[] = {
        {false, R"({"request":{"key":"a"}})", R"({"value":null})"},
        {true, R"({"request":{"key":"a","value":null}})", R"({"ok":true})"},
        {false, R"({"request":{"key":"a"}})", R"({"value":null})"},
        {true, R"({"request":{"key":" a ","value":2}})", R"({"ok":true})"},
        {false, R"({"request":{"key":"a"}})", R"({"value":null})"},
        {false, R"({"request":{"key":" a "}})", R"({"value":2})"},
        {true, R"({"request":{"key":"a","value":{"x":[1.5,"y"]}}})", R"({"ok":true})"},
        {false, R"({"request":["a"]})", R"({"value":{"x":[1.5,"y"]}})"},
        {true, R"({"request":{"key":"a","value":false}})", R"({"ok":true})"},
        {false, R"({"request":{"key":"a"}})", R"({"value":false})"},
        {true, R"({"request":{"key":"","value":1}})", "gui session state key must not be empty"},
        {true, R"({"request":{"key":" \t\r\n","value":1}})",
         "gui session state key must not be empty"},
        {false, R"({"request":{"key":"\u3000\u00a0"}})", "gui session state key must not be empty"},
        {true, R"({"request":{"key":"b"}})",
         "Failed to deserialize request: missing field `value`"},
        {false, R"({})", "Missing argument 'request' for command 'get_gui_session_state'"},
    };
    for (const auto& step : steps) {
        const json args = json::parse(step.args);
        const auto outcome = step.set ? set_gui_session_state(store, args, "set_gui_session_state")
                                      : get_gui_session_state(store, args, "get_gui_session_state");
        EXPECT_EQ(shown(outcome), step.outcome) << step.args;
    }
    // The refused sets have left no entry behind, and setting "a" again replaced its value instead
    // of adding one.
    EXPECT_EQ((*store.values.lock())->size(), 2u); // "a" and " a "

    // Broken only after the count above, which still needs the lock. The command names are
    // shortened here because they appear only in the text for a missing request.
    adapter_test::break_lock(store.values);
    EXPECT_EQ(shown(get_gui_session_state(store, json::parse(R"({"request":{"key":"a"}})"), "g")),
              "failed to lock gui session state");
    EXPECT_EQ(shown(set_gui_session_state(
                  store, json::parse(R"({"request":{"key":"a","value":1}})"), "s")),
              "failed to lock gui session state");
    // A bad request is answered before the lock is tried.
    EXPECT_EQ(shown(get_gui_session_state(store, json::parse(R"({"request":{"key":" "}})"), "g")),
              "gui session state key must not be empty");
}

// What one page channel received: each message, or "end" for an end marker, with its index.
std::vector<std::string> received(const RecordingTransport& transport, std::uint32_t id) {
    std::vector<std::string> out;
    for (const auto& frame : transport.frames()) {
        // Frames keep the order of sending, so the result shows the order within one channel but
        // not between channels.
        if (frame.channel_id == id) {
            out.push_back(std::to_string(frame.index) + " " +
                          (frame.message ? frame.message->dump() : "end"));
        }
    }
    return out;
}

TEST_F(SyncCommands, CustomEventSubscriptions) {
    CustomEventGuiState state;
    using V = std::vector<std::string>;

    // Nothing held: only the released handle's end marker.
    EXPECT_EQ(shown(subscribe_custom_events(state, Channel(transport, 1))), R"({"ok":true})");
    // The index is 0 because nothing was sent on this channel. The marker comes from the handle
    // passed in; the state's own hold on the channel goes on, as the next check shows.
    EXPECT_EQ(received(*transport, 1), (V{"0 end"}));
    ASSERT_TRUE((*state.data.lock())->channel.has_value());

    // A held event goes to the new channel at index 0, then the handle's end marker; the
    // channel stored before is ended.
    (*state.data.lock())->latest_event = json{{"type", "quorvane.telemetry.v1"}};
    EXPECT_EQ(shown(subscribe_custom_events(state, Channel(transport, 2))), R"({"ok":true})");
    // The second marker comes from the stored channel, released when channel 2 took its place. It
    // repeats index 0, since no message was sent in between.
    EXPECT_EQ(received(*transport, 1), (V{"0 end", "0 end"}));
    EXPECT_EQ(received(*transport, 2), (V{R"(0 {"type":"quorvane.telemetry.v1"})", "1 end"}));
    EXPECT_EQ((*state.data.lock())->channel->id(), 2u);

    // A failed send keeps the new channel and the event.
    transport->fail_sends = true;
    // The command reports the failure, but the channel was stored before the send was tried, so
    // later events can still use it.
    EXPECT_EQ(shown(subscribe_custom_events(state, Channel(transport, 3))),
              "failed to send latest custom event: WebView error: script failed");
    EXPECT_EQ((*state.data.lock())->channel->id(), 3u);
    EXPECT_TRUE((*state.data.lock())->latest_event.has_value());
    // Sending works again, so the next failure can only come from the lock.
    transport->fail_sends = false;

    adapter_test::break_lock(state.data);
    EXPECT_EQ(shown(subscribe_custom_events(state, Channel(transport, 4))),
              "failed to lock custom event GUI state");
    EXPECT_EQ(received(*transport, 4), (V{"0 end"})); // the handle is still released
}

TEST_F(SyncCommands, BackendErrorSubscriptionsSendThePendingErrorsToEachChannel) {
    // The pending errors and the channel sit behind separate locks, so the test can break one and
    // leave the other usable.
    BackendErrorState state;
    **state.pending.lock() = {{"clap.main_thread_violation", "one"},
                              {"clap.main_thread_violation", "two"}};
    using V = std::vector<std::string>;
    const std::string one =
        R"({"code":"clap.main_thread_violation","message":"one","type":"vartel.backend_error.v1"})";
    const std::string two =
        R"({"code":"clap.main_thread_violation","message":"two","type":"vartel.backend_error.v1"})";

    EXPECT_EQ(shown(subscribe_backend_errors(state, Channel(transport, 1))), R"({"ok":true})");
    EXPECT_EQ(shown(subscribe_backend_errors(state, Channel(transport, 2))), R"({"ok":true})");
    // The messages take 0 and 1, and the handle's end marker takes 2. The second marker at 2 comes
    // from the stored channel, released when channel 2 replaced it; channel 2 is still stored and
    // so has only one.
    EXPECT_EQ(received(*transport, 1), (V{"0 " + one, "1 " + two, "2 end", "2 end"}));
    EXPECT_EQ(received(*transport, 2), (V{"0 " + one, "1 " + two, "2 end"}));
    // Sending does not empty the list, so an editor opened again receives the same errors.
    EXPECT_EQ((*state.pending.lock())->size(), 2u);

    transport->fail_sends = true;
    EXPECT_EQ(shown(subscribe_backend_errors(state, Channel(transport, 3))),
              "failed to send pending backend error: WebView error: script failed");
    // As with custom events, the channel is stored before the sends, so a failed send does not
    // undo the subscription.
    EXPECT_EQ((*state.channel.lock())->channel->id(), 3u); // kept
    transport->fail_sends = false;

    adapter_test::break_lock(state.channel);
    EXPECT_EQ(shown(subscribe_backend_errors(state, Channel(transport, 5))),
              "failed to lock backend error channel");
    // No pending error goes out when the channel cannot be stored; only the handle's end marker
    // arrives.
    EXPECT_EQ(received(*transport, 5), (V{"0 end"}));
}

TEST_F(SyncCommands, PageLogRecordsAndFocus) {
    EXPECT_EQ(shown(write_gui_log(
                  json::parse(R"({"request":{"message":"hello","level":"info","target":"page"}})"),
                  "write_gui_log")),
              R"({"ok":true})");
    // The answer is ok although the record is filtered out: the page is not told whether its
    // record was kept. The missing level stands for Debug.
    EXPECT_EQ(shown(write_gui_log(json::parse(R"({"request":{"message":"held back"}})"),
                                  "write_gui_log")),
              R"({"ok":true})"); // Debug, below this executable's filter
    // Level names are matched with their case, so Info is unknown. The request fails as a whole
    // and nothing is logged under a default level.
    EXPECT_EQ(shown(write_gui_log(json::parse(R"({"request":{"message":"m","level":"Info"}})"),
                                  "write_gui_log")),
              "Failed to deserialize request: unknown variant `Info`, expected one of `trace`, "
              "`debug`, `info`, `warn` or `error` for field `level`");
    EXPECT_EQ(shown(write_gui_log(json::parse("{}"), "write_gui_log")),
              "Missing argument 'request' for command 'write_gui_log'");
    // Taken once after the four calls, so the counts cover them together.
    const auto lines = adapter_test::kept_log().take();
    EXPECT_EQ(KeptLog::count(lines, "INFO  page] hello"), 1u);
    EXPECT_EQ(KeptLog::count(lines, "held back"), 0u);

    auto log = std::make_shared<WebviewLog>();
    const auto webview = adapter_test::recording_webview(log);
    EXPECT_EQ(shown(focus_host_window(webview)), R"({"ok":true})");
    // Focus is requested once per command, with no second try.
    EXPECT_EQ(log->focus_requests, 1);
    log->focus_error = "no parent window";
    // The text is built in layers: the command's prefix, the web view error's own prefix, then the
    // message set above.
    EXPECT_EQ(shown(focus_host_window(webview)),
              "focus_parent failed: WebView error: no parent window");
}

} // namespace
