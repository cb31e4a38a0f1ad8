// The editor commands that lend the device, through their registered handlers: the start-up
// snapshot (the published edition's answer byte for byte), the parameter subscription on a
// recorded page channel, parameter changes checked through the next drain into the host's
// output events, and device commands with their outcomes, their order behind waiting device
// work and a device that throws on a later poll.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_device_interface/event_list.hpp"
#include "run_loop/run_loop.hpp"
#include "support/command_device.hpp"
#include "support/fake_clap_events.hpp"
#include "support/fake_clap_host.hpp"
#include "support/gui_record.hpp"
#include "support/params_instance.hpp"
#include "support/recording_fakes.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/device_commands.hpp"
#include "vartel_utils/json_writer.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::CommandDevice;
using adapter_test::FakeClapHost;
using adapter_test::FakeOutputEvents;
using adapter_test::RecordingTransport;
using nlohmann::json;
using vartel::run_loop::RunLoop;

// The outcome as the page gets it: the answer's JSON text, or the error value's text.
std::string shown(const vexa::CommandResult& result) {
    // An error value that is a JSON string is returned without its quotes, so a row can expect
    // plain text such as "unknown param_id". An error value of another JSON type comes out as its
    // dump.
    if (!result) {
        return result.error().is_string() ? result.error().get<std::string>()
                                          : result.error().dump();
    }
    // Writing can fail on its own. The prefixed text then reaches the comparison in the test and
    // shows up there as a mismatch, with the writer's reason in it.
    auto text = quorvane::write_json(*result);
    return text ? *text : "unwritable: " + text.error();
}

// An instance's editor side over one device, with a registry holding the four commands.
class Editor {
public:
    // Builds the main-thread state by hand before the commands are registered. The host pointer,
    // queue, hub and channel are set on `m` first, because `device_command_states` takes what the
    // commands work with from `m`. A test reaches the same channel and parameter sync later
    // through `states`.
    explicit Editor(params_test::DeviceMaker make, adapter_test::FakeHostOptions host_options = {})
        : host(host_options)
        , instance(std::move(make)) {
        PluginMainThread& m = instance.main();
        // The instance's shared state is replaced by a copy, so the name set next changes this
        // copy only. The cast drops the const of the pointer; the object itself was created
        // non-const, so writing to it is well defined.
        m.shared = std::make_shared<PluginShared>(*m.shared);
        std::const_pointer_cast<PluginShared>(m.shared)->plugin.name = "Quorvane";
        m.command_queue = new_gui_noop_task();
        m.event_hub = ParameterEventHub::create();
        m.gui_param_channel = std::make_shared<GuiParamChannel>();
        m.host = host.host();
        m.host_params = static_cast<const clap::clap_host_params*>(
            host.host()->get_extension(host.host(), "clap.params"));
        states = device_command_states(m);
        register_device_commands(registry, states);
        // The lambda keeps `this`, so an Editor has to stay where it was constructed. The result
        // is unwrapped without a check, because a failed subscription has no place in these tests.
        listener = *m.event_hub->subscribe_parameter_event_listener(
            [this](ParameterEvent e) { heard.push_back(e); });
    }

    // Starts a command as the bridge's dispatch does; the result lands in the returned slot.
    std::shared_ptr<std::optional<vexa::CommandResult>> start(const std::string& name, json args) {
        // Empty until the handler has finished. The value inside is itself either an answer or an
        // error, so "no answer yet" and "answered with an error" stay distinct, and callers unwrap
        // twice with `**out`.
        auto out = std::make_shared<std::optional<vexa::CommandResult>>();
        // The context refers to this JSON, so it is created first and kept on the heap. The
        // coroutine below gets its state as parameters rather than captures: parameters live in
        // the coroutine frame, while captures would vanish with the temporary lambda as soon as
        // `spawn` returns.
        auto kept = std::make_shared<json>(std::move(args));
        auto handler = registry.find(name);
        EXPECT_NE(handler, nullptr) << name;
        auto context = std::make_shared<vexa::CommandContext>(
            vexa::CommandContext{name, *kept, adapter_test::recording_webview(webview_log)});
        // The coroutine's copy of `kept` holds the arguments the context refers to.
        RunLoop::current()->spawn([](auto handler, auto context, [[maybe_unused]] auto kept,
                                     auto out) -> vartel::run_loop::Future<vartel::Unit> {
            *out = co_await handler->call(*context);
        }(handler, context, kept, out));
        return out;
    }

