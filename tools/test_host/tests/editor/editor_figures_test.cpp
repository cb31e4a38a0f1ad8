// Speed figures of the editor of the built plug-in, printed for a person (not a test:
// editor-figures.sh runs the disabled cases): the host main thread's time per second spent
// with the editor open while audio runs in real time on the host's audio thread, the
// channel traffic per telemetry snapshot, and from an audio block to the page having drawn
// its level.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editor_session.hpp"
#include "page_probes.hpp"
#include "realtime_audio.hpp"

namespace quorvane::test_host::e2e {
namespace {

using namespace std::chrono;

class EditorFigures : public EditorSession {
protected:
    // Opens the editor and waits until the page listens for telemetry and counts it.
    void open(const PluginEditor& editor) {
        open_in_window(editor, "subscribe_custom_events");
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(page_until(k_count_snapshots));
    }

    double snapshots_received() {
        const auto count = page_value(k_snapshot_count);
        return count && count->is_number() ? count->get<double>() : 0.0;
    }
};

double main_thread_seconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](FILETIME t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

double epoch_ms(system_clock::time_point t) {
    return duration<double, std::milli>(t.time_since_epoch()).count();
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) +
                                           0.5)];
}

TEST_F(EditorFigures, DISABLED_MainThreadAndChannelTraffic) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    RealTimeAudio audio(*plugin, host_, *audio_thread_);
    ASSERT_TRUE(audio.start());

    double before = main_thread_seconds();
    audio.play(5s);
    const double without_editor = (main_thread_seconds() - before) / 5.0;

    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    open(*editor);
    audio.play(2s);
    auto frames = tap_->frame_counts();
    const double snapshots_before = snapshots_received();
    before = main_thread_seconds();
    audio.play(10s);
    const double with_editor = (main_thread_seconds() - before) / 10.0;
    const double snapshots = snapshots_received() - snapshots_before;
    const auto frames_after = tap_->frame_counts();
    const auto scripts =
        static_cast<double>(frames_after.at("execute_script") - frames["execute_script"]);
    const auto requests = static_cast<double>(
        (frames_after.contains("request") ? frames_after.at("request") : 0) - frames["request"]);

    std::printf("figure: main thread %.1f ms/s without the editor, %.1f ms/s with it open "
                "(editor work %.1f ms/s)\n",
                without_editor * 1e3, with_editor * 1e3, (with_editor - without_editor) * 1e3);
    std::printf("figure: %.1f ExecuteScript calls per second with audio running\n", scripts / 10.0);
    std::printf("figure: %.1f telemetry snapshots per second reached the page; per snapshot "
                "%.2f ExecuteScript calls and %.2f resource requests\n",
                snapshots / 10.0, snapshots > 0 ? scripts / snapshots : 0.0,
                snapshots > 0 ? requests / snapshots : 0.0);
    editor->destroy();
}

// The drawn level, watched in the page: every change of the left channel's peak bar with the
// time it was written, in the animation frame that draws it (wall-clock milliseconds).
constexpr char k_record_drawn_level[] = R"((() => {
    const peak = document.querySelector('[data-testid=trough-L]')?.children[2];
    if (!peak) return false;
    window.__probeDrawn = [];
    const percent = () => {
        const inset = /inset\(\S+ ([-\d.e]+)%/.exec(peak.style.clipPath);
        return inset ? 100 - parseFloat(inset[1]) : null;
    };
    new MutationObserver(() => {
        const p = percent();
        const drawn = window.__probeDrawn;
        if (p !== null && (drawn.length === 0 || drawn[drawn.length - 1][1] !== p)) {
            drawn.push([performance.timeOrigin + performance.now(), p]);
        }
    }).observe(peak, { attributes: true, attributeFilter: ['style'] });
    window.__probeKeepTimes = true;
    return true;
})())";

