// Speed figures of the editor of the built plug-in, printed for a person (not a test:
// editor-figures.sh runs the disabled case): the host main thread's time per second spent
// with the editor open while audio runs in real time on the host's audio thread, the
// ExecuteScript calls the page gets per second, and from an audio block to the page showing
// its level.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editor_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

using EditorFigures = EditorSession;

double main_thread_seconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](FILETIME t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

TEST_F(EditorFigures, DISABLED_MainThreadAndChannelTraffic) {
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    constexpr std::uint32_t block = 256;
    ASSERT_TRUE(plugin->activate(k_sample_rate, 1, block));
    host_.set_audio_thread(audio_thread_->id());
    audio_thread_->run([&] { plugin->start_processing(); });
    std::vector<float> left(block), right(block);
    float* channels[] = {left.data(), right.data()};
    std::size_t frame = 0;
    // Blocks at the pace of a 48 kHz device for `seconds`, the main thread serving messages.
    const auto play = [&](double seconds) {
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds(1'000'000 * block / 48'000);
        for (auto next = start;
             std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);
             next += period) {
            for (std::uint32_t i = 0; i < block; ++i, ++frame) {
                left[i] = right[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f *
                                                     static_cast<float>(frame) / 48000.0f);
            }
            audio_thread_->run([&] { plugin->process(channels, channels, block); });
            pump_until([&] { return std::chrono::steady_clock::now() >= next; }, 20ms);
        }
    };

    double before = main_thread_seconds();
    play(5.0);
    const double without_editor = (main_thread_seconds() - before) / 5.0;

    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->create());
    ASSERT_TRUE(editor->set_parent(*window_));
    ASSERT_TRUE(editor->show());
    ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_custom_events"); }));
    play(2.0);
    const auto scripts_before = tap_->frame_counts()["execute_script"];
    before = main_thread_seconds();
    play(10.0);
    const double with_editor = (main_thread_seconds() - before) / 10.0;
    const auto scripts = tap_->frame_counts()["execute_script"] - scripts_before;

    std::printf("figure: main thread %.1f ms/s without the editor, %.1f ms/s with it open "
                "(editor work %.1f ms/s)\n",
                without_editor * 1e3, with_editor * 1e3, (with_editor - without_editor) * 1e3);
    std::printf("figure: %.1f ExecuteScript calls per second with audio running\n",
                static_cast<double>(scripts) / 10.0);
    const auto level = page_value(
        "document.querySelector('[data-testid=readout-L] .output-readout-value')?.textContent");
    std::printf("figure: the page's output level after 17 s of audio: %s\n",
                level ? level->dump().c_str() : "(no answer)");
    editor->destroy();
    audio_thread_->run([&] { plugin->stop_processing(); });
    host_.set_audio_thread(std::nullopt);
    plugin->deactivate();
}

} // namespace
} // namespace quorvane::test_host::e2e
