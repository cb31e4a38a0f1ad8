// Level measurement and the demo signal.
#include "test_host/audio_levels.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::test_host {

// Turns amplitudes into decibels relative to full scale, measures a whole clip and synthesises a
// two-tone test clip. Measuring makes one pass over the samples for peak and energy, then sends
// both through the same conversion, so they share its floor of -120 dB. The clip generator is
// independent of the measuring code and fills the same planar layout that the measuring reads.
double amplitude_to_dbfs(double amplitude) noexcept {
    // Written as a negated comparison so that NaN, like zero and negatives, takes the floor
    // instead of reaching log10.
    if (!(amplitude > 0.0)) {
        return -120.0;
    }
    // 0.5 gives about -6.02, while 0.0000001 would give -140 and is raised to -120.
    return std::max(-120.0, 20.0 * std::log10(amplitude));
}

AudioLevels measure_levels(const WavAudio& audio) noexcept {
    double peak = 0.0;
    double sum_of_squares = 0.0;
    std::size_t count = 0;
    for (const auto& channel : audio.channels) {
        for (float sample : channel) {
            const double x = sample;
            peak = std::max(peak, std::abs(x));
            sum_of_squares += x * x;
        }
        count += channel.size();
    }
    AudioLevels levels;
    levels.peak_dbfs = amplitude_to_dbfs(peak);
    // Guards the division for audio without samples; rms_dbfs then keeps its default. The mean
    // pools all channels, it is not an average of per-channel levels.
    if (count > 0) {
        levels.rms_dbfs = amplitude_to_dbfs(std::sqrt(sum_of_squares / static_cast<double>(count)));
    }
    return levels;
}

WavAudio make_demo_signal(std::uint32_t sample_rate, double seconds) {
    const auto frames = static_cast<std::size_t>(std::max(0.0, seconds) * sample_rate);
    // A 10 ms fade is 480 frames at 48000 Hz. Below 100 Hz it truncates to 0, which the check in
    // the loop keeps out of the division.
    const auto fade = static_cast<std::size_t>(0.010 * sample_rate);
    WavAudio audio;
    audio.sample_rate = sample_rate;
    audio.channels.assign(2, std::vector<float>(frames));
    constexpr double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sample_rate;
        // The amplitudes add up to 1.4, so the sum can pass 1.0.
        double x = 0.9 * std::sin(two_pi * 110.0 * t) + 0.5 * std::sin(two_pi * 1000.0 * t);
        if (fade > 0) {
            // Cannot wrap, since i stays below frames. The first and last frames get gain 0, and a
            // clip shorter than two fades never reaches full gain.
            const std::size_t from_end = frames - 1 - i;
            const double gain =
                std::min({1.0, static_cast<double>(i) / static_cast<double>(fade),
                          static_cast<double>(from_end) / static_cast<double>(fade)});
            x *= gain;
        }
        audio.channels[0][i] = static_cast<float>(x);
        audio.channels[1][i] = static_cast<float>(x);
    }
    return audio;
}

} // namespace quorvane::test_host
