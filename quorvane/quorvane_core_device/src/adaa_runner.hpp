#pragma once
// The clip curve over a run of raised-rate samples, the fast way.
//
// `run_adaa` gives what `clip_adaa_step` gives sample by sample, but evaluates each
// anti-derivative once: F(x) of one step is F(x0) of the next while the curve settings stay
// equal (field by field), so only F of the new input is computed per sample; the settings'
// constants are worked out once per change. `run_curve` is `clip_sample` over the run. Both
// use our own maths functions (`fast_clip_sample`, `fast_clip_antiderivative`), within the
// bound clip_curve.hpp states.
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
#include <cstring>
#include <span>

#include "quorvane_core_device/clip_curve.hpp"

namespace quorvane {

void run_adaa(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
              std::size_t count, std::size_t stride, float& previous_input) noexcept;

void run_curve(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
               std::size_t count, std::size_t stride, float& previous_input) noexcept;

// How the two-channel runners may take their records.
struct StereoCurveOptions {
    // Two frames as the four lanes of one AVX2 vector (run_adaa_stereo only; only where
    // wide_curve_lanes_supported()).
    bool wide = false;
    // Every record is the same curve, as while no setting glides: the run is one stretch, and
    // the records are not compared one by one.
    bool uniform = false;
};

// ADAA on two interleaved channels at once, with the same bits as run_adaa on each: `count`
// frames at frames[2 j] and frames[2 j + 1]. Every curve runs left and right as the two
// 64-bit lanes of one SSE vector, or wide two frames as the four lanes of one AVX2 vector,
// the costly part of the curve (the knee's or the slope's power, the logarithm of "Curve")
// only for the samples that need it. Answers false and touches nothing when the records do
// not cover `count` frames or the factor is 0.
bool run_adaa_stereo(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* frames,
                     std::size_t count, float& previous_left, float& previous_right,
                     StereoCurveOptions options = {}) noexcept;

// Whether the processor and the system run AVX2, for run_adaa_stereo's wide lanes.
[[nodiscard]] bool wide_curve_lanes_supported() noexcept;

// The curve without ADAA, likewise: the same bits as run_curve on each channel; stretches of
// "Soft Knee" with a knee on vector lanes.
bool run_curve_stereo(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* frames,
                      std::size_t count, float& previous_left, float& previous_right,
                      StereoCurveOptions options = {}) noexcept;

// Whether two records give the same curve and anti-derivative. Inline: the loops ask it of
// every record of a run.
[[nodiscard]] inline bool same_curve(const ClipCurveSettings& a,
                                     const ClipCurveSettings& b) noexcept {
    return a.kind == b.kind && a.saturation_gain == b.saturation_gain &&
           a.threshold_level == b.threshold_level && a.slope_db == b.slope_db &&
           a.slope_exponent == b.slope_exponent && a.slope_scale == b.slope_scale &&
           a.knee_level == b.knee_level && a.knee_exponent == b.knee_exponent;
}

// Whether two records hold the same bytes in their fields (their padding aside): then they
// are the same curve. Records of the same curve may differ in bytes (+0 against -0).
[[nodiscard]] inline bool same_record_bytes(const ClipCurveSettings& a,
                                            const ClipCurveSettings& b) noexcept {
    constexpr std::size_t fields = offsetof(ClipCurveSettings, kind) + sizeof(ClipCurveKind);
    return std::memcmp(&a, &b, fields) == 0;
}

// The curve functions the loops take: the C library's (the reference) or our own.
struct LibraryCurve {
    using Prepared = const ClipCurveSettings*;
    static Prepared prepare(const ClipCurveSettings& s) noexcept { return &s; }
    static float sample(Prepared p, float x) noexcept { return clip_sample(*p, x); }
    static double antiderivative(Prepared p, double x) noexcept {
        return clip_antiderivative(*p, x);
    }
};

struct OwnCurve {
    using Prepared = FastClipCurve;
    static Prepared prepare(const ClipCurveSettings& s) noexcept {
        return prepare_fast_clip_curve(s);
    }
    static float sample(const Prepared& p, float x) noexcept { return fast_clip_sample(p, x); }
    static double antiderivative(const Prepared& p, double x) noexcept {
        return fast_clip_antiderivative(p, x);
    }
};

// The loops themselves: with `LibraryCurve`, run_adaa_with is `clip_adaa_step` over the run
// and run_curve_with `clip_sample`, bit for bit.
template <class Curve>
void run_adaa_with(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
                   std::size_t count, std::size_t stride, float& previous_input) noexcept {
    if (factor == 0) {
        return;
    }
    const std::size_t usable = std::min(count, curve.size() * factor);
    const ClipCurveSettings* held = nullptr;
    typename Curve::Prepared prepared{};
    // F(previous_input) under `held`, when known.
    bool known = false;
    double f0 = 0.0;
    float x0f = previous_input;
    for (std::size_t i = 0; i * factor < usable; ++i) {
        const ClipCurveSettings& s = curve[i];
        if (held != &s) {
            if (held == nullptr || !same_curve(*held, s)) {
                prepared = Curve::prepare(s);
                known = false;
            }
            held = &s;
        }
        const std::size_t end = std::min(usable, (i + 1) * factor);
        for (std::size_t j = i * factor; j < end; ++j) {
            float& sample = samples[j * stride];
            const float x1f = sample;
            const double x0 = x0f;
            const double x1 = x1f;
            const double d = x1 - x0;
            // The same steps as clip_adaa_step.
            if (std::fabs(d) < adaa_min_difference) {
                sample = Curve::sample(prepared, static_cast<float>((x0 + x1) * 0.5));
                known = false;
            } else {
                if (!known) {
                    f0 = Curve::antiderivative(prepared, x0);
                }
                const double f1 = Curve::antiderivative(prepared, x1);
                sample = static_cast<float>((f1 - f0) / d);
                f0 = f1;
                known = true;
            }
            x0f = x1f;
        }
    }
    previous_input = x0f;
}

template <class Curve>
void run_curve_with(std::span<const ClipCurveSettings> curve, std::uint32_t factor, float* samples,
                    std::size_t count, std::size_t stride, float& previous_input) noexcept {
    if (factor == 0) {
        return;
    }
    const std::size_t usable = std::min(count, curve.size() * factor);
    const ClipCurveSettings* held = nullptr;
    typename Curve::Prepared prepared{};
    for (std::size_t i = 0; i * factor < usable; ++i) {
        const ClipCurveSettings& s = curve[i];
        if (held != &s) {
            if (held == nullptr || !same_curve(*held, s)) {
                prepared = Curve::prepare(s);
            }
            held = &s;
        }
        const std::size_t end = std::min(usable, (i + 1) * factor);
        for (std::size_t j = i * factor; j < end; ++j) {
            float& sample = samples[j * stride];
            const float x = sample;
            sample = Curve::sample(prepared, x);
            previous_input = x;
        }
    }
}

} // namespace quorvane
