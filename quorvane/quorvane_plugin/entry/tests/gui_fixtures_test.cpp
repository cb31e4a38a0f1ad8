// The page's scripted native side answers from JSON fixtures. These tests put the same
// questions to the real editor commands over the product's device, so the page's tests and
// the native side cannot drift apart: the fresh device's facts, and every recorded exchange
// that the device commands answer without a web view of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run_loop/run_loop.hpp"
#include "support/environment.hpp"
#include "support/fake_clap_host.hpp"
#include "support/gui_record.hpp"
#include "support/page_scripts.hpp"
#include "support/params_instance.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/device_commands.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using nlohmann::json;
using vartel::run_loop::RunLoop;

json read_fixture(const char* name) {
    std::ifstream in(std::filesystem::path(QUORVANE_EDITOR_FIXTURES) / name);
    EXPECT_TRUE(in) << name;
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// A fresh settings folder for each plug-in, so settings a step writes stay in the exchange.
void fresh_settings_folder() {
    static std::atomic<int> counter{0};
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorvane-fixtures-" + std::to_string(counter++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "HOME"})
        quorvane::test::set_environment(name, folder.string());
}

// The outcome as the page gets it: the answer, or the error value's text.
struct Outcome {
    std::optional<json> answer;
    std::string error;
};

// A fresh published plug-in's editor side with the device commands registered, its channels
// recorded through the web view the commands answer through.
class Editor {
public:
    Editor()
        : instance((fresh_settings_folder(), params_test::real("quorvane.v1"))) {
        PluginMainThread& m = instance.main();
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
        // Opening the editor forwards the hub's parameter events to the page's channel.
        forwarder = *m.event_hub->subscribe_parameter_event_listener(
            forward_parameter_events_to_gui(m.gui_param_channel));
    }

    Outcome call(const std::string& name, const json& args) {
        auto out = std::make_shared<std::optional<vexa::CommandResult>>();
        auto kept = std::make_shared<json>(args);
        auto handler = registry.find(name);
        if (handler == nullptr)
            return {std::nullopt, "(not a device command)"};
        auto context =
            std::make_shared<vexa::CommandContext>(vexa::CommandContext{name, *kept, view});
        RunLoop::current()->spawn([](auto handler, auto context, [[maybe_unused]] auto kept,
                                     auto out) -> vartel::run_loop::Future<vartel::Unit> {
            *out = co_await handler->call(*context);
        }(handler, context, kept, out));
        EXPECT_TRUE(adapter_test::pump_until([&] { return out->has_value(); })) << name;
        if (!out->has_value())
            return {std::nullopt, "(no answer)"};
        if (**out)
            return {***out, {}};
        const json& e = (*out)->error();
        return {std::nullopt, e.is_string() ? e.get<std::string>() : e.dump()};
    }

    // The channel messages sent since the last call, by channel id.
    std::map<std::uint64_t, std::vector<json>> take_messages() {
        std::map<std::uint64_t, std::vector<json>> out;
        for (; seen < log->scripts.size(); ++seen) {
            const json frame = adapter_test::decode_page_script(log->scripts[seen]);
            if (frame.contains("channel") && frame["envelope"].contains("message"))
                out[frame["channel"].get<std::uint64_t>()].push_back(frame["envelope"]["message"]);
        }
        return out;
    }

    adapter_test::FakeClapHost host;
    params_test::Instance instance;
    DeviceCommandStates states;
    vexa::CommandRegistry registry;
    ListenerSubscription forwarder;
    std::shared_ptr<adapter_test::WebviewLog> log = std::make_shared<adapter_test::WebviewLog>();
    // The editor's one view, alive as long as the editor, as the registry keeps it: channels
    // stored by a command live on after the command.
    vexa::WebviewRef view = adapter_test::recording_webview(log);
    std::size_t seen = 0;
};

const std::set<std::string> k_device_commands = {k_init_gui_state, k_subscribe_param_updates,
                                                 k_apply_param_change, k_execute_device_command};

// Channel arguments name channels ("__CHANNEL__:params"); each name gets an id of its own.
json with_channel_ids(const json& value, std::map<std::string, std::uint64_t>& ids) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.starts_with(prefix)) {
            const auto name = text.substr(prefix.size());
            const auto id = ids.try_emplace(name, 100 + ids.size()).first->second;
            return std::string(prefix) + std::to_string(id);
        }
        return value;
    }
    json out = value;
    if (value.is_object() || value.is_array())
        for (auto it = out.begin(); it != out.end(); ++it)
            *it = with_channel_ids(*it, ids);
    return out;
}

