// The editor's commands through the bridge's real dispatch: page messages in, reply and channel
// scripts out (decoded back into JSON), over a recording web view and a recording host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run_loop/run_loop.hpp"
#include "support/fake_clap_host.hpp"
#include "support/gui_record.hpp"
#include "support/kept_log.hpp"
#include "support/page_scripts.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/gui_commands.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size_calls.hpp"
#include "vexa_command/invoke.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::decode_page_script;
using adapter_test::FakeClapHost;
using adapter_test::WebviewLog;
using nlohmann::json;
using vartel::run_loop::RunLoop;

// invoke() posts its messages from a page under this origin.
const vexa::InvokeOrigins k_origins{{"http://quorvane.localhost"}, false};

// Each test drives the commands as a page would: invoke() posts a message, the run loop is pumped
// until the reply arrives, and the scripts that the recording view collected are compared as JSON.
class GuiCommands : public testing::Test {
protected:
    void SetUp() override {
        adapter_test::kept_log().take();
        ASSERT_TRUE(RunLoop::init().has_value());
        record = adapter_test::make_gui_record();
        record->host = host.host();
        record->host_gui = static_cast<const clap::clap_host_gui*>(
            host.host()->get_extension(host.host(), clap::CLAP_EXT_GUI));
        // Has to exist before open_editor(), which dereferences it to register the commands.
        record->command_registry = std::make_shared<CommandRegistry>();
        open_editor();
    }
    void TearDown() override {
        (void)vexa::take_registry_webview(*record->command_registry);
        // The view has already been taken out of the registry. The record goes next, and the pump
        // after it lets work still queued run while the run loop exists, so the shutdown has to
        // come last.
        record.reset();
        adapter_test::pump_a_little();
        RunLoop::shutdown();
    }

    // What set_parent does for these commands: register them, store the new view.
    void open_editor() {
        // Every editor gets its own log, so scripts sent to an earlier view never mix with those
        // of the new one.
        log = std::make_shared<WebviewLog>();
        register_gui_commands(*record->command_registry, gui_command_states(*record));
        vexa::set_registry_webview(*record->command_registry, adapter_test::recording_webview(log));
    }

