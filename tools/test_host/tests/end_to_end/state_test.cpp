// The plug-in state through clap.state: what a save holds, a state carried into a fresh
// instance sounding bit for bit the same, oversampling changes through the state property
// switching without a click, and states a host must not be able to break anything with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

#include "clap_abi/clap.hpp"
#include "plugin_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

using json = nlohmann::json;

// The bytes carry no terminating null, so the parser gets a begin and an end pointer. json::parse
// throws on malformed text, which googletest reports as a failure of the running test.
json parse_state(const std::vector<std::byte>& bytes) {
    return json::parse(reinterpret_cast<const char*>(bytes.data()),
                       reinterpret_cast<const char*>(bytes.data()) + bytes.size());
}

// Copies the characters alone, without a terminator, so the result has the same length as the text
// and parses back to the same JSON.
std::vector<std::byte> to_bytes(const std::string& text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// A custom property's bytes (a JSON array of numbers) as text.
std::string property_text(const json& state, const std::string& key) {
    std::string text;
    // at throws when the property is missing, so a save without it fails the test instead of
    // comparing against an empty string. Each number is one character code: 123 becomes an opening
    // brace.
    for (const auto& byte : state.at("custom_properties").at(key)) {
        text.push_back(static_cast<char>(byte.get<int>()));
    }
    return text;
}

using EndToEndState = PluginSession;

// Pins down the default state. The other tests build on these numbers, for instance on parameter 4
// starting at 0.0 and parameter 1 at 0.25.
TEST_F(EndToEndState, SaveHoldsTheFormatVersionEveryParameterAndTheThreeProperties) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    auto saved = plugin->save_state(7); // a host that takes seven bytes per write
    ASSERT_TRUE(saved) << saved.error();
    const json state = parse_state(*saved);
    EXPECT_EQ(state.at("format_version"), 1);
    std::vector<std::pair<int, double>> params;
    for (const auto& entry : state.at("params")) {
        params.emplace_back(entry.at("param_id").get<int>(), entry.at("value").get<double>());
    }
    // Comparing whole vectors checks the order of the entries as well as their values, so a
    // parameter that is added, dropped or moved fails here. The ids are not sorted: 9 and 7 stand
    // before 4 and 5.
    EXPECT_EQ(params, (std::vector<std::pair<int, double>>{
                          {1, 0.25}, {2, 0.75}, {9, 0.0}, {7, 1.0}, {4, 0.0}, {5, 0.875}}));
    // The three properties are compared as text, not as parsed JSON, so spacing and member order
    // inside them count too.
    EXPECT_EQ(property_text(state, "quorvane.state-meta"), R"({"device_schema_version":1})");
    EXPECT_EQ(property_text(state, "quorvane.oversampling"),
              R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})");
    EXPECT_EQ(property_text(state, "quorvane.active-preset"), R"({"preset_id":"initial-state"})");
}

// Four changed parameters and a changed oversampling record go into the state, so a value lost in
// the save or the load can show up in the comparison of the two renders.
TEST_F(EndToEndState, AStateLoadedIntoAFreshInstanceGivesBitIdenticalAudio) {
    auto original = make_plugin();
    ASSERT_TRUE(original);
    InputEventList events;
    OutputEventList out;
    events.push_param_value(0, 1, 0.4); // Input Gain +7.2 dB
    events.push_param_value(0, 4, 0.3); // Saturation 3.6 dB
    events.push_param_value(0, 5, 0.6); // Threshold -9.6 dB
    events.push_param_value(0, 7, 0.8); // Dry/Wet 80 %
    original->flush(events, out);
    // Despite its name this save already holds the four values flushed above. It serves as the
    // base into which the oversampling record is put, so the loaded state has both changes.
    auto defaults = original->save_state();
    ASSERT_TRUE(defaults);
    ASSERT_TRUE(original->load_state(with_oversampling(
        *defaults, R"({"mode":2,"custom_factor":8,"filter_order":10,"adaa_enabled":false})")));
    auto saved = original->save_state();
    ASSERT_TRUE(saved);

    auto fresh = make_plugin();
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->load_state(*saved, 5)); // read five bytes at a time
    auto resaved = fresh->save_state();
    ASSERT_TRUE(resaved);
    // The saves are compared as parsed JSON, so the order of object members does not matter here,
    // while the order of the entries in the params array does.
    EXPECT_EQ(parse_state(*resaved), parse_state(*saved));

    const WavAudio input = sine(2, 9600, 330.0, 0.8);
    const WavAudio from_original = run(*original, input, 480);
    const WavAudio from_fresh = run(*fresh, input, 480);
    EXPECT_TRUE(bit_identical(from_original, from_fresh));
    // Restoring a project is no change of the project: nobody marked it dirty.
    EXPECT_EQ(host_.mark_dirty_calls(), 0);
    // And the state did matter: a default instance sounds different.
    auto plain = make_plugin();
    ASSERT_TRUE(plain);
    // Guards the comparison above: if the plug-in ignored its state altogether, the original and
    // the fresh instance would match as well, but so would this one.
    EXPECT_FALSE(bit_identical(run(*plain, input, 480), from_original));
}