TEST(EditorFixtures, EveryExchangeTheDeviceCommandsAnswerMatchesTheRealCommands) {
    const json exchanges = read_fixture("commands-standard.json");
    ASSERT_TRUE(exchanges.is_array() && !exchanges.empty());
    int checked = 0;
    for (const auto& exchange : exchanges) {
        bool device_only = true;
        for (const auto& step : exchange["steps"])
            device_only = device_only && k_device_commands.contains(step["cmd"].get<std::string>());
        if (!device_only)
            continue;
        ++checked;
        SCOPED_TRACE(exchange["name"].get<std::string>());
        Editor editor;
        std::map<std::string, std::uint64_t> ids;
        for (const auto& step : exchange["steps"]) {
            const auto cmd = step["cmd"].get<std::string>();
            SCOPED_TRACE(cmd + " " + step["inner"].dump());
            const Outcome got = editor.call(cmd, with_channel_ids(step["inner"], ids));
            if (step.contains("answer")) {
                EXPECT_EQ(got.answer, std::optional<json>(step["answer"])) << got.error;
            } else if (step.contains("error")) {
                EXPECT_FALSE(got.answer);
                EXPECT_EQ(got.error, step["error"].get<std::string>());
            } else {
                EXPECT_FALSE(got.answer);
                EXPECT_TRUE(got.error.starts_with(step["error_starts_with"].get<std::string>()))
                    << got.error;
            }
            auto sent = editor.take_messages();
            const json expected = step.value("messages", json::object());
            for (const auto& [name, id] : ids) {
                const auto it = sent.find(id);
                const json messages = it == sent.end() ? json::array() : json(it->second);
                EXPECT_EQ(messages, expected.value(name, json::array())) << "channel " << name;
            }
        }
    }
    // The exchanges of the four device commands: init, the subscription and its refusal, the
    // parameter changes and their refusals, the getters, the setters and the device refusals.
    EXPECT_GE(checked, 7);
}

TEST(EditorFixtures, TheFreshDeviceIsTheOneThePageIsScriptedWith) {
    const json device = read_fixture("device-standard.json");
    Editor editor;
    EXPECT_EQ(editor.call(k_init_gui_state, json::object()).answer,
              std::optional<json>(
                  json{{"plugin_name", device["plugin_name"]}, {"params", device["params"]}}));

    const std::pair<const char*, const char*> getters[] = {
        {"active_preset", "quorvane.get_active_preset"},
        {"oversampling", "quorvane.get_oversampling"},
        {"language_settings", "quorvane.get_language_settings"},
        {"diagnostic_settings", "quorvane.get_diagnostic_settings"},
        {"snap_adjust_settings", "quorvane.get_preset_change_snap_adjust"},
    };
    for (const auto& [key, type] : getters) {
        SCOPED_TRACE(type);
        const Outcome got =
            editor.call(k_execute_device_command, {{"request", {{"command", {{"type", type}}}}}});
        EXPECT_EQ(got.answer, std::optional<json>(json{{"ok", true}, {"result", device[key]}}))
            << got.error;
    }
}

// The page's fake device writes parameter texts from these formats; the device's own texts
// must be the same at the ends, the middle and a value between.
TEST(EditorFixtures, TheParameterTextFormatsAreTheDevicesTexts) {
    const json device = read_fixture("device-standard.json");
    Editor editor;
    ASSERT_EQ(device["text_formats"].size(), device["params"].size());
    for (const auto& [id, format] : device["text_formats"].items()) {
        for (const double value : {0.0, 0.3, 0.5, 1.0}) {
            SCOPED_TRACE("parameter " + id + " at " + std::to_string(value));
            std::string expected;
            if (format.value("switch", false)) {
                expected = format["labels"][value >= 0.5 ? 1 : 0].get<std::string>();
            } else {
                const double shown_value =
                    format["scale"].get<double>() * value + format["offset"].get<double>();
                char text[64];
                std::snprintf(text, sizeof text, "%.*f %s", format["decimals"].get<int>(),
                              shown_value, format["unit"].get<std::string>().c_str());
                expected = text;
            }
            const Outcome got = editor.call(
                k_apply_param_change,
                {{"request",
                  {{"param_id", static_cast<std::uint32_t>(std::stoul(id))}, {"value", value}}}});
            ASSERT_TRUE(got.answer) << got.error;
            EXPECT_EQ((*got.answer)["text"], json(expected));
        }
    }
}

} // namespace