    std::string call(const std::string& name, json args) {
        // Starts the command and pumps the run loop until its slot is filled. If the wait ends
        // without a result, the test records a failure and goes on with "(no answer)", which then
        // fails the caller's comparison too instead of dereferencing an empty slot.
        auto out = start(name, std::move(args));
        EXPECT_TRUE(adapter_test::pump_until([&] { return out->has_value(); })) << name;
        return out->has_value() ? shown(**out) : "(no answer)";
    }

    // Members are destroyed in reverse order. The host comes first because the instance's
    // main-thread state holds its raw pointer, so the host outlives the instance.
    FakeClapHost host;
    params_test::Instance instance;
    DeviceCommandStates states;
    vexa::CommandRegistry registry;
    std::vector<ParameterEvent> heard;
    // Declared after `heard`, so it is destroyed before the vector its callback writes to.
    ListenerSubscription listener;
    std::shared_ptr<adapter_test::WebviewLog> webview_log =
        std::make_shared<adapter_test::WebviewLog>();
};

// Returns a maker, not a device. `out` is filled in when the maker runs, so the pointer it names
// must still exist then, and it stays null until that moment. The pointer handed out owns nothing;
// the device belongs to whoever holds the returned unique_ptr.
params_test::DeviceMaker command_device(std::shared_ptr<CommandDevice::Knobs> knobs,
                                        CommandDevice** out = nullptr) {
    return [knobs, out] {
        auto device = std::make_unique<CommandDevice>(knobs);
        if (out != nullptr)
            *out = device.get();
        return device;
    };
}

// ---- init_gui_state and subscribe_param_updates ------------------------------------------

TEST(InitGuiState, PublishedEditionAtDefaultValuesByteForByte) {
    Editor editor(params_test::real("quorvane.v1"));
    // Comparing text rather than parsed JSON also pins key order and number form, such as 0.0
    // instead of 0. The parameters come in the order 1, 2, 9, 7, 4, 5, so they are not sorted by
    // id.
    EXPECT_EQ(
        editor.call(k_init_gui_state, json::object()),
        R"({"params":[)"
        R"({"display_name":"Input Gain","kind":"numeric","options":[],"param_id":1,"step":null,"text":"0.0 dB","value":0.25},)"
        R"({"display_name":"Output Gain","kind":"numeric","options":[],"param_id":2,"step":null,"text":"0.0 dB","value":0.75},)"
        R"({"display_name":"Bypass","kind":"choice","options":["Off","On"],"param_id":9,"step":null,"text":"Off","value":0.0},)"
        R"({"display_name":"Dry/Wet","kind":"numeric","options":[],"param_id":7,"step":null,"text":"100 %","value":1.0},)"
        R"({"display_name":"Saturation","kind":"numeric","options":[],"param_id":4,"step":null,"text":"0.0 dB","value":0.0},)"
        R"({"display_name":"Threshold","kind":"numeric","options":[],"param_id":5,"step":null,"text":"-3.0 dB","value":0.875}],)"
        R"("plugin_name":"Quorvane"})");
    // The snapshot borrowed the device; after the answer it must be back in its slot.
    EXPECT_TRUE(editor.instance.slot().holds_device());
}

