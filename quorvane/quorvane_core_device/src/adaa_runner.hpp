#pragma once
// The clip curve over a run of raised-rate samples, the fast way.
//
// `run_adaa` gives what `clip_adaa_step` gives sample by sample, bit for bit, but evaluates
// each anti-derivative once: F(x) of one step is F(x0) of the next while the curve settings
// stay equal (field by field), so only F of the new input is computed per sample.
// `run_curve` is `clip_sample` over the run.
//
// Samples i * factor .. i * factor + factor - 1 use curve[i] (at most curve.size() * factor
// samples are touched); sample j sits at samples[j * stride]. `previous_input` is the ADAA
// input of the sample before the run, and holds the run's last input afterwards.
//
// [audio-thread] no allocation, no lock.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvane_core_device/clip_curve.hpp"

namespace quorvane {

void run_adaa(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
              std::size_t count, std::size_t stride, float& previous_input) noexcept;

void run_curve(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
               std::size_t count, std::size_t stride, float& previous_input) noexcept;

// Whether two records give the same curve and anti-derivative.
[[nodiscard]] bool same_curve(const ClipCurveSettings& a, const ClipCurveSettings& b) noexcept;

// The loop itself, with any pair of curve functions: with `clip_sample` and
// `clip_antiderivative` it is `clip_adaa_step` over the run, bit for bit.
template <float (*Sample)(const ClipCurveSettings&, float),
          double (*Antiderivative)(const ClipCurveSettings&, double)>
inline void run_adaa_with(std::span<const ClipCurveSettings> curve, std::uint32_t factor,
                          float* samples, std::size_t count, std::size_t stride,
                          float& previous_input) noexcept {
    if (factor == 0) {
        return;
    }
    const std::size_t usable = std::min(count, curve.size() * factor);
    // F(previous_input) under `held`, when known.
    const ClipCurveSettings* held = nullptr;
    bool known = false;
    double f0 = 0.0;
    float x0f = previous_input;
    for (std::size_t j = 0; j < usable; ++j) {
        const ClipCurveSettings& s = curve[j / factor];
        if (held != &s) {
            if (held == nullptr || !same_curve(*held, s)) {
                known = false;
            }
            held = &s;
        }
        float& sample = samples[j * stride];
        const float x1f = sample;
        const double x0 = x0f;
        const double x1 = x1f;
        const double d = x1 - x0;
        // The same steps as clip_adaa_step.
        if (std::fabs(d) < adaa_min_difference) {
            sample = Sample(s, static_cast<float>((x0 + x1) * 0.5));
            known = false;
        } else {
            if (!known) {
                f0 = Antiderivative(s, x0);
            }
            const double f1 = Antiderivative(s, x1);
            sample = static_cast<float>((f1 - f0) / d);
            f0 = f1;
            known = true;
        }
        x0f = x1f;
    }
    previous_input = x0f;
}

} // namespace quorvane