// The input steps up a staircase, and for each step the time from the block that carried it
// to the first frame drawing the higher level is taken. The page's clock is related to the
// host's by the evaluate round trip with the least delay.
TEST_F(EditorFigures, DISABLED_FromAnAudioBlockToTheDrawnLevel) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    RealTimeAudio audio(*plugin, host_, *audio_thread_);
    ASSERT_TRUE(audio.start());
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    open(*editor);
    audio.amplitude = 0.001f;
    audio.play(3s);
    ASSERT_EQ(page_value(k_record_drawn_level), true) << "no output meter on the page";

    double offset_ms = 0.0, best_round_trip = 1e9;
    for (int i = 0; i < 20; ++i) {
        const double sent = epoch_ms(system_clock::now());
        const auto page = page_value("performance.timeOrigin + performance.now()");
        const double back = epoch_ms(system_clock::now());
        if (page && page->is_number() && back - sent < best_round_trip) {
            best_round_trip = back - sent;
            offset_ms = page->get<double>() - (sent + back) / 2.0;
        }
    }

    // A stair: 40 blocks (213 ms) at -60 dBFS, six steps of 6 dB up, 40 blocks each, then 2 s
    // at -60 dBFS for the bar to fall back (24 dB/s).
    constexpr int step_blocks = 40, steps = 6, rest_blocks = 375;
    constexpr int stair_blocks = (steps + 1) * step_blocks + rest_blocks;
    const auto step_of = [&](int block) {
        const int step = block % stair_blocks / step_blocks;
        return step <= steps ? step : 0;
    };
    std::vector<double> step_times; // page clock
    int played = 0;
    audio.play(30s, [&] {
        const int block = played++;
        if (block % stair_blocks % step_blocks == 0 && step_of(block) > 0) {
            step_times.push_back(epoch_ms(audio.last_block_at()) + offset_ms);
        }
        audio.amplitude =
            static_cast<float>(std::pow(10.0, (-60.0 + 6.0 * step_of(played)) / 20.0));
    });
    const auto drawn = page_value("window.__probeDrawn");
    const auto arrived = page_value("window.__probeSnapshotTimes");
    ASSERT_TRUE(drawn && drawn->is_array() && arrived && arrived->is_array());

    // A step of 6 dB moves the bar by 7.1 % of the meter's 84 dB; half of that is the step,
    // the rest the sine's peak moving a little from snapshot to snapshot.
    constexpr double step_percent = 3.5;
    std::vector<double> to_drawn, to_arrival;
    int missed = 0;
    for (std::size_t k = 0; k < step_times.size(); ++k) {
        const double at = step_times[k];
        const double until = k + 1 < step_times.size() ? step_times[k + 1] : 1e300;
        double before = -1.0, seen = -1.0;
        for (const auto& change : *drawn) {
            const double t = change[0].get<double>(), percent = change[1].get<double>();
            if (t < at) {
                before = percent;
            } else if (before >= 0 && t < until && percent > before + step_percent) {
                seen = t;
                break;
            }
        }
        if (before < 0) {
            continue;
        }
        if (seen < 0) {
            ++missed;
            continue;
        }
        to_drawn.push_back(seen - at);
        double last_arrival = -1.0;
        for (const auto& t : *arrived) {
            if (t.get<double>() <= seen) {
                last_arrival = t.get<double>();
            }
        }
        if (last_arrival >= at) {
            to_arrival.push_back(last_arrival - at);
        }
    }
    std::printf("figure: page clock %+.2f ms from the host's (round trip %.2f ms)\n", offset_ms,
                best_round_trip);
    std::printf("figure: audio block to drawn level: median %.1f ms, 90th percentile %.1f ms, "
                "max %.1f ms over %zu steps (%d not drawn before the next step)\n",
                percentile(to_drawn, 0.5), percentile(to_drawn, 0.9),
                to_drawn.empty() ? 0.0 : *std::max_element(to_drawn.begin(), to_drawn.end()),
                to_drawn.size(), missed);
    std::printf("figure: audio block to its snapshot in the page: median %.1f ms, 90th "
                "percentile %.1f ms\n",
                percentile(to_arrival, 0.5), percentile(to_arrival, 0.9));
    editor->destroy();
}

} // namespace
} // namespace quorvane::test_host::e2e