TEST(InitGuiState, ClampsReportedValuesAndNamesEachFailure) {
    struct Case {
        const char* name;
        std::function<void(CommandDevice::Knobs&)> knob;
        std::function<void(Editor&)> prepare;
        const char* answer;
    };
    // Outlives each row's editor because it is declared outside the loop, yet it is emptied at the
    // end of each pass while that editor still exists.
    std::unique_ptr<quorvane::Device> held; // a device a row keeps out of its slot
    const Case cases[] = {
        {"out-of-range values clamped, texts of the clamped value",
         [](auto& k) {
             // Parameter 1 reports 1.7 and is answered as 1.0 with the text "v=1.0000"; parameter
             // 2 reports -0.2 and becomes 0.0. Parameter 3 is not listed here and keeps its 0.75.
             k.reported = {{1, 1.7}, {2, -0.2}};
         },
         {},
         R"({"params":[{"display_name":"Drive","kind":"numeric","options":[],"param_id":1,"step":null,"text":"v=1.0000","value":1.0},)"
         R"({"display_name":"Mix","kind":"numeric","options":[],"param_id":2,"step":null,"text":"v=0.0000","value":0.0},)"
         R"({"display_name":"Mode","kind":"choice","options":["A","B","C","D"],"param_id":3,"step":null,"text":"v=0.7500","value":0.75}],"plugin_name":"Quorvane"})"},
        {"unreadable values are 0.0, unformattable texts named",
         [](auto& k) {
             k.fail_read = true;
             k.fail_text = true;
         },
         {},
         R"j({"params":[{"display_name":"Drive","kind":"numeric","options":[],"param_id":1,"step":null,"text":"(text conversion failed)","value":0.0},)j"
         R"j({"display_name":"Mix","kind":"numeric","options":[],"param_id":2,"step":null,"text":"(text conversion failed)","value":0.0},)j"
         R"j({"display_name":"Mode","kind":"choice","options":["A","B","C","D"],"param_id":3,"step":null,"text":"(text conversion failed)","value":0.0}],"plugin_name":"Quorvane"})j"},
        {"list failure",
         [](auto& k) { k.fail_list = true; },
         {},
         "list_parameter_info failed: Code: INVALID_ARGUMENT\nMessage: no list\n"},
        {"device out of its slot",
         {},
         [&held](Editor& e) { held = std::move(e.instance.slot().take_device().value()); },
         "device is already in use"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets new knobs and a new editor, so a failure switched on for one row cannot
        // leak into the next. An empty function in a row means there is nothing to set or prepare.
        auto knobs = std::make_shared<CommandDevice::Knobs>();
        if (c.knob)
            c.knob(*knobs);
        Editor editor(command_device(knobs));
        if (c.prepare)
            c.prepare(editor);
        const std::string answer = editor.call(k_init_gui_state, json::object());
        // The display form's backtrace is the device error's own; compare up to it.
        EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer);
        held.reset();
    }
}

TEST(SubscribeParamUpdates, StoresTheChannelThenSendsOneSnapshotAndItsEndMarker) {
    auto knobs = std::make_shared<CommandDevice::Knobs>();
    Editor editor(command_device(knobs));
    auto transport = std::make_shared<RecordingTransport>();
    // This local copy stays alive to the end of the test. The end frame expected on channel 7
    // therefore comes from replacing the stored channel, not from the last copy going away.
    Channel earlier(transport, 7);
    {
        // The inner scope gives the lock back before the subscription starts, since the
        // subscription has to lock the same channel to store its own.
        auto guard = editor.states.gui_param_channel->channel.lock();
        **guard = earlier;
    }
    // Calls the function directly instead of going through the registry, so the channel can be
    // built on the recording transport and its frames inspected.
    auto out = std::make_shared<std::optional<std::expected<nlohmann::json, std::string>>>();
    RunLoop::current()->spawn(
        [](auto states, auto transport, auto out) -> vartel::run_loop::Future<vartel::Unit> {
            *out = co_await subscribe_param_updates(states, Channel(transport, 8));
        }(editor.states, transport, out));
    ASSERT_TRUE(adapter_test::pump_until([&] { return out->has_value(); }));
    ASSERT_TRUE(**out);
    EXPECT_EQ(***out, json({{"ok", true}}));

    // Each frame becomes one line of channel id, index within the channel, and payload. A frame
    // without a message is written as "end", so order and numbering are checked in a single
    // comparison.
    std::vector<std::string> frames;
    for (const auto& f : transport->frames())
        frames.push_back(std::to_string(f.channel_id) + "#" + std::to_string(f.index) + " " +
                         (f.message ? quorvane::write_json(*f.message).value() : "end"));
    EXPECT_EQ(
        frames,
        (std::vector<std::string>{
            "7#0 end", // the earlier channel, released when replaced
            R"(8#0 {"type":"param-values","values":[{"param_id":1,"value":0.25},{"param_id":2,"value":0.5},{"param_id":3,"value":0.75}]})",
            "8#1 end"}));
    // Later parameter events reach the stored channel.
    forward_parameter_events_to_gui(editor.states.gui_param_channel)(
        ParameterEvent{.param_id = 2, .value = 0.125, .text = "x"});
    // The end marker does not shut the stored channel: this event still goes out after "8#1 end".
    // Only id and value are forwarded; the event's text "x" is left out.
    EXPECT_EQ(transport->messages().back(),
              json::parse(R"({"type":"param-values","values":[{"param_id":2,"value":0.125}]})"));
}