    // Posts one invocation and pumps until its reply; answers every script it caused, decoded.
    std::vector<json> invoke(const std::string& command, const json& args) {
        // Scripts from here on belong to this invocation; earlier ones stay in the log and are
        // skipped.
        const std::size_t before = log->scripts.size();
        const std::uint32_t callback = next_callback;
        // Each call uses two ids, one for the answer and the next for the error: 10 and 11, then
        // 12 and 13.
        next_callback += 2;
        vexa::on_ipc_message(
            record->command_registry, k_origins,
            vexa::IpcMessage{"http://quorvane.localhost/", json{{"cmd", command},
                                                                {"callback", callback},
                                                                {"error", callback + 1},
                                                                {"inner", args}}
                                                               .dump()});
        // Channel frames and end markers have no "callback" key, so they do not end the wait. Only
        // an answer or an error does.
        const auto replied = [&] {
            for (std::size_t i = before; i < log->scripts.size(); ++i) {
                if (decode_page_script(log->scripts[i]).contains("callback")) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(adapter_test::pump_until(replied)) << command;
        // Gives scripts that come after the reply a chance to arrive, so a stray second reply or a
        // late frame would make the comparison fail.
        adapter_test::pump_a_little();
        std::vector<json> out;
        for (std::size_t i = before; i < log->scripts.size(); ++i) {
            json decoded = decode_page_script(log->scripts[i]);
            if (decoded.contains("callback")) {
                // Callbacks are numbered per call: 0 for the answer, 1 for the error.
                decoded["callback"] = decoded["callback"].get<std::uint32_t>() - callback;
            }
            out.push_back(std::move(decoded));
        }
        return out;
    }

    // Matches a decoded reply after invoke() has subtracted the call's base id: 0 here, and 1 in
    // error().
    static json answer(json value) { return json{{"callback", 0}, {"answer", std::move(value)}}; }
    static json error(std::string text) {
        return json{{"callback", 1}, {"error", std::move(text)}};
    }
    // One message on a page channel. The index is the channel's own count, separate from the
    // callback ids.
    static json frame(std::uint32_t channel, json message, std::uint32_t index) {
        return json{{"channel", channel},
                    {"envelope", json{{"message", std::move(message)}, {"index", index}}}};
    }
    // The end marker has an "end" flag in place of a message and carries the next free index:
    // after one message at 0 it is 1.
    static json end(std::uint32_t channel, std::uint32_t index) {
        return json{{"channel", channel}, {"envelope", json{{"end", true}, {"index", index}}}};
    }

    FakeClapHost host;
    std::unique_ptr<PluginMainThread> record;
    std::shared_ptr<WebviewLog> log;
    std::uint32_t next_callback = 10;
};

TEST_F(GuiCommands, EachCommandAnswersThroughTheBridge) {
    const json backend_error = backend_error_to_json({"clap.main_thread_violation", "late"});
    **record->backend_errors->pending.lock() = {{"clap.main_thread_violation", "late"}};
    // The rows share one record and run in order, so the session-state read finds the value stored
    // by the row before it. Moving rows can change what they answer.
    const struct {
        const char* command;
        json args;
        std::vector<json> scripts;
    } rows[] = {
        {k_subscribe_custom_events,
         {{"channel", "__CHANNEL__:3"}},
         {end(3, 0), answer({{"ok", true}})}},
        {k_subscribe_custom_events, json::object(), {error("Missing channel argument 'channel'")}},
        {k_subscribe_backend_errors,
         {{"channel", "__CHANNEL__:4"}},
         {frame(4, backend_error, 0), end(4, 1), answer({{"ok", true}})}},
        {k_write_gui_log,
         {{"request", {{"message", "from the page"}, {"level", "warn"}}}},
         {answer({{"ok", true}})}},
        {k_write_gui_log,
         {{"request", {{"level", "warn"}}}},
         {error("Failed to deserialize request: missing field `message`")}},
        {k_focus_host_window, {{"ignored", {1, 2}}}, {answer({{"ok", true}})}},
        {k_request_gui_resize,
         {{"request", {{"width", 100}, {"height", 100}}}},
         {answer({{"height", 400.0}, {"ok", true}, {"width", 960.0}})}},
        {k_request_gui_resize,
         json::object(),
         {error("Missing argument 'request' for command 'request_gui_resize'")}},
        {k_set_gui_session_state,
         {{"request", {{"key", "quorvane.controls.open"}, {"value", true}}}},
         {answer({{"ok", true}})}},
        {k_get_gui_session_state,
         {{"request", {{"key", "quorvane.controls.open"}}}},
         {answer({{"value", true}})}},
        {k_get_gui_session_state,
         {{"request", {{"key", " \n"}}}},
         {error("gui session state key must not be empty")}},
    };
    // The whole list of scripts is compared, so their order counts too: channel frames, then the
    // end marker, then the answer.
    for (const auto& row : rows) {
        EXPECT_EQ(invoke(row.command, row.args), row.scripts) << row.command << " " << row.args;
    }
    EXPECT_EQ(log->focus_requests, 1);
    // The page asked for 100 by 100, and the view is set to the 960 by 400 that the answer
    // reports. The request without arguments leaves no second entry.
    EXPECT_EQ(log->bounds, (std::vector<WebviewRect>{{0, 0, 960, 400}}));
    ASSERT_EQ(host.resize_requests().size(), 1u);
    // The host is asked for the adjusted width, not the 100 the page sent.
    EXPECT_EQ(host.resize_requests()[0].width, 960u);
    EXPECT_TRUE(adapter_test::KeptLog::contains(
        adapter_test::kept_log().take(), "WARN  vartel_clavo_device_adapter::gui] from the page"));
}

TEST_F(GuiCommands, AHeldCustomEventGoesBeforeTheEndMarkerAndTheAnswer) {
    (*record->custom_event_gui_state->data.lock())->latest_event =
        json{{"type", "quorvane.telemetry.v1"}};
    // The held event takes index 0, so the end marker has 1. With no event held, as in the test
    // above, the end marker itself has 0.
    EXPECT_EQ(invoke(k_subscribe_custom_events, {{"channel", "__CHANNEL__:8"}}),
              (std::vector<json>{frame(8, {{"type", "quorvane.telemetry.v1"}}, 0), end(8, 1),
                                 answer({{"ok", true}})}));
}

TEST_F(GuiCommands, ASecondEditorReplacesTheHandlersAndKeepsTheInstanceState) {
    // Seven is the full set of editor commands. The same count after reopening shows that handlers
    // were replaced, not added.
    ASSERT_EQ(record->command_registry->size(), 7u);
    const auto first = record->command_registry->find(k_get_gui_session_state);
    EXPECT_EQ(invoke(k_set_gui_session_state, {{"request", {{"key", "k"}, {"value", {1, 2}}}}}),
              std::vector<json>{answer({{"ok", true}})});
    // Leaves a size behind that the reopened editor must still report at the end of this test.
    ASSERT_EQ(
        invoke(k_request_gui_resize, {{"request", {{"width", 1200}, {"height", 700}}}}).size(), 1u);

    // The editor closes and a new one opens: new handlers, same states.
    (void)vexa::take_registry_webview(*record->command_registry);
    // Has to be checked before open_editor(), which points log at the new view's record.
    EXPECT_TRUE(log->closed);
    open_editor();
    ASSERT_EQ(record->command_registry->size(), 7u);
    // A different handler under the same name, while the value read next was stored through the
    // first one: the state belongs to the record, not to the handler.
    EXPECT_NE(record->command_registry->find(k_get_gui_session_state), first);
    EXPECT_EQ(invoke(k_get_gui_session_state, {{"request", {{"key", "k"}}}}),
              std::vector<json>{answer({{"value", {1, 2}}})});
    std::uint32_t w = 0, h = 0;
    // The 1200 by 700 from the first editor's resize is still the size after the second one
    // opened.
    ASSERT_TRUE(gui_get_size(*record, &w, &h));
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(h, 700u);
}

TEST_F(GuiCommands, AHostWithoutTheGuiExtensionIsNamed) {
    record->host_gui = nullptr;
    // SetUp registered the commands while the host still had the extension. Registering again
    // builds their states from the changed record.
    register_gui_commands(*record->command_registry, gui_command_states(*record));
    // The size itself is not the obstacle here, and the error has to be the only script the page
    // receives.
    EXPECT_EQ(invoke(k_request_gui_resize, {{"request", {{"width", 1000}, {"height", 500}}}}),
              std::vector<json>{error("Host does not expose CLAP GUI extension")});
}

} // namespace
