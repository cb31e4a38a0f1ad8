// A careless host: main-thread calls from other threads, calls before init, activate twice,
// process while inactive. The plug-in answers each with its failure value (or does the work,
// where that is allowed), says why in the logs, and never takes the host down.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clap_abi/clap.hpp"
#include "plugin_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

using EndToEndMisbehavingHost = PluginSession;

TEST_F(EndToEndMisbehavingHost, StrictCallsFromAnotherThreadAreRefusedAndLoggedEachTime) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    WorkerThread worker;
    std::uint32_t count = 99;
    std::optional<ParamDescription> info;
    std::optional<double> value;
    std::optional<double> parsed;
    std::uint32_t note_ports = 99;
    worker.run([&] {
        count = plugin->param_count();
        (void)plugin->param_count();
        info = plugin->param_info(0);
        value = plugin->param_value(1);
        parsed = plugin->text_to_value(1, "6 dB");
        note_ports = plugin->note_ports()->count(plugin->plugin(), true);
    });
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(info);
    EXPECT_FALSE(value);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(note_ports, 0u);
    EXPECT_EQ(plugin_log_count(violation_text("params.count")), 2u);
    for (const char* api :
         {"params.get_info", "params.get_value", "params.text_to_value", "note_ports.count"}) {
        EXPECT_EQ(plugin_log_count(violation_text(api)), 1u) << api;
    }
    // The instance is unharmed on its main thread.
    EXPECT_EQ(plugin->param_count(), 6u);
}

TEST_F(EndToEndMisbehavingHost, ToleratedCallsFromAnotherThreadWorkAndWarnOnce) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    auto on_main = plugin->save_state();
    ASSERT_TRUE(on_main);
    WorkerThread worker;
    std::expected<std::vector<std::byte>, std::string> saved = std::unexpected("not run");
    bool loaded = false;
    bool activated = false;
    std::optional<std::string> text;
    std::optional<clap::clap_audio_port_info> port;
    // The worker's calls that need the device are carried to the main thread, which keeps
    // dispatching its messages while it waits for the worker.
    worker.run([&] {
        saved = plugin->save_state();
        (void)plugin->save_state();
        loaded = plugin->load_state(*on_main);
        text = plugin->value_to_text(5, 0.875);
        port = plugin->audio_port(true);
        activated = plugin->activate(k_sample_rate, 1, 256);
        plugin->deactivate();
    });
    ASSERT_TRUE(saved) << saved.error();
    // The same document (its properties may come in another order).
    auto as_json = [](const std::vector<std::byte>& bytes) {
        return nlohmann::json::parse(reinterpret_cast<const char*>(bytes.data()),
                                     reinterpret_cast<const char*>(bytes.data()) + bytes.size());
    };
    EXPECT_EQ(as_json(*saved), as_json(*on_main));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(text, "-3.0 dB");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->channel_count, 2u);
    EXPECT_TRUE(activated);
    for (const char* api :
         {"state.save", "state.load", "params.value_to_text", "audio_ports.count",
          "audio_ports.get", "audio_processor.activate", "audio_processor.deactivate"}) {
        EXPECT_EQ(plugin_log_count(violation_text(api)), 1u) << api;
    }
    // Still usable as normal afterwards.
    EXPECT_EQ(run(*plugin, sine(2, 512, 440.0, 0.5)).frame_count(), 512u);
}

TEST_F(EndToEndMisbehavingHost, InitFromAThreadTheHostSaysIsNotMainFailsAndTellsTheHost) {
    auto plugin = make_plugin(false);
    ASSERT_TRUE(plugin);
    WorkerThread worker;
    bool initialised = true;
    worker.run([&] { initialised = plugin->init(); });
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(host_.log_contains(violation_text("plugin.init")));
    EXPECT_GE(plugin_log_count(violation_text("plugin.init")), 1u);
    // A later instance on the main thread comes up normally.
    auto good = make_plugin();
    ASSERT_TRUE(good);
    EXPECT_EQ(good->param_count(), 6u);
}

