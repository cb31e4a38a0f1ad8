// The dry path through the built plug-in: at Dry/Wet 0 the output is the input, delayed and
// filtered by the oversampling filters alone, whatever the anti-aliasing setting, which
// belongs to the clip.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "plugin_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

constexpr clap::clap_id k_dry_wet = 7;

std::string oversampling(int mode, bool adaa) {
    return "{\"mode\":" + std::to_string(mode) +
           ",\"custom_factor\":8,\"filter_order\":8,\"adaa_enabled\":" + (adaa ? "true" : "false") +
           "}";
}

// Gain and residue of `y` against a sine of `frequency`, fitted by least squares (amplitude
// and phase free) over the samples from `from` on.
struct SineFit {
    double gain_db;
    double residue_db; // what is not that sine, relative to it
};

SineFit fit_sine(const std::vector<float>& y, double frequency, double amplitude,
                 std::size_t from) {
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t i = from; i < y.size(); ++i) {
        const double w =
            2.0 * std::numbers::pi * frequency * static_cast<double>(i) / k_sample_rate;
        const double s = std::sin(w);
        const double c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double fitted = 0.0;
    double residue = 0.0;
    for (std::size_t i = from; i < y.size(); ++i) {
        const double w =
            2.0 * std::numbers::pi * frequency * static_cast<double>(i) / k_sample_rate;
        const double f = a * std::sin(w) + b * std::cos(w);
        fitted += f * f;
        residue += (y[i] - f) * (y[i] - f);
    }
    return {20.0 * std::log10(std::hypot(a, b) / amplitude),
            10.0 * std::log10(std::max(residue, 1e-300) / fitted)};
}

using EndToEndDryPath = PluginSession;

TEST_F(EndToEndDryPath, AtDryWetZeroTheOutputIsTheInputThroughTheFiltersAlone) {
    constexpr std::size_t k_frames = 16384;
    constexpr std::size_t k_settled = 4096;
    constexpr double k_amplitude = 0.5;
    for (const int mode : {0, 1, 2}) { // 1x, 4x, 16x
        for (const double frequency : {100.0, 1000.0, 10000.0, 15000.0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << frequency << " Hz");
            const WavAudio input = sine(2, k_frames, frequency, k_amplitude);
            WavAudio by_adaa[2];
            for (const bool adaa : {false, true}) {
                auto plugin = make_plugin();
                ASSERT_TRUE(plugin);
                auto saved = plugin->save_state();
                ASSERT_TRUE(saved) << saved.error();
                ASSERT_TRUE(
                    plugin->load_state(with_oversampling(*saved, oversampling(mode, adaa))));
                InputEventList events;
                OutputEventList out;
                events.push_param_value(0, k_dry_wet, 0.0);
                plugin->flush(events, out);
                by_adaa[adaa] = run(*plugin, input, 256);
            }
            // The anti-aliasing setting belongs to the clip: the dry path does not change.
            EXPECT_TRUE(bit_identical(by_adaa[false], by_adaa[true]));
            const WavAudio& output = by_adaa[true];
            if (mode == 0) {
                // No filters at 1x: no delay, no loss, the input itself.
                EXPECT_TRUE(bit_identical(output, input));
                continue;
            }
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const SineFit fit =
                    fit_sine(output.channels[ch], frequency, k_amplitude, k_settled);
                EXPECT_NEAR(fit.gain_db, 0.0, 0.001) << "channel " << ch;
                EXPECT_LT(fit.residue_db, -110.0) << "channel " << ch;
            }
        }
    }
}

} // namespace
} // namespace quorvane::test_host::e2e
