/*
 * Runs half-band allpass stages with SSE, one path per lane: paths A and B of a stage sit side by
 * side, for one channel or for left and right together. Each entry point finds the section count
 * its stages share, picks the template instance for that count, and packs pointers to the paths
 * into lanes. The runner builds a cascade from those paths, streams samples through small input
 * and output adapters, and stores the cascade back into the paths at the end. An entry point
 * answers false when no kernel fits.
 */
#include "half_band_kernel.hpp"

#include "half_band_cascade.hpp"

#include <array>
#include <initializer_list>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace quorvane::detail {
namespace {

// Four 32-bit lanes of one SSE vector.
struct Sse {
    using Vector = __m128;
    static constexpr std::size_t width = 4;
    static Vector add(Vector a, Vector b) noexcept { return _mm_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) noexcept { return _mm_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) noexcept { return _mm_mul_ps(a, b); }
    // Aligned access: p must lie on a 16-byte boundary, here and in store below. The adapters that
    // touch sample buffers use instructions without that demand.
    static Vector load(const float* p) noexcept { return _mm_load_ps(p); }
    static void store(float* p, Vector v) noexcept { _mm_store_ps(p, v); }
    static Vector zero() noexcept { return _mm_setzero_ps(); }
};

template <std::size_t Sections>
using LaneCascade = SkewedCascade<Sse, Sections>;

// The lanes' inputs and outputs. One channel packs (A, B, A, B): lanes 2 and 3 repeat the
// work and are never stored; two channels pack (A left, B left, A right, B right) over
// interleaved frames.
struct MonoUp {
    const float* input;
    float* output;
    // Both paths get the same input sample. Their two results become neighbours in the output,
    // which doubles the rate: input sample 3 yields output 6 from A and output 7 from B.
    [[gnu::always_inline]] __m128 in(std::size_t m) const noexcept { return _mm_set1_ps(input[m]); }
    [[gnu::always_inline]] void out(std::size_t n, __m128 y) const noexcept {
        _mm_storel_pi(reinterpret_cast<__m64*>(output + 2 * n), y); // out[2n] = A, out[2n+1] = B
    }
};

struct MonoDown {
    const float* input;
    float* output;
    [[gnu::always_inline]] __m128 in(std::size_t m) const noexcept {
        // (even, odd) → (odd, even, odd, even): path A takes the odd sample, B the even one.
        const __m128 pair =
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(input + 2 * m)));
        return _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(0, 1, 0, 1));
    }
    [[gnu::always_inline]] void out(std::size_t n, __m128 y) const noexcept {
        // Adds lane 1 (B) to lane 0 (A) and halves the sum on the next line: A = 0.6 and B = 0.2
        // give 0.4.
        const __m128 sum = _mm_add_ss(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(output + n, _mm_mul_ss(_mm_set1_ps(0.5f), sum));
    }
};

struct StereoUp {
    const float* input;
    float* output;
    [[gnu::always_inline]] __m128 in(std::size_t m) const noexcept {
        const __m128 frame =
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(input + 2 * m)));
        return _mm_unpacklo_ps(frame, frame); // (l, l, r, r)
    }
    [[gnu::always_inline]] void out(std::size_t n, __m128 y) const noexcept {
        // (A l, B l, A r, B r) → frames 2n (A l, A r) and 2n + 1 (B l, B r).
        _mm_storeu_ps(output + 4 * n, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0)));
    }
};

struct StereoDown {
    const float* input;
    float* output;
    [[gnu::always_inline]] __m128 in(std::size_t m) const noexcept {
        // Frames 2m (even l, even r) and 2m + 1 (odd l, odd r) → (odd l, even l, odd r, even r).
        const __m128 pairs = _mm_loadu_ps(input + 4 * m);
        return _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 3, 0, 2));
    }
    [[gnu::always_inline]] void out(std::size_t n, __m128 y) const noexcept {
        // A + B is added in the scalar order's value (IEEE addition commutes exactly).
        const __m128 sum = _mm_add_ps(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1)));
        // With y = (1, 3, 2, 6) the swapped copy is (3, 1, 6, 2), the sum (4, 4, 8, 8) and the
        // halved result (2, 2, 4, 4).
        const __m128 result = _mm_mul_ps(_mm_set1_ps(0.5f), sum);
        // Lanes 1 and 3 repeat lanes 0 and 2, so the shuffle gathers one of each into the low half
        // and stores a single frame: left 2, right 4 in the example above.
        _mm_storel_pi(reinterpret_cast<__m64*>(output + 2 * n),
                      _mm_shuffle_ps(result, result, _MM_SHUFFLE(2, 0, 2, 0)));
    }
};

