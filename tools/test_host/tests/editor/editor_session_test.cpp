// A user's session with the editor of the built plug-in: audio on the host's audio thread
// shown by the page's meters, a knob turned on the page reaching the host and the sound, a
// preset, an oversampling change on the settings panel while audio plays, and Snap Adjust.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "clap_abi/events.hpp"
#include "editor_user_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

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

// The oversampling's mode read from a saved state.
std::optional<int> saved_oversampling_mode(HostedPlugin& plugin) {
    const auto saved = plugin.save_state();
    if (!saved) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(saved->data());
    const auto state = nlohmann::json::parse(text, text + saved->size());
    std::string property;
    for (const auto& byte : state.at("custom_properties").at("quorvane.oversampling")) {
        property.push_back(static_cast<char>(byte.get<int>()));
    }
    return nlohmann::json::parse(property).at("mode").get<int>();
}

// The user opens the settings panel while audio plays and picks another oversampling mode:
// the device takes it, and the clipping path fades out and back in without a click.
TEST_F(EditorUserSession, AnOversamplingChangeOnTheSettingsPanelIsClickFree) {
    open();
    ASSERT_EQ(page_value("document.querySelector('[data-testid=settings-button]').click(), true"),
              true);
    const std::string select =
        "document.querySelector('[data-testid=settings-panel] select[aria-label=Oversampling]')";
    ASSERT_TRUE(page_until(select + ".value === 'balanced' && [..." + select +
                           ".options].some((o) => o.value === 'quality')"))
        << "the settings panel shows no oversampling choice";
    ASSERT_EQ(saved_oversampling_mode(*plugin_), 1); // balanced

    constexpr std::uint32_t k_block = 256;
    constexpr std::size_t k_change_block = 40; // well after start-up
    const WavAudio input = sine(2, k_block * 80, 1000.0, 0.5);
    bool changed = false;
    const WavAudio output = run(*plugin_, input, k_block, {}, [&](std::size_t index) {
        if (index != k_change_block) {
            return;
        }
        // Chosen as a user chooses it; the audio waits until the device has taken it, so the
        // switch falls on the next block.
        const auto chosen = page_value("(() => { const s = " + select +
                                       "; s.value = 'quality'; s.dispatchEvent(new Event("
                                       "'change', { bubbles: true })); return true; })()");
        ASSERT_EQ(chosen, true);
        changed = pump_until([&] { return saved_oversampling_mode(*plugin_) == 2; });
    });
    ASSERT_TRUE(changed) << "the device never took the page's oversampling change";
    EXPECT_TRUE(page_until(select + ".value === 'quality'"));
    EXPECT_FALSE(page_value("!!document.querySelector('[data-testid=oversampling-error]')") ==
                 true);

    // The largest step from one sample to the next in normal running (after start-up, before
    // the change) against the largest from the change to the end.
    const std::size_t change_frame = (k_change_block + 1) * k_block;
    double running_step = 0.0;
    double change_step = 0.0;
    for (const auto& y : output.channels) {
        for (std::size_t i = 20 * k_block; i < y.size(); ++i) {
            const double step = std::abs(static_cast<double>(y[i]) - y[i - 1]);
            double& widest = i < change_frame ? running_step : change_step;
            widest = std::max(widest, step);
        }
    }
    // A 1 kHz sine at half scale moves at most 0.0654 per sample. Across the fade the largest
    // step comes out within 0.02 % of that: the fade's gain moves a few thousandths per
    // sample, and that motion counts most near the sine's peaks, where the sine hardly moves. A
    // click is many times more: a fade that starts or ends with a gain jump of 1 % already
    // adds 7 %, a switch with no fade jumps by up to the full swing. Half a percent leaves the
    // fade room and catches both.
    ASSERT_GT(running_step, 0.05);
    EXPECT_LE(change_step, running_step * 1.005)
        << "running " << running_step << ", around the change " << change_step;

    // The switch did happen in the audio: within 40 ms the output fades well below its
    // running level for at least one 2 ms stretch.
    const auto& y = output.channels[0];
    double quietest_stretch = 1.0;
    constexpr std::size_t k_stretch = 96;
    for (std::size_t start = change_frame; start + k_stretch < change_frame + 1920; start += 16) {
        double peak = 0.0;
        for (std::size_t i = start; i < start + k_stretch; ++i) {
            peak = std::max(peak, std::abs(static_cast<double>(y[i])));
        }
        quietest_stretch = std::min(quietest_stretch, peak);
    }
    EXPECT_LT(quietest_stretch, 0.25) << "no fade after the change";
}