TEST(SubscribeParamUpdates, RefusesABadChannelAndABrokenLockWithoutTouchingTheDevice) {
    auto knobs = std::make_shared<CommandDevice::Knobs>();
    Editor editor(command_device(knobs));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // streamed second call is evaluated only when the expectation fails.
    EXPECT_EQ(editor.call(k_subscribe_param_updates, {{"channel", "nope"}}).rfind("Invalid", 0), 0u)
        << editor.call(k_subscribe_param_updates, {{"channel", "nope"}});
    // The next request carries a well-formed channel, so its refusal can come only from the lock
    // broken here.
    adapter_test::break_lock(editor.states.gui_param_channel->channel);
    EXPECT_EQ(editor.call(k_subscribe_param_updates, {{"channel", "__CHANNEL__:3"}}),
              "failed to lock gui channel");
    EXPECT_TRUE(editor.instance.slot().holds_device());
}

// ---- apply_param_change ----------------------------------------------------------------

// One host event as the drain writes it.
std::string event_text(const FakeOutputEvents::Kept& e) {
    // Turns an event into a short line, so a whole drain can be compared as a list of strings,
    // order included.
    switch (e.type) {
    case clap::CLAP_EVENT_PARAM_GESTURE_BEGIN:
        return "begin " + std::to_string(e.param_id);
    case clap::CLAP_EVENT_PARAM_GESTURE_END:
        return "end " + std::to_string(e.param_id);
    // Four decimals hide rounding in the double. For a value from 0 to 1 the longest line has 23
    // characters, as in "value 4294967295 1.0000", which fits the buffer.
    case clap::CLAP_EVENT_PARAM_VALUE: {
        char text[48];
        std::snprintf(text, sizeof text, "value %u %.4f", e.param_id, e.value);
        return text;
    }
    default:
        // An unexpected event type is kept as a line of its own, so it breaks the list comparison
        // instead of going unnoticed.
        return "type " + std::to_string(e.type);
    }
}