TEST_F(EndToEndMisbehavingHost, CallsBeforeInitAnswerFailureValues) {
    auto plugin = make_plugin(false);
    ASSERT_TRUE(plugin);
    std::vector<float> buffer(64, 0.25f);
    float* channels[] = {buffer.data(), buffer.data()};
    EXPECT_FALSE(plugin->activate(k_sample_rate, 1, 64));
    EXPECT_EQ(plugin->process(channels, channels, 64), clap::CLAP_PROCESS_ERROR);
    plugin->deactivate();
    EXPECT_EQ(plugin->param_count(), 0u);
    EXPECT_FALSE(plugin->param_value(1));
    EXPECT_FALSE(plugin->value_to_text(1, 0.5));
    EXPECT_FALSE(plugin->save_state());
    EXPECT_FALSE(plugin->audio_port(true));
    InputEventList events;
    OutputEventList out;
    events.push_param_value(0, 1, 0.5);
    plugin->flush(events, out);
    // After all that, init still works and the instance is whole.
    ASSERT_TRUE(plugin->init());
    EXPECT_EQ(plugin->param_value(1), 0.25);
    EXPECT_EQ(run(*plugin, sine(2, 256, 440.0, 0.5)).frame_count(), 256u);
}

TEST_F(EndToEndMisbehavingHost, ActivateTwiceAndProcessWhileInactiveAreRefusedWithTheirTexts) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    std::vector<float> in(128, 0.5f);
    std::vector<float> out(128, 0.0f);
    float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {out.data(), out.data()};
    clap::clap_process_status status = clap::CLAP_PROCESS_CONTINUE;
    audio_thread_->run([&] { status = plugin->process(inputs, outputs, 128); });
    EXPECT_EQ(status, clap::CLAP_PROCESS_ERROR);
    EXPECT_TRUE(
        host_.log_contains("Plugin was not activated before calling a audio-thread method"));

    plugin->deactivate(); // deactivate without activate
    host_.clear_log();
    ASSERT_TRUE(plugin->activate(k_sample_rate, 1, 128));
    EXPECT_FALSE(plugin->activate(k_sample_rate, 1, 128));
    EXPECT_TRUE(host_.log_contains("Plugin was already activated"));
    // The first activation is still the one in use.
    audio_thread_->run([&] {
        EXPECT_TRUE(plugin->start_processing());
        status = plugin->process(inputs, outputs, 128);
        plugin->stop_processing();
    });
    EXPECT_EQ(status, clap::CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    plugin->deactivate();
}

TEST_F(EndToEndMisbehavingHost, OddBlocksAndEventsAreSurvived) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->activate(k_sample_rate, 1, 64));
    std::vector<float> buffer(64, 0.5f);
    float* channels[] = {buffer.data(), buffer.data()};
    InputEventList events;
    events.push_param_value(10, 3, 1.0);   // a parameter the edition does not offer
    events.push_param_value(20, 42, 0.5);  // a parameter nobody has
    events.push_param_value(30, 1, 1.7);   // out of range
    events.push_param_value(5000, 2, 0.5); // beyond the block
    clap::clap_process_status empty_block = clap::CLAP_PROCESS_ERROR;
    clap::clap_process_status with_events = clap::CLAP_PROCESS_ERROR;
    clap::clap_process_status no_ports = clap::CLAP_PROCESS_CONTINUE;
    clap::clap_process_status oversized = clap::CLAP_PROCESS_CONTINUE;
    std::vector<float> big(256, 0.5f);
    float* big_channels[] = {big.data(), big.data()};
    audio_thread_->run([&] {
        EXPECT_TRUE(plugin->start_processing());
        empty_block = plugin->process(channels, channels, 0);
        with_events = plugin->process(channels, channels, 64, &events); // in place
        no_ports = plugin->process({}, {}, 64);
        // More frames than activate allowed: refused, never written past the working buffers.
        oversized = plugin->process(big_channels, big_channels, 256);
        plugin->stop_processing();
    });
    EXPECT_EQ(empty_block, clap::CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(oversized, clap::CLAP_PROCESS_ERROR);
    EXPECT_EQ(with_events, clap::CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(no_ports, clap::CLAP_PROCESS_ERROR);
    EXPECT_TRUE(host_.log_contains("missing audio port 0"));
    plugin->deactivate();
    EXPECT_EQ(plugin->param_value(1), 1.0);
}

TEST_F(EndToEndMisbehavingHost, AHostOfferingNoExtensionsStillGetsAWorkingPlugin) {
    TestHostOptions options;
    options.offer_log = false;
    options.offer_thread_check = false;
    options.offer_params = false;
    options.offer_state = false;
    options.offer_gui = false;
    TestHost bare(options);
    auto created = HostedPlugin::create(*library_, bare, k_published_plugin_id);
    ASSERT_TRUE(created) << created.error();
    auto& plugin = **created;
    ASSERT_TRUE(plugin.init());
    EXPECT_EQ(plugin.param_count(), 6u);
    auto saved = plugin.save_state();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(plugin.load_state(*saved));
}

} // namespace
} // namespace quorvane::test_host::e2e
