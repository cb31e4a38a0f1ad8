// A user's session with the editor of the built plug-in: audio on the host's audio thread
// shown by the page's meters, and a knob turned on the page reaching the host and the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "clap_abi/events.hpp"
#include "editor_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

class EditorUserSession : public EditorSession {
protected:
    // Makes an instance and opens its editor, waiting until the page has subscribed.
    void open() {
        plugin_ = make_plugin();
        ASSERT_NE(plugin_, nullptr);
        editor_ = PluginEditor::of(*plugin_);
        ASSERT_TRUE(editor_);
        ASSERT_TRUE(editor_->create());
        ASSERT_TRUE(editor_->set_parent(*window_)) << plugin_log_text();
        ASSERT_TRUE(editor_->show());
        ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_param_updates"); }))
            << "the page never subscribed to parameter updates";
    }

    void TearDown() override {
        if (editor_) {
            editor_->destroy();
        }
        editor_.reset();
        plugin_.reset();
        EditorSession::TearDown();
    }

    clap::clap_id param_id(std::string_view name) const {
        for (const auto& info : plugin_->param_infos()) {
            if (info.name == name) {
                return info.id;
            }
        }
        ADD_FAILURE() << "no parameter named " << name;
        return clap::CLAP_INVALID_ID;
    }

    std::unique_ptr<HostedPlugin> plugin_;
    std::optional<PluginEditor> editor_;
};

constexpr char k_left_readout[] =
    "parseFloat(document.querySelector('[data-testid=readout-L] .output-readout-value')"
    "?.textContent ?? 'x')";

TEST_F(EditorUserSession, AudioOnTheAudioThreadDrivesTheMetersAndTheWaveform) {
    open();
    ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_custom_events"); }));
    const auto before = page_value(k_left_readout);
    ASSERT_TRUE(before);
    // Before any audio the readout rests at the meter's floor (or shows no number).
    EXPECT_FALSE(before->is_number() && before->get<double>() > -60.0)
        << "a level is shown before any audio: " << *before;

    // Half a minute of audio at most; the page is asked now and then while it plays.
    bool shown = false;
    const auto input = sine(2, 48000 * 2, 440.0, 0.5);
    for (int round = 0; round < 15 && !shown; ++round) {
        run(*plugin_, input, 256, {}, [&](std::size_t index) {
            if (index % 25 == 0 && !shown) {
                shown = page_value(std::string(k_left_readout) + " > -40 && " +
                                   "document.querySelector('[data-testid=waveform-view]')"
                                   "?.dataset.status === 'active'") == true;
            }
        });
    }
    EXPECT_TRUE(shown) << "the page never showed the audio's level and waveform; frames: "
                       << nlohmann::json(tap_->frame_counts()).dump();
    const auto level = page_value(k_left_readout);
    ASSERT_TRUE(level && level->is_number());
    // The sine at half scale comes out within a few dB of -6 dBFS.
    EXPECT_NEAR(level->get<double>(), -6.0, 6.0);
}

TEST_F(EditorUserSession, AKnobTurnReachesTheHostAsOneGestureAndChangesTheSound) {
    open();
    const auto input = sine(2, 48000 / 4, 110.0, 0.9);
    const auto before = run(*plugin_, input);
    const clap::clap_id saturation = param_id("Saturation");
    const double start = plugin_->param_value(saturation).value_or(-1.0);
    const int flushes = host_.request_flush_calls();

    // A drag to the right and up over the knob, as a mouse makes it.
    const auto dragged = page_value(R"((() => {
        const knob = document.querySelector('[data-testid=knob-saturation] .knob-body');
        if (!knob) return false;
        const at = (type, x, y, buttons) => knob.dispatchEvent(new PointerEvent(type,
            { bubbles: true, pointerId: 7, button: 0, buttons, clientX: x, clientY: y }));
        at('pointerdown', 100, 100, 1);
        for (let i = 1; i <= 5; ++i) at('pointermove', 100 + 12 * i, 100 - 12 * i, 1);
        at('pointerup', 160, 40, 0);
        return true;
    })())");
    ASSERT_EQ(dragged, true) << "no Saturation knob on the page";

    // The page's changes arrive one by one; the host drains them as it would between blocks.
    std::vector<PushedEvent> gesture;
    const bool ended = pump_until([&] {
        if (host_.request_flush_calls() == flushes) {
            return false;
        }
        InputEventList in;
        OutputEventList out;
        plugin_->flush(in, out);
        for (const auto& event : out.events()) {
            if (event.param_id == saturation) {
                gesture.push_back(event);
            }
        }
        return !gesture.empty() && gesture.back().header.type == clap::CLAP_EVENT_PARAM_GESTURE_END;
    });
    ASSERT_TRUE(ended) << "no gesture end reached the host; events so far: " << gesture.size();
    ASSERT_GE(gesture.size(), 3u);
    EXPECT_EQ(gesture.front().header.type, clap::CLAP_EVENT_PARAM_GESTURE_BEGIN);
    for (std::size_t i = 1; i + 1 < gesture.size(); ++i) {
        EXPECT_EQ(gesture[i].header.type, clap::CLAP_EVENT_PARAM_VALUE) << "event " << i;
    }
    const double reached = plugin_->param_value(saturation).value_or(-1.0);
    EXPECT_GT(reached, start);
    EXPECT_EQ(gesture[gesture.size() - 2].value, reached);

    const auto after = run(*plugin_, input);
    EXPECT_FALSE(bit_identical(before, after)) << "the knob turn left the sound as it was";
}

// The next preset from the preset bar: the page sends all five of the preset's parameters,
// and the host reads for each the text the page shows.
TEST_F(EditorUserSession, APresetLoadedOnThePageSetsAllFive) {
    open();
    ASSERT_TRUE(
        page_until("!!document.querySelector('[data-testid=preset-next]:not([disabled])')"));
    const char* names[] = {"Input Gain", "Output Gain", "Dry/Wet", "Saturation", "Threshold"};
    std::vector<double> before;
    for (const char* name : names) {
        before.push_back(plugin_->param_value(param_id(name)).value_or(-1.0));
    }
    ASSERT_EQ(page_value("document.querySelector('[data-testid=preset-next]').click(), true"),
              true);

    // Drained as a host does between blocks until the page's texts and the host's agree.
    const auto agree = [&] {
        InputEventList in;
        OutputEventList out;
        plugin_->flush(in, out);
        bool changed = false;
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const auto id = param_id(names[i]);
            const double value = plugin_->param_value(id).value_or(-1.0);
            changed = changed || value != before[i];
            const auto shown =
                page_value(std::string("document.querySelector('[role=slider][aria-label=\"") +
                           names[i] + "\"]')?.getAttribute('aria-valuetext')");
            if (!shown || !shown->is_string() ||
                plugin_->value_to_text(id, value) != shown->get<std::string>()) {
                return false;
            }
        }
        return changed;
    };
    EXPECT_TRUE(pump_until(agree)) << "the host's parameters never matched the loaded preset";
    EXPECT_TRUE(page_invoked("apply_param_change"));
}

} // namespace
} // namespace quorvane::test_host::e2e
