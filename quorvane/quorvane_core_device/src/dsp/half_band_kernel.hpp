#pragma once
// The half-band stages' fast kernels: the two all-pass paths of a stage run as lanes of one
// SSE vector (the wet/dry pair also as one AVX vector), the state stays in registers through
// the block, and a cascade's sections run on a skewed schedule (half_band_kernel.cpp).
//
// Lanes: one channel packs (path A, path B); two channels pack (A left, A right, B left,
// B right) to upsample and (B left, B right, A left, A right) to downsample, so that frames
// go in and out as they lie in memory. Each lane does exactly what the scalar section loop
// does, with the same operations in the same order, so the samples are bit-identical to
// `process_scalar`.
//
// A kernel applies only when both paths have the same number of sections (every even
// coefficient count, which is every design the oversampler builds); the functions answer
// false and touch nothing otherwise, and the caller takes the scalar way.
//
// [audio-thread] no allocation, no lock.

#include <cstddef>

#include "quorvane_core_device/half_band.hpp"

namespace quorvane::detail {

struct HalfBandKernelAccess {
    // One channel: `count` samples in, 2 * count out (they must not overlap).
    static bool upsample(AllpassUpsampler2x& stage, const float* input, float* output,
                         std::size_t count) noexcept;
    // One channel: 2 * count samples in, count out (output may start where input starts).
    static bool downsample(AllpassDownsampler2x& stage, const float* input, float* output,
                           std::size_t count) noexcept;
    // Two channels, interleaved frames (left, right): `frames` frames in, 2 * frames out.
    static bool upsample_stereo(AllpassUpsampler2x& left, AllpassUpsampler2x& right,
                                const float* input, float* output, std::size_t frames) noexcept;
    // Two channels, interleaved frames: 2 * frames frames in, `frames` out (output may start
    // where input starts).
    static bool downsample_stereo(AllpassDownsampler2x& left, AllpassDownsampler2x& right,
                                  const float* input, float* output, std::size_t frames) noexcept;

    // Two stereo streams at once (the processor's wet and dry paths), each as the two
    // functions above would run it; the second stream's cascade fills the waits of the
    // first's. All four stages must share one section count. `wide` runs both streams in one
    // 256-bit AVX vector instead of two 128-bit ones (the same bits); only where
    // wide_lanes_supported().
    static bool upsample_stereo_pair(AllpassUpsampler2x& left, AllpassUpsampler2x& right,
                                     const float* input, float* output,
                                     AllpassUpsampler2x& other_left,
                                     AllpassUpsampler2x& other_right, const float* other_input,
                                     float* other_output, std::size_t frames,
                                     bool wide = false) noexcept;
    static bool downsample_stereo_pair(AllpassDownsampler2x& left, AllpassDownsampler2x& right,
                                       const float* input, float* output,
                                       AllpassDownsampler2x& other_left,
                                       AllpassDownsampler2x& other_right, const float* other_input,
                                       float* other_output, std::size_t frames,
                                       bool wide = false) noexcept;

    // Whether this processor and system run AVX (the operating system saves the 256-bit
    // registers). Reads the processor's feature bits: call it off the audio thread.
    static bool wide_lanes_supported() noexcept;

    // The AVX pair kernels (half_band_kernel_wide.cpp), for `sections` sections per path.
    static bool upsample_stereo_pair_wide(std::size_t sections, AllpassUpsampler2x& left,
                                          AllpassUpsampler2x& right, const float* input,
                                          float* output, AllpassUpsampler2x& other_left,
                                          AllpassUpsampler2x& other_right, const float* other_input,
                                          float* other_output, std::size_t frames) noexcept;
    static bool downsample_stereo_pair_wide(std::size_t sections, AllpassDownsampler2x& left,
                                            AllpassDownsampler2x& right, const float* input,
                                            float* output, AllpassDownsampler2x& other_left,
                                            AllpassDownsampler2x& other_right,
                                            const float* other_input, float* other_output,
                                            std::size_t frames) noexcept;

    // The paths' arrays, for the kernels.
    static float coefficient(const AllpassPath& p, std::size_t j) noexcept {
        return p.coefficients_[j];
    }
    static float& previous_input(AllpassPath& p, std::size_t j) noexcept {
        return p.previous_input_[j];
    }
    static float& previous_output(AllpassPath& p, std::size_t j) noexcept {
        return p.previous_output_[j];
    }
    template <class Stage>
    static AllpassPath& path_a(Stage& stage) noexcept {
        return stage.path_a_;
    }
    template <class Stage>
    static AllpassPath& path_b(Stage& stage) noexcept {
        return stage.path_b_;
    }
};

} // namespace quorvane::detail
