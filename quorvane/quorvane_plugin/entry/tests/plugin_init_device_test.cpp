// An instance's init and teardown over the product's own registry and device: deactivation and
// the host's calls while the device is lent, the real device through init, activation and
// destroy, and the custom-event forwarder with the product's converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "clap_abi/params.hpp"
#include "clap_abi/state.hpp"
#include "quorvane_core_device/device.hpp"
#include "quorvane_core_device/device_custom_events.hpp"
#include "quorvane_plugin/custom_event_converter.hpp"
#include "run_loop/run_loop.hpp"
#include "support/instance_harness.hpp"
#include "support/kept_log.hpp"
#include "support/params_streams.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/plugin/custom_event_forwarder.hpp"
#include "vartel_clavo_device_adapter/plugin/device_busy_texts.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_init.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::FakeClapHost;
using adapter_test::kept_log;
using adapter_test::KeptLog;
using vartel::run_loop::RunLoop;

PluginMainThread& record_of(const clap::clap_plugin* plugin) {
    return *plugin_instance(plugin)->main_thread;
}

// A loop the test holds around each case, so that a leaked hold shows: after the test's own
// shutdown the loop must be torn down.
class PluginInit : public testing::Test {
protected:
    void SetUp() override {
        kept_log().take();
        ASSERT_TRUE(RunLoop::init().has_value());
        loop = RunLoop::current();
    }
    void TearDown() override {
        adapter_test::pump_a_little();
        RunLoop::shutdown();
        EXPECT_TRUE(loop->is_shut_down()) << "an instance kept its run-loop hold";
    }

    std::shared_ptr<RunLoop> loop;
    adapter_test::InstanceHarness harness;
};

// Deactivation never waits for a lent device: the processor is released, the busy text
// logged, and the instance is inactive afterwards.
TEST_F(PluginInit, DeactivateWhileTheDeviceIsLentLogsBusyAndEndsTheActivation) {
    FakeClapHost host;
    auto data = harness.start_data(quorvane::make_quorvane_device_registry(std::nullopt),
                                   std::string(quorvane::standard_device_type));
    const auto* plugin = harness.create(host, std::move(data));
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 44100.0, 1, 128));
    auto lent = record_of(plugin).device_slot->take_device();
    ASSERT_TRUE(lent.has_value());
    kept_log().take();
    plugin->deactivate(plugin);
    EXPECT_EQ(KeptLog::count(kept_log().take(), "ERROR", busy_text::deactivate), 1u);
    EXPECT_EQ(plugin_instance(plugin)->audio_processor, nullptr);
    ASSERT_TRUE(record_of(plugin).device_slot->restore_device(std::move(*lent)).has_value());
    ASSERT_TRUE(plugin->activate(plugin, 44100.0, 1, 128)); // the device is usable again
    plugin->destroy(plugin);
}

// Every host call that needs the device answers its failure at once while editor work has
// it, with its busy text in the host's log or the plug-in's own.
TEST_F(PluginInit, HostCallsThroughTheOfferedTablesAnswerBusyWhileTheDeviceIsLent) {
    FakeClapHost host;
    auto data = harness.start_data(quorvane::make_quorvane_device_registry(std::nullopt),
                                   std::string(quorvane::standard_device_type));
    const auto* plugin = harness.create(host, std::move(data));
    ASSERT_TRUE(plugin->init(plugin));
    const auto* params =
        static_cast<const clap::clap_plugin_params*>(plugin->get_extension(plugin, "clap.params"));
    const auto* state =
        static_cast<const clap::clap_plugin_state*>(plugin->get_extension(plugin, "clap.state"));
    ASSERT_NE(params, nullptr);
    ASSERT_NE(state, nullptr);
    const std::uint32_t first_id = record_of(plugin).param_sync->param_ids()[0];
    auto lent = record_of(plugin).device_slot->take_device();
    ASSERT_TRUE(lent.has_value());

    struct Case {
        const char* text;
        std::function<bool()> call; // true: answered its failure value
    };
    clap::clap_param_info info{};
    double value = 0.0;
    params_test::FakeOutputStream out;
    params_test::FakeInputStream in(R"({"format_version":1,"params":[],"custom_properties":{}})");
    const std::vector<Case> cases{
        {busy_text::params_count, [&] { return params->count(plugin) == 0; }},
        {busy_text::params_get_info, [&] { return !params->get_info(plugin, 0, &info); }},
        {busy_text::params_get_value, [&] { return !params->get_value(plugin, first_id, &value); }},
        {busy_text::params_text_to_value,
         [&] { return !params->text_to_value(plugin, first_id, "0.5", &value); }},
        {busy_text::state_save, [&] { return !state->save(plugin, out.get()); }},
        {busy_text::state_load, [&] { return !state->load(plugin, in.get()); }},
    };
    for (const auto& c : cases) {
        kept_log().take();
        host.clear_log();
        EXPECT_TRUE(c.call()) << c.text;
        const auto host_errors = host.log_messages(clap::CLAP_LOG_ERROR);
        const bool in_host_log =
            std::find(host_errors.begin(), host_errors.end(), c.text) != host_errors.end();
        const bool in_own_log = KeptLog::count(kept_log().take(), "ERROR", c.text) > 0;
        EXPECT_TRUE(in_host_log || in_own_log) << c.text;
    }
    ASSERT_TRUE(record_of(plugin).device_slot->restore_device(std::move(*lent)).has_value());
    EXPECT_GT(params->count(plugin), 0u); // back in service
    plugin->destroy(plugin);
}