// Snap Adjust from the Snap menu's "Normal" target (3 dB over full scale) with a 1 kHz sine at
// half scale (a peak of -6.02 dBFS) playing, from Saturation 6 dB and Threshold -12 dB: the
// knee keeps its shape with Saturation 3 dB and Threshold -6 dB, Input Gain goes to +6.02 dB,
// and the host reads those three through its parameters.
TEST_F(EditorUserSession, SnapAdjustOnThePageSetsItsThreeParametersInTheHost) {
    open();
    const clap::clap_id input_gain = param_id("Input Gain");
    const clap::clap_id saturation = param_id("Saturation");
    const clap::clap_id threshold = param_id("Threshold");
    InputEventList set;
    OutputEventList ignored;
    set.push_param_value(0, saturation, 0.5); // 6 dB
    set.push_param_value(0, threshold, 0.5);  // -12 dB
    plugin_->flush(set, ignored);
    ASSERT_TRUE(pump_until([&] {
        return page_shows_host_value("Saturation") && page_shows_host_value("Threshold");
    })) << "the page never showed the host's Saturation and Threshold";
    const double gain_before = plugin_->param_value(input_gain).value_or(-1.0);

    // Snap is pressed once the page has seen the audio's level (and so its input peak).
    bool snapped = false;
    const auto input = sine(2, 48000, 1000.0, 0.5);
    for (int round = 0; round < 30 && !snapped; ++round) {
        run(*plugin_, input, 256, {}, [&](std::size_t index) {
            if (index % 25 != 0 || snapped) {
                return;
            }
            snapped = page_value(std::string("(") + k_left_readout +
                                 " > -40) && (document.querySelector("
                                 "'[data-testid=snap-menu-button]').click(), true)") == true;
            if (snapped) {
                ASSERT_TRUE(
                    page_until("!!document.querySelector('[data-testid=snap-target-normal]')"));
                ASSERT_EQ(page_value("document.querySelector('[data-testid=snap-target-normal]')"
                                     ".click(), true"),
                          true);
            }
        });
    }
    ASSERT_TRUE(snapped) << "the page never showed the audio's level";

    const double expected_gain = (12.0 + 6.0206) / 48.0;
    const bool reached = pump_until([&] {
        drain();
        return plugin_->param_value(saturation) == 0.25 &&
               plugin_->param_value(threshold) == 0.75 &&
               std::abs(plugin_->param_value(input_gain).value_or(-1.0) - expected_gain) < 0.002;
    });
    EXPECT_TRUE(reached) << "host: Input Gain " << plugin_->param_value(input_gain).value_or(-1.0)
                         << " (from " << gain_before << "), Saturation "
                         << plugin_->param_value(saturation).value_or(-1.0) << ", Threshold "
                         << plugin_->param_value(threshold).value_or(-1.0) << "; notice: "
                         << page_value("document.querySelector('[data-testid=notice-banner]')"
                                       "?.innerText ?? ''")
                                .value_or(nlohmann::json())
                                .dump();
    EXPECT_TRUE(pump_until([&] {
        return page_shows_host_value("Input Gain") && page_shows_host_value("Saturation") &&
               page_shows_host_value("Threshold");
    }));
}

// The user opens the controls panel, closes the editor and opens it again: the new page
// starts with the panel as the user left it, at the size the editor had, showing the
// parameter the host changed while the editor was closed.
TEST_F(EditorUserSession, CloseAndReopenKeepTheSessionStateAndTheSize) {
    open();
    constexpr char k_controls_open[] =
        "document.querySelector('[data-testid=editor-app]')?.dataset.controlsOpen";
    ASSERT_TRUE(page_until(std::string(k_controls_open) + " === 'false'"));
    ASSERT_EQ(page_value("document.querySelector('[data-testid=controls-panel] .controls-expand')"
                         ".click(), true"),
              true);
    ASSERT_TRUE(page_until(std::string(k_controls_open) + " === 'true'"));
    // The page's own read-back: its commands are answered in order, so once this answers
    // the native side holds what the click stored.
    ASSERT_EQ(page_value("window.invoke('get_gui_session_state', { request: { key: "
                         "'quorvane.controls.open' } }).then((a) => { window.readBack = a; }), "
                         "true"),
              true);
    ASSERT_TRUE(page_until("window.readBack?.value === true"))
        << "the native side never held the panel's state";
    const auto size = editor_->size();
    ASSERT_TRUE(size);
    ASSERT_TRUE(editor_->set_size(size->first + 80, size->second + 40));

    editor_->destroy();
    ASSERT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }));
    InputEventList set;
    OutputEventList ignored;
    set.push_param_value(0, param_id("Saturation"), 0.75); // 9 dB
    plugin_->flush(set, ignored);

    const std::size_t pages = tap_->page_count();
    ASSERT_TRUE(editor_->create());
    EXPECT_EQ(editor_->size(), std::make_pair(size->first + 80, size->second + 40));
    ASSERT_TRUE(editor_->set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor_->show());
    ASSERT_TRUE(pump_until([&] { return tap_->page_count() > pages; }));
    ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_param_updates"); }));
    EXPECT_TRUE(page_until(std::string(k_controls_open) + " === 'true'"))
        << "the reopened page has the controls panel closed";
    EXPECT_TRUE(pump_until([&] { return page_shows_host_value("Saturation"); }));
}

} // namespace
} // namespace quorvane::test_host::e2e