// One change of the oversampling record. The label names the test and appears in failure messages.
// The text in to is compared with what the plug-in saves afterwards, so it must be spelt exactly
// as the plug-in writes it.
struct SwitchCase {
    const char* label;
    const char* from;
    const char* to;
};

// PluginSession is already a googletest fixture, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second testing::Test base.
class EndToEndOversamplingSwitch : public PluginSession,
                                   public testing::WithParamInterface<SwitchCase> {};

// Switching the oversampling while the audio runs fades the clipping path out and back in: at
// the switch the output never moves faster or higher than it does in normal running.
TEST_P(EndToEndOversamplingSwitch, IsClickFreeWhileProcessing) {
    // The signal of 80 blocks falls into three parts: start-up, which is ignored, normal running,
    // which sets the limits, and the time after the switch, which is held against them. The limits
    // are measured in the same run, so no absolute levels are written down.
    const auto& c = GetParam();
    constexpr std::uint32_t k_block = 256;
    constexpr std::size_t k_switch_block = 40; // well after start-up
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    auto saved = plugin->save_state();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(plugin->load_state(with_oversampling(*saved, c.from)));
    // Built from the same save as the starting state, so the two loads differ only in the
    // oversampling record.
    const auto switched = with_oversampling(*saved, c.to);

    const WavAudio input = sine(2, k_block * 80, 1000.0, 0.5);
    bool loaded = false;
    // The callback runs while the signal is being rendered, so the load meets a plug-in in the
    // middle of its audio. Its result is kept and asserted after the run, because an ASSERT inside
    // the lambda would leave only the lambda.
    const WavAudio output = run(*plugin, input, k_block, {}, [&](std::size_t index) {
        if (index == k_switch_block) {
            loaded = plugin->load_state(switched);
        }
    });
    ASSERT_TRUE(loaded);
    auto after = plugin->save_state();
    ASSERT_TRUE(after);
    EXPECT_EQ(property_text(parse_state(*after), "quorvane.oversampling"), c.to);

    // (40 + 1) * 256 = 10496, the first frame after block 40. Frames before it count as normal
    // running, frames from it on as the switch.
    const std::size_t switch_frame = (k_switch_block + 1) * k_block;
    double running_step = 0.0;
    double running_peak = 0.0;
    double switch_step = 0.0;
    double switch_peak = 0.0;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto& y = output.channels[ch];
        // Starting at block 20, frame 5120, keeps the start-up out of the limits and also makes
        // y[i - 1] valid from the first pass.
        for (std::size_t i = 20 * k_block; i < y.size(); ++i) {
            const double step = std::abs(static_cast<double>(y[i]) - y[i - 1]);
            const double level = std::abs(static_cast<double>(y[i]));
            if (i < switch_frame) {
                running_step = std::max(running_step, step);
                running_peak = std::max(running_peak, level);
            } else {
                switch_step = std::max(switch_step, step);
                switch_peak = std::max(switch_peak, level);
            }
        }
    }
    // Silent output would satisfy both limits below, since 0 is not above 0. This makes sure that
    // a signal was running before the switch.
    ASSERT_GT(running_step, 0.01);
    // A click would show as a jump between neighbouring samples larger than the sine makes by
    // itself. Five per cent is left as tolerance, for the step and for the peak.
    EXPECT_LE(switch_step, running_step * 1.05) << c.label;
    EXPECT_LE(switch_peak, running_peak * 1.05) << c.label;

    // The switch did happen: within 40 ms of it the output fades well below its running level
    // for at least one 2 ms stretch (the fade-out, the switch, the fade-in).
    double quietest_stretch = running_peak;
    const auto& y = output.channels[0];
    constexpr std::size_t k_stretch = 96;
    // Stretches of 96 frames start every 16 frames, so they overlap and a short dip between two
    // block borders is still found. The search stays within 1920 frames of the switch.
    for (std::size_t start = switch_frame; start + k_stretch < switch_frame + 1920; start += 16) {
        double peak = 0.0;
        for (std::size_t i = start; i < start + k_stretch; ++i) {
            peak = std::max(peak, std::abs(static_cast<double>(y[i])));
        }
        // The measure is the lowest peak of a whole stretch, not the lowest sample: a sine passes
        // through zero in normal running too, while 96 frames at 48 kHz cover two full periods of
        // the 1000 Hz tone.
        quietest_stretch = std::min(quietest_stretch, peak);
    }
    EXPECT_LT(quietest_stretch, running_peak * 0.5) << c.label;
}