// The product's own registry and device, through init, activation and destroy while active.
TEST_F(PluginInit, TheRealDeviceInitialisesActivatesAndIsDestroyedWhileActive) {
    FakeClapHost host;
    auto data = harness.start_data(quorvane::make_quorvane_device_registry(std::nullopt),
                                   std::string(quorvane::standard_device_type));
    const auto* plugin = harness.create(host, std::move(data));
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_FALSE(record_of(plugin).param_sync->param_ids().empty());
    EXPECT_EQ(record_of(plugin).audio_ports.load()->inputs.size(), 1u);
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    EXPECT_NE(plugin_instance(plugin)->audio_processor, nullptr);
    plugin->destroy(plugin);
    EXPECT_EQ(harness.hooks->instances, 0);
    EXPECT_TRUE(host.log_messages(clap::CLAP_LOG_ERROR).empty());
}

struct ConsentSwitch {
    std::vector<bool> set_calls;
    quorvane::CrashReportingConsentControl control() {
        return {.set_crash_reporting_consent =
                    [this](bool value) {
                        set_calls.push_back(value);
                        return false;
                    },
                .send_consent_test_event = [] {}};
    }
};

class CustomEventForwarder : public testing::Test {
protected:
    ConsentSwitch consent;
    quorvane::CustomEventConverter converter{consent.control()};
    CustomEventGuiState state;
    std::shared_ptr<adapter_test::RecordingTransport> transport =
        std::make_shared<adapter_test::RecordingTransport>();
};

// Without a page the consent still reaches the crash reporter (a withdrawal must stop
// reports whether or not the editor is open); other events are dropped unconverted.
TEST_F(CustomEventForwarder, WithoutAChannelOnlyTheConsentIsApplied) {
    (*state.data.lock())->latest_event = nlohmann::json{{"old", true}};
    forward_custom_event_to_gui(state, converter, quorvane::CrashReportingConsentEvent(false));
    EXPECT_EQ(consent.set_calls, std::vector<bool>{false});
    EXPECT_FALSE((*state.data.lock())->latest_event.has_value());
}

TEST_F(CustomEventForwarder, WithAChannelTheConsentIsAppliedOnceAndSent) {
    (*state.data.lock())->channel.emplace(transport, 4);
    forward_custom_event_to_gui(state, converter, quorvane::CrashReportingConsentEvent(true));
    EXPECT_EQ(consent.set_calls, std::vector<bool>{true});
    const auto messages = transport->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["type"], "quorvane.diagnostic_settings.v1");
    EXPECT_EQ((*state.data.lock())->latest_event, messages[0]);
}

TEST_F(CustomEventForwarder, AFailedSendDropsTheChannel) {
    kept_log().take();
    (*state.data.lock())->channel.emplace(transport, 4);
    transport->fail_sends = true;
    forward_custom_event_to_gui(state, converter, quorvane::CrashReportingConsentEvent(true));
    EXPECT_FALSE((*state.data.lock())->channel.has_value());
    EXPECT_EQ(KeptLog::count(kept_log().take(), "ERROR",
                             "Failed to forward custom event to GUI channel: WebView error: "
                             "script failed"),
              1u);
}

} // namespace