// Each row follows one request along four paths: the answer to the page, the events the next drain
// gives the host, the value set on the device, and the value announced by the hub. The paths may
// differ. With a quantising device, 0.4 goes to the host as 0.4000, while device, hub and answer
// text hold one third.
TEST(ApplyParamChange, AnswersAndTheNextDrainDeliversBeginValueEndInOrder) {
    struct Case {
        const char* name;
        const char* request;
        std::function<void(CommandDevice::Knobs&)> knob = {};
        std::function<void(Editor&)> prepare = {};
        adapter_test::FakeHostOptions host = {};
        // Expected
        const char* answer;
        std::vector<std::string> host_events;
        std::optional<double> device_value; // of parameter 1 (or 3), none: unchanged
        std::optional<double> heard;        // the hub's value, none: nothing announced
        // Requests refused for their content, a device that is busy or refuses the value, and a
        // host without the params extension all expect 0. In the last three the value is still
        // waiting for the drain, although no flush was requested.
        int flushes = 1;
    };
    // The void pointer remembers how to delete the device it was created from. Being non-null also
    // tells the checks below that this row took the device away.
    std::shared_ptr<void> taken_device; // a device held out of its slot by a row
    const std::vector<Case> cases = {
        {"gesture alone",
         R"({"param_id":1,"gesture":"begin"})",
         {},
         {},
         {},
         R"({"ok":true,"text":null})",
         {"begin 1"},
         std::nullopt,
         std::nullopt},
        {"value clamped above",
         R"({"param_id":1,"value":1.5})",
         {},
         {},
         {},
         R"({"ok":true,"text":"v=1.0000"})",
         {"value 1 1.0000"},
         1.0,
         1.0},
        {"value clamped below",
         R"({"param_id":1,"value":-3})",
         {},
         {},
         {},
         R"({"ok":true,"text":"v=0.0000"})",
         {"value 1 0.0000"},
         0.0,
         0.0},
        {"value with gesture end: the value still comes first",
         R"({"param_id":1,"value":0.3,"gesture":"end"})",
         {},
         {},
         {},
         R"({"ok":true,"text":"v=0.3000"})",
         {"value 1 0.3000", "end 1"},
         0.3,
         0.3},
        {"neither value nor gesture",
         R"({"param_id":1})",
         {},
         {},
         {},
         "Either value or gesture is required",
         {},
         std::nullopt,
         std::nullopt,
         0},
        {"unknown id with a value",
         R"({"param_id":12345,"value":0.5})",
         {},
         {},
         {},
         "unknown param_id",
         {},
         std::nullopt,
         std::nullopt,
         0},
        {"unknown id with a gesture",
         R"({"param_id":12345,"value":0.5,"gesture":"begin"})",
         {},
         {},
         {},
         "unknown param_id",
         {},
         std::nullopt,
         std::nullopt,
         0},
        {"a quantising device: hub and text take the read-back, the host the request",
         R"({"param_id":3,"value":0.4})",
         [](auto& k) { k.quantise_choice = true; },
         {},
         {},
         R"({"ok":true,"text":"v=0.3333"})",
         {"value 3 0.4000"},
         1.0 / 3.0,
         1.0 / 3.0},
        {"failed read-back: the requested value stands in",
         R"({"param_id":1,"value":0.6})",
         [](auto& k) { k.fail_read = true; },
         {},
         {},
         R"({"ok":true,"text":"v=0.6000"})",
         {"value 1 0.6000"},
         0.6,
         0.6},
        {"failed text: empty",
         R"({"param_id":1,"value":0.6})",
         [](auto& k) { k.fail_text = true; },
         {},
         {},
         R"({"ok":true,"text":""})",
         {"value 1 0.6000"},
         0.6,
         0.6},
        {"no host params extension: applied, no flush",
         R"({"param_id":1,"value":0.2})",
         {},
         {},
         adapter_test::FakeHostOptions{.params = false},
         R"({"ok":true,"text":"v=0.2000"})",
         {"value 1 0.2000"},
         0.2,
         0.2,
         0},
        {"busy device: the value stays pending for the host",
         R"({"param_id":1,"value":0.7})",
         {},
         [&taken_device](Editor& e) {
             // Ownership moves from the slot's unique_ptr to the shared pointer, so the slot stays
             // empty while the command runs and the device is freed later by the reset.
             taken_device = std::shared_ptr<quorvane::Device>(
                 e.instance.slot().take_device().value().release());
         },
         {},
         "device is already in use",
         {"value 1 0.7000"},
         std::nullopt,
         std::nullopt,
         0},
        {"refused value",
         R"({"param_id":1,"value":0.7})",
         [](auto& k) { k.refuse_set = true; },
         {},
         {},
         "set_parameter_base_value failed: Code: INVALID_ARGUMENT\nMessage: value refused\n",
         {"value 1 0.7000"},
         std::nullopt,
         std::nullopt,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto knobs = std::make_shared<CommandDevice::Knobs>();
        if (c.knob)
            c.knob(*knobs);
        CommandDevice* device = nullptr;
        Editor editor(command_device(knobs, &device), c.host);
        if (c.prepare)
            c.prepare(editor);
        const std::string answer = editor.call(
            k_apply_param_change, json::parse(std::string(R"({"request":)") + c.request + "}"));
        EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer);

        // Plays the host's next processing turn. It runs for each row, even those expecting no
        // flush, because queued changes must come out whenever a drain happens.
        FakeOutputEvents out;
        auto device_events =
            core_device_interface::EventList<core_device_interface::DeviceEvent>::with_capacity(16);
        editor.states.param_sync->drain_gui_param_changes(out.get(), device_events);
        std::vector<std::string> events;
        for (const auto& e : out.kept())
            events.push_back(event_text(e));
        EXPECT_EQ(events, c.host_events);

        const std::uint32_t id = json::parse(c.request)["param_id"];
        // The device's map has an entry only for a parameter that was set. Presence is asserted
        // first, because indexing would otherwise insert a zero and hide a missing write.
        if (c.device_value) {
            ASSERT_TRUE(device->values.contains(id));
            EXPECT_NEAR(device->values[id], *c.device_value, 1e-12);
        } else if (device != nullptr && taken_device == nullptr) {
            // No entry means the request never changed the device. The row that took the device
            // out of its slot is left out of this check.
            EXPECT_FALSE(device->values.contains(id));
        }
        if (c.heard) {
            // Exactly one announcement per applied value; the assertion also guards the indexing
            // that follows.
            ASSERT_EQ(editor.heard.size(), 1u);
            EXPECT_EQ(editor.heard[0].param_id, id);
            EXPECT_NEAR(editor.heard[0].value, *c.heard, 1e-12);
            // The refresh will not send the page its own value back.
            EXPECT_TRUE(editor.states.param_sync->collect_gui_param_updates().empty());
        } else {
            EXPECT_TRUE(editor.heard.empty());
        }
        EXPECT_EQ(editor.host.request_flush_calls(), c.flushes);
        // Frees the device while its editor is still alive, and clears the marker so the next
        // row's device is checked again.
        taken_device.reset();
    }
}