// The first three cases change only the mode. The last one keeps the mode and changes the filter
// order and ADAA, so a switch that looked at the mode alone would fail it.
INSTANTIATE_TEST_SUITE_P(
    Changes, EndToEndOversamplingSwitch,
    testing::Values(
        SwitchCase{"balanced to quality",
                   R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
                   R"({"mode":2,"custom_factor":8,"filter_order":8,"adaa_enabled":true})"},
        SwitchCase{"quality to off",
                   R"({"mode":2,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
                   R"({"mode":0,"custom_factor":8,"filter_order":8,"adaa_enabled":true})"},
        SwitchCase{"off to balanced",
                   R"({"mode":0,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
                   R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})"},
        SwitchCase{"filter order and ADAA",
                   R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
                   R"({"mode":1,"custom_factor":8,"filter_order":12,"adaa_enabled":false})"}),
    [](const testing::TestParamInfo<SwitchCase>& info) {
        std::string name = info.param.label;
        for (char& ch : name) {
            // googletest accepts only letters, digits and underscores in these names, so "quality
            // to off" becomes quality_to_off. The cast is needed because isalnum is undefined for
            // negative char values. Labels must stay distinct after the replacement, as names
            // within a suite must be unique.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST_F(EndToEndState, BadStatesAreRefusedWithTheirReasonAndChangeNothing) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    InputEventList events;
    OutputEventList out;
    // 0.5 differs from the default 0.0 of parameter 4, so a refused load that reset the plug-in
    // would be noticed below.
    events.push_param_value(0, 4, 0.5);
    plugin->flush(events, out);
    auto saved = plugin->save_state();
    ASSERT_TRUE(saved);
    json newer = parse_state(*saved);
    newer["format_version"] = 2;
    // The values are zeroed along with the newer version number. If the plug-in applied parameters
    // before it looked at the version, parameter 4 would drop from 0.5 to 0.0.
    for (auto& entry : newer["params"]) {
        entry["value"] = 0.0;
    }
    std::vector<std::byte> truncated(saved->begin(), saved->begin() + saved->size() / 2);
    struct Case {
        std::vector<std::byte> bytes;
        const char* host_log_text;
    };
    // Newer version, JSON cut in half, no bytes at all, and valid JSON with an empty params list
    // and no custom properties. The last one shows that well-formed text alone is not enough.
    const std::vector<Case> cases = {
        {to_bytes(newer.dump()), "unsupported plugin state format_version: 2"},
        {truncated, "failed to deserialize plugin state: "},
        {{}, "failed to deserialize plugin state: "},
        {to_bytes(R"({"format_version":1,"params":[]})"), "failed to deserialize plugin state: "},
    };
    for (const auto& c : cases) {
        // Three cases expect the same text, so a line left over from the case before would satisfy
        // the check.
        host_.clear_log();
        EXPECT_FALSE(plugin->load_state(c.bytes)) << c.host_log_text;
        EXPECT_TRUE(host_.log_contains(c.host_log_text)) << c.host_log_text;
        EXPECT_EQ(plugin->param_value(4), 0.5);
    }
    // An oversampling record the standard edition cannot hold is refused by the device.
    host_.clear_log();
    EXPECT_FALSE(plugin->load_state(with_oversampling(
        *saved, R"({"mode":3,"custom_factor":8,"filter_order":8,"adaa_enabled":true})")));
    EXPECT_TRUE(host_.log_contains("CUSTOM oversampling cannot be restored in Quorvane"));
}

TEST_F(EndToEndState, ExtraMembersAndOtherMemberOrdersAreAccepted) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    auto saved = plugin->save_state();
    ASSERT_TRUE(saved);
    json state = parse_state(*saved);
    json reordered = json::object();
    reordered["comment"] = "written by another tool";
    reordered["custom_properties"] = state["custom_properties"];
    // The entry is a pair of id and value given by position, where a save writes objects with
    // param_id and value. The other five parameters are left out, and the load is still accepted.
    // Parameter 1 goes from its default 0.25 to 0.5, which shows that the pair was read.
    reordered["params"] = json::array({json::array({1, 0.5})});
    reordered["format_version"] = 1;
    EXPECT_TRUE(plugin->load_state(to_bytes(reordered.dump())));
    EXPECT_EQ(plugin->param_value(1), 0.5);
}

} // namespace
} // namespace quorvane::test_host::e2e
