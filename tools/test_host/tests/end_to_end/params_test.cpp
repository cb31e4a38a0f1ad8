// Every parameter of the published edition through clap.params (info, values, texts, flush)
// and through parameter events in process, checked against the audio it makes.
#include <gtest/gtest.h>

#include <cmath>

#include "clap_abi/clap.hpp"
#include "plugin_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

struct ParamCase {
    clap::clap_id id;
    const char* name;
    clap::clap_param_info_flags flags;
    double default_value;
    const char* default_text;
    double sent;      // a value a host sends
    double stored;    // what the plug-in holds afterwards
    const char* text; // its display text
};

// The standard edition's parameters in the device's order.
const ParamCase k_params[] = {
    {1, "Input Gain", 0x20, 0.25, "0.0 dB", 0.375, 0.375, "6.0 dB"},
    {2, "Output Gain", 0x20, 0.75, "0.0 dB", 0.5, 0.5, "-12.0 dB"},
    {9, "Bypass", 0x10031, 0.0, "Off", 0.7, 1.0, "On"},
    {7, "Dry/Wet", 0x20, 1.0, "100 %", 0.5, 0.5, "50 %"},
    {4, "Saturation", 0x20, 0.0, "0.0 dB", 0.5, 0.5, "6.0 dB"},
    {5, "Threshold", 0x20, 0.875, "-3.0 dB", 0.5, 0.5, "-12.0 dB"},
};

using EndToEndParams = PluginSession;

TEST_F(EndToEndParams, InfoValuesAndTextsOfEveryParameter) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    const auto infos = plugin->param_infos();
    ASSERT_EQ(infos.size(), std::size(k_params));
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const auto& expected = k_params[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(infos[i].id, expected.id);
        EXPECT_EQ(infos[i].name, expected.name);
        EXPECT_EQ(infos[i].flags, expected.flags);
        EXPECT_EQ(infos[i].module, "");
        EXPECT_EQ(infos[i].min_value, 0.0);
        EXPECT_EQ(infos[i].max_value, 1.0);
        EXPECT_DOUBLE_EQ(infos[i].default_value, expected.default_value);
        EXPECT_EQ(plugin->param_value(expected.id), expected.default_value);
        EXPECT_EQ(plugin->value_to_text(expected.id, expected.default_value),
                  expected.default_text);
        EXPECT_EQ(plugin->value_to_text(expected.id, expected.stored), expected.text);
        auto parsed = plugin->text_to_value(expected.id, expected.text);
        ASSERT_TRUE(parsed);
        EXPECT_DOUBLE_EQ(*parsed, expected.stored);
    }
    EXPECT_FALSE(plugin->param_info(static_cast<std::uint32_t>(infos.size())));
    EXPECT_FALSE(plugin->param_value(10));
    EXPECT_FALSE(plugin->text_to_value(1, "loud"));
    // A short buffer gets a cut text and its terminating zero, never more.
    EXPECT_EQ(plugin->value_to_text(5, 0.875, 4), "-3.");
}

TEST_F(EndToEndParams, FlushWhileInactiveSetsEveryParameter) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    InputEventList events;
    for (const auto& c : k_params) {
        events.push_param_value(0, c.id, c.sent);
    }
    events.push_param_value(0, clap::CLAP_INVALID_ID, 0.5); // ignored
    OutputEventList out;
    plugin->flush(events, out);
    for (const auto& c : k_params) {
        EXPECT_EQ(plugin->param_value(c.id), c.stored) << c.name;
    }
    EXPECT_TRUE(out.events().empty());
}

TEST_F(EndToEndParams, FlushWhileActiveRunsOnTheAudioThread) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->activate(k_sample_rate, 1, 128));
    InputEventList events;
    OutputEventList out;
    events.push_param_value(500, 7, 0.25); // a time beyond any block: applied at once
    host_.set_audio_thread(audio_thread_->id());
    audio_thread_->run([&] { plugin->flush(events, out); });
    host_.set_audio_thread(std::nullopt);
    plugin->deactivate();
    EXPECT_EQ(plugin->param_value(7), 0.25);
    EXPECT_EQ(plugin->value_to_text(7, 0.25), "25 %");
    EXPECT_EQ(plugin_log_count(violation_text("params.flush")), 0u);
}

// A signal that drives the clipper (0.9 peak) and a base setting that makes every parameter
// audible: with Saturation at 0 dB the Soft Knee curve is a straight line below full scale,
// and then Threshold and Dry/Wet change nothing.
WavAudio driving_signal() {
    return sine(2, 8192, 220.0, 0.9);
}

void set_base(HostedPlugin& plugin) {
    InputEventList events;
    OutputEventList out;
    events.push_param_value(0, 4, 0.5); // Saturation 6 dB
    events.push_param_value(0, 5, 0.5); // Threshold -12 dB
    plugin.flush(events, out);
}

TEST_F(EndToEndParams, EventsInProcessReachTheSoundAtTheirSampleTime) {
    constexpr std::uint32_t k_block = 512;
    constexpr std::size_t k_event_block = 4;
    constexpr std::uint32_t k_event_time = 100;
    struct EventCase {
        clap::clap_id id;
        double value;
    };
    // Every parameter away from the base setting.
    const EventCase cases[] = {{1, 0.375}, {2, 0.5}, {9, 1.0}, {7, 0.5}, {4, 1.0}, {5, 0.75}};
    const WavAudio input = driving_signal();
    WavAudio reference;
    {
        auto plugin = make_plugin();
        ASSERT_TRUE(plugin);
        set_base(*plugin);
        reference = run(*plugin, input, k_block);
    }
    const std::size_t event_frame = k_event_block * k_block + k_event_time;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.id);
        auto plugin = make_plugin();
        ASSERT_TRUE(plugin);
        set_base(*plugin);
        const WavAudio output = run(*plugin, input, k_block, [&](std::size_t index, auto& events) {
            if (index == k_event_block) {
                events.push_param_value(k_event_time, c.id, c.value);
            }
        });
        EXPECT_EQ(plugin->param_value(c.id), c.value);
        // Untouched up to the event, changed after it.
        bool same_before = true;
        double largest_change_after = 0.0;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < input.frame_count(); ++i) {
                const double change = std::abs(static_cast<double>(output.channels[ch][i]) -
                                               reference.channels[ch][i]);
                if (i < event_frame && change != 0.0) {
                    same_before = false;
                }
                if (i >= event_frame) {
                    largest_change_after = std::max(largest_change_after, change);
                }
            }
        }
        EXPECT_TRUE(same_before);
        EXPECT_GT(largest_change_after, 0.01);
    }
}

} // namespace
} // namespace quorvane::test_host::e2e