// Runs one cascade over count steps. A step is one input sample or frame when upsampling and one
// output sample or frame when downsampling; the adapter scales the index for the other side. lanes
// says how many entries of paths are written back.
template <std::size_t Sections, class Io>
void run_one(const std::array<AllpassPath*, 4>& paths, std::size_t lanes, Io io,
             std::size_t count) noexcept {
    LaneCascade<Sections> cascades[1] = {LaneCascade<Sections>(paths)};
    run_skewed(
        cascades, count, [&](std::size_t, std::size_t m) { return io.in(m); },
        [&](std::size_t, std::size_t n, __m128 y) { io.out(n, y); });
    // For one channel, entries 2 and 3 point at the same two paths as 0 and 1, so lanes is 2 and
    // each path is written once.
    cascades[0].store(paths, lanes);
}

// Two cascades in one loop (the processor's wet and dry paths): each fills the other's waits.
template <std::size_t Sections, class Io>
void run_two(const std::array<AllpassPath*, 4>& paths,
             const std::array<AllpassPath*, 4>& other_paths, Io io, Io other_io,
             std::size_t count) noexcept {
    // Both sets need the same section count and the same number of steps. They must not share a
    // path, or the second store below would overwrite the state written by the first.
    LaneCascade<Sections> cascades[2] = {LaneCascade<Sections>(paths),
                                         LaneCascade<Sections>(other_paths)};
    run_skewed(
        cascades, count,
        [&](std::size_t k, std::size_t m) { return k == 0 ? io.in(m) : other_io.in(m); },
        [&](std::size_t k, std::size_t n, __m128 y) {
            if (k == 0) {
                io.out(n, y);
            } else {
                other_io.out(n, y);
            }
        });
    // In stereo the four lanes belong to four different paths, so all of them are stored.
    cascades[0].store(paths, 4);
    cascades[1].store(other_paths, 4);
}

template <std::size_t Sections>
void upsample_mono(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                   std::size_t count) noexcept {
    run_one<Sections>(paths, 2, MonoUp{input, output}, count);
}

template <std::size_t Sections>
void downsample_mono(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                     std::size_t count) noexcept {
    run_one<Sections>(paths, 2, MonoDown{input, output}, count);
}

template <std::size_t Sections>
void upsample_two(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                  std::size_t frames) noexcept {
    run_one<Sections>(paths, 4, StereoUp{input, output}, frames);
}

template <std::size_t Sections>
void downsample_two(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                    std::size_t frames) noexcept {
    run_one<Sections>(paths, 4, StereoDown{input, output}, frames);
}

template <std::size_t Sections>
void upsample_pair(const std::array<AllpassPath*, 4>& paths,
                   const std::array<AllpassPath*, 4>& other_paths, const float* input,
                   float* output, const float* other_input, float* other_output,
                   std::size_t frames) noexcept {
    run_two<Sections>(paths, other_paths, StereoUp{input, output},
                      StereoUp{other_input, other_output}, frames);
}

template <std::size_t Sections>
void downsample_pair(const std::array<AllpassPath*, 4>& paths,
                     const std::array<AllpassPath*, 4>& other_paths, const float* input,
                     float* output, const float* other_input, float* other_output,
                     std::size_t frames) noexcept {
    run_two<Sections>(paths, other_paths, StereoDown{input, output},
                      StereoDown{other_input, other_output}, frames);
}

using PairKernel = void (*)(const std::array<AllpassPath*, 4>&, const std::array<AllpassPath*, 4>&,
                            const float*, float*, const float*, float*, std::size_t);

using Kernel = void (*)(const std::array<AllpassPath*, 4>&, const float*, float*, std::size_t);

// The lanes (A left, B left, A right, B right) of a two-channel stage.
template <class Stage>
std::array<AllpassPath*, 4> stereo_lanes(Stage& left, Stage& right) noexcept {
    // The order must match StereoUp and StereoDown, which place A and B of the left channel in
    // lanes 0 and 1 and those of the right channel in lanes 2 and 3.
    return {&HalfBandKernelAccess::path_a(left), &HalfBandKernelAccess::path_b(left),
            &HalfBandKernelAccess::path_a(right), &HalfBandKernelAccess::path_b(right)};
}

// Both paths of every stage given must have the same section count.
template <class Stage>
std::size_t common_sections(std::initializer_list<Stage*> stages) noexcept {
    // The list must hold at least one stage, because the first one is read without a check.
    const std::size_t count = HalfBandKernelAccess::path_a(**stages.begin()).size();
    for (Stage* stage : stages) {
        // Zero stands for no common count. The lanes run one loop with a single Sections value, so
        // paths of unequal length cannot share it.
        if (HalfBandKernelAccess::path_a(*stage).size() != count ||
            HalfBandKernelAccess::path_b(*stage).size() != count) {
            return 0;
        }
    }
    return count;
}

} // namespace