TEST(ApplyParamChange, ABadRequestIsAnsweredAtOnceWithoutATurn) {
    auto knobs = std::make_shared<CommandDevice::Knobs>();
    CommandDevice* device = nullptr;
    Editor editor(command_device(knobs, &device));
    // A device command holds the queue; a malformed change does not wait behind it.
    auto waiting =
        editor.start(k_execute_device_command, {{"request", {{"command", {{"type", "wait"}}}}}});
    // Gives the first command time to reach the device and stop there, so the queue really is
    // occupied when the malformed request arrives.
    adapter_test::pump_a_little();
    EXPECT_EQ(editor.call(k_apply_param_change, json::object()),
              "Missing argument 'request' for command 'apply_param_change'");
    // Shows that the answer above came while the queue was still held. Had the request queued up,
    // the call would have waited behind this command.
    EXPECT_FALSE(waiting->has_value());
    // Lets the waiting command finish before the test's locals go out of scope.
    device->answer_pending({{"done", true}});
    EXPECT_TRUE(adapter_test::pump_until([&] { return waiting->has_value(); }));
}

// ---- execute_device_command --------------------------------------------------------------

TEST(ExecuteDeviceCommand, WrapsEachKindOfReply) {
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"type":"quorvane.get_oversampling"})",
         R"({"ok":true,"result":{"echo":{"type":"quorvane.get_oversampling"}}})"},
        {R"(null)", R"({"ok":true,"result":{"echo":null}})"},
        {R"("abc")", R"({"ok":true,"result":{"echo":"abc"}})"},
        {R"({"type":"nothing"})", R"({"ok":true,"result":null})"},
        {R"({"type":"int"})", "unsupported execute_command response"},
        {R"({"type":"refuse"})", "Code: INVALID_ARGUMENT\nMessage: Unknown command\n"},
        {R"({"type":"throw_later"})", "execute_command panicked"},
    };
    // One editor serves all rows, so each command also depends on the one before having returned
    // the device, including after a refusal.
    auto knobs = std::make_shared<CommandDevice::Knobs>();
    Editor editor(command_device(knobs));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A command of null counts as present and is echoed as null. Only a missing "request" key
        // is refused as a missing argument, as the call after the loop shows.
        const std::string answer = editor.call(
            k_execute_device_command, {{"request", {{"command", json::parse(c.command)}}}});
        EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer);
        EXPECT_TRUE(editor.instance.slot().holds_device()); // back in its slot on every path
    }
    EXPECT_EQ(editor.call(k_execute_device_command, {{"command", 1}}),
              "Missing argument 'request' for command 'execute_device_command'");
}

