#pragma once
// Audio at the pace of a 48 kHz stereo device: blocks of a sine handed to the plug-in on the
// host's audio thread, the main thread serving its messages between them as a DAW's does.
// For the editor's long runs and figures, where the page must see telemetry arrive as it would
// in a session.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "editor_session.hpp"

namespace quorvane::test_host::e2e {

class RealTimeAudio {
public:
    RealTimeAudio(HostedPlugin& plugin, TestHost& host, WorkerThread& audio_thread,
                  std::uint32_t block = 256)
        : plugin_(plugin)
        , host_(host)
        , audio_thread_(audio_thread)
        , block_(block)
        , left_(block)
        , right_(block) {}
    RealTimeAudio(const RealTimeAudio&) = delete;
    RealTimeAudio& operator=(const RealTimeAudio&) = delete;
    ~RealTimeAudio() { stop(); }

    // Activates the instance and starts processing on the audio thread; answers whether both
    // succeeded.
    bool start() {
        if (!plugin_.activate(k_sample_rate, 1, block_)) {
            return false;
        }
        active_ = true;
        host_.set_audio_thread(audio_thread_.id());
        bool started = false;
        audio_thread_.run([&] { started = plugin_.start_processing(); });
        return started;
    }

    void stop() {
        if (!active_) {
            return;
        }
        audio_thread_.run([&] { plugin_.stop_processing(); });
        host_.set_audio_thread(std::nullopt);
        plugin_.deactivate();
        active_ = false;
    }

    // Plays for `duration` (a late block is caught up at once, as a device's driver does);
    // `after_block` runs on the main thread after each block.
    void play(std::chrono::duration<double> duration,
              const std::function<void()>& after_block = {}) {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
        play_until([&] {
            if (after_block) {
                after_block();
            }
            return std::chrono::steady_clock::now() >= end;
        });
    }

    // Plays until `done`, asked after each block, answers true.
    void play_until(const std::function<bool()>& done) {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(block_ / k_sample_rate));
        float* channels[] = {left_.data(), right_.data()};
        for (auto next = clock::now() + period;; next += period) {
            for (std::uint32_t i = 0; i < block_; ++i, ++frame_) {
                left_[i] = right_[i] =
                    amplitude *
                    static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                static_cast<double>(frame_) / k_sample_rate));
            }
            audio_thread_.run([&] { plugin_.process(channels, channels, block_); });
            last_block_at_ = std::chrono::system_clock::now();
            if (done()) {
                return;
            }
            pump_until([&] { return clock::now() >= next; }, 50ms);
        }
    }

    // When the plug-in handed back the last block (wall clock, as the page's clock reads).
    std::chrono::system_clock::time_point last_block_at() const { return last_block_at_; }

    // The sine's peak from the next block on.
    float amplitude = 0.5f;

private:
    HostedPlugin& plugin_;
    TestHost& host_;
    WorkerThread& audio_thread_;
    std::uint32_t block_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::uint64_t frame_ = 0;
    bool active_ = false;
    std::chrono::system_clock::time_point last_block_at_{};
};

} // namespace quorvane::test_host::e2e