// count is in input samples, and output receives 2 * count. On false neither the output nor the
// filter state has changed, so a caller can still run the stage another way.
bool HalfBandKernelAccess::upsample(AllpassUpsampler2x& stage, const float* input, float* output,
                                    std::size_t count) noexcept {
    // The lambda gets the section count as a type, and decltype(s)::value turns it into the
    // template argument. A null result means that no instance was chosen.
    const Kernel kernel =
        kernel_for_sections<Kernel>(common_sections({&stage}), [](auto s) -> Kernel {
            return upsample_mono<decltype(s)::value>;
        });
    if (kernel == nullptr) {
        return false;
    }
    kernel({&stage.path_a_, &stage.path_b_, &stage.path_a_, &stage.path_b_}, input, output, count);
    return true;
}

// Here count is in output samples and the kernel reads 2 * count inputs; passing the input length
// would run past the end of the buffer.
bool HalfBandKernelAccess::downsample(AllpassDownsampler2x& stage, const float* input,
                                      float* output, std::size_t count) noexcept {
    const Kernel kernel =
        kernel_for_sections<Kernel>(common_sections({&stage}), [](auto s) -> Kernel {
            return downsample_mono<decltype(s)::value>;
        });
    if (kernel == nullptr) {
        return false;
    }
    kernel({&stage.path_a_, &stage.path_b_, &stage.path_a_, &stage.path_b_}, input, output, count);
    return true;
}

// A frame is one left and one right float, so frames = 64 reads 128 floats and writes 256.
bool HalfBandKernelAccess::upsample_stereo(AllpassUpsampler2x& left, AllpassUpsampler2x& right,
                                           const float* input, float* output,
                                           std::size_t frames) noexcept {
    const Kernel kernel =
        kernel_for_sections<Kernel>(common_sections({&left, &right}), [](auto s) -> Kernel {
            return upsample_two<decltype(s)::value>;
        });
    if (kernel == nullptr) {
        return false;
    }
    kernel(stereo_lanes(left, right), input, output, frames);
    return true;
}

// frames counts output frames: 64 reads 256 floats and writes 128.
bool HalfBandKernelAccess::downsample_stereo(AllpassDownsampler2x& left,
                                             AllpassDownsampler2x& right, const float* input,
                                             float* output, std::size_t frames) noexcept {
    const Kernel kernel =
        kernel_for_sections<Kernel>(common_sections({&left, &right}), [](auto s) -> Kernel {
            return downsample_two<decltype(s)::value>;
        });
    if (kernel == nullptr) {
        return false;
    }
    kernel(stereo_lanes(left, right), input, output, frames);
    return true;
}

// Advances two stereo signals through their own stages in one call. Both have the same number of
// frames, and wide may be set only where wide_lanes_supported() answered true.
bool HalfBandKernelAccess::upsample_stereo_pair(AllpassUpsampler2x& left, AllpassUpsampler2x& right,
                                                const float* input, float* output,
                                                AllpassUpsampler2x& other_left,
                                                AllpassUpsampler2x& other_right,
                                                const float* other_input, float* other_output,
                                                std::size_t frames, bool wide) noexcept {
    // All eight paths have to agree in length, because one kernel runs them together.
    const std::size_t sections = common_sections({&left, &right, &other_left, &other_right});
    if (wide) {
        // The wide route gets the count as it stands, 0 included, and its answer is passed on.
        return upsample_stereo_pair_wide(sections, left, right, input, output, other_left,
                                         other_right, other_input, other_output, frames);
    }
    const PairKernel kernel = kernel_for_sections<PairKernel>(
        sections, [](auto s) -> PairKernel { return upsample_pair<decltype(s)::value>; });
    if (kernel == nullptr) {
        return false;
    }
    kernel(stereo_lanes(left, right), stereo_lanes(other_left, other_right), input, output,
           other_input, other_output, frames);
    return true;
}

// The mirror of upsample_stereo_pair, with frames counted on the output side: each signal supplies
// 2 * frames input frames.
bool HalfBandKernelAccess::downsample_stereo_pair(AllpassDownsampler2x& left,
                                                  AllpassDownsampler2x& right, const float* input,
                                                  float* output, AllpassDownsampler2x& other_left,
                                                  AllpassDownsampler2x& other_right,
                                                  const float* other_input, float* other_output,
                                                  std::size_t frames, bool wide) noexcept {
    const std::size_t sections = common_sections({&left, &right, &other_left, &other_right});
    if (wide) {
        return downsample_stereo_pair_wide(sections, left, right, input, output, other_left,
                                           other_right, other_input, other_output, frames);
    }
    const PairKernel kernel = kernel_for_sections<PairKernel>(
        sections, [](auto s) -> PairKernel { return downsample_pair<decltype(s)::value>; });
    if (kernel == nullptr) {
        return false;
    }
    kernel(stereo_lanes(left, right), stereo_lanes(other_left, other_right), input, output,
           other_input, other_output, frames);
    return true;
}

// Oversampler asks this once when it is built and passes the stored answer as wide to the pair
// methods.
bool HalfBandKernelAccess::wide_lanes_supported() noexcept {
    // The compiler's check covers both the processor's AVX bit and the system's saving of the
    // 256-bit state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

} // namespace quorvane::detail