TEST(ExecuteDeviceCommand, RunsInArrivalOrderAndLendsTheDeviceBackWhileItWaits) {
    auto knobs = std::make_shared<CommandDevice::Knobs>();
    CommandDevice* device = nullptr;
    Editor editor(command_device(knobs, &device));
    auto first =
        editor.start(k_execute_device_command, {{"request", {{"command", {{"type", "wait"}}}}}});
    auto second = editor.start(k_execute_device_command, {{"request", {{"command", {{"n", 2}}}}}});
    // A well-formed parameter change goes through the same queue as device commands, so it has to
    // wait for both commands before it.
    auto change =
        editor.start(k_apply_param_change, {{"request", {{"param_id", 1u}, {"value", 0.9}}}});
    adapter_test::pump_a_little(10);

    // The first waits on its device work; the others wait their turn behind it.
    EXPECT_FALSE(first->has_value());
    EXPECT_FALSE(second->has_value());
    EXPECT_FALSE(change->has_value()) << shown(**change);
    // Only the first command has reached the device. The second is held back before the device
    // sees it, not merely left unanswered.
    EXPECT_EQ(device->commands.size(), 1u);
    // Meanwhile the device is in its slot: a host call borrowing it is served.
    {
        // The scope ends the borrow before the device work is answered, so the first command can
        // take the device again.
        auto borrow = editor.instance.slot().borrow_in_place();
        EXPECT_EQ(borrow.device(), device);
    }

    device->answer_pending({{"first", true}});
    // Waiting for the last request is enough: if order is kept, the two before it must be finished
    // by then, which the next line asserts.
    ASSERT_TRUE(adapter_test::pump_until([&] { return change->has_value(); }));
    ASSERT_TRUE(first->has_value() && second->has_value());
    EXPECT_EQ(shown(**first), R"({"ok":true,"result":{"first":true}})");
    EXPECT_EQ(shown(**second), R"({"ok":true,"result":{"echo":{"n":2}}})");
    EXPECT_EQ(shown(**change), R"({"ok":true,"text":"v=0.9000"})");
    EXPECT_TRUE(editor.instance.slot().holds_device());
}

TEST(ExecuteDeviceCommand, ComesBackForTheDeviceOnlyAfterAHostBorrowEnds) {
    auto knobs = std::make_shared<CommandDevice::Knobs>();
    CommandDevice* device = nullptr;
    Editor editor(command_device(knobs, &device));
    auto first =
        editor.start(k_execute_device_command, {{"request", {{"command", {{"type", "wait"}}}}}});
    adapter_test::pump_a_little();
    // The command must already be parked on its device work; otherwise there would be nothing to
    // answer during the borrow.
    ASSERT_EQ(device->pending.size(), 1u);
    {
        // A host call holds the slot while it runs the run loop; the device's work finishes
        // meanwhile, but the command does not take the device from under the borrow.
        auto borrow = editor.instance.slot().borrow_in_place();
        device->answer_pending({{"late", true}});
        adapter_test::pump_a_little(10);
        // The work is done, but the result is held back until the command can have the device
        // again, and that is not possible inside this scope.
        EXPECT_FALSE(first->has_value());
        EXPECT_EQ(borrow.device(), device);
    }
    // The borrow has just ended, so pumping the loop now lets the command resume and deliver the
    // answer given earlier, without a second one from the device.
    ASSERT_TRUE(adapter_test::pump_until([&] { return first->has_value(); }));
    EXPECT_EQ(shown(**first), R"({"ok":true,"result":{"late":true}})");
    EXPECT_TRUE(editor.instance.slot().holds_device());
}

} // namespace
