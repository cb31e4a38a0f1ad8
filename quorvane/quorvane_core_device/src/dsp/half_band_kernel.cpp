#include "half_band_kernel.hpp"

#include "half_band_cascade.hpp"
#include "two_floats.hpp"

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
    static Vector load(const float* p) noexcept { return _mm_load_ps(p); }
    static void store(float* p, Vector v) noexcept { _mm_store_ps(p, v); }
    static Vector zero() noexcept { return _mm_setzero_ps(); }
};

template <std::size_t Sections>
using LaneCascade = SkewedCascade<Sse, Sections>;

// The lanes' inputs and outputs. One channel packs (A, B, A, B): lanes 2 and 3 repeat the
// work and are never stored; two channels pack both paths of both channels over interleaved
// frames, in the order that needs no shuffle (StereoUp, StereoDown).
struct MonoUp {
    const float* input;
    float* output;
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
        const __m128 pair = load_two_floats(input + 2 * m);
        return _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(0, 1, 0, 1));
    }
    [[gnu::always_inline]] void out(std::size_t n, __m128 y) const noexcept {
        const __m128 sum = _mm_add_ss(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(output + n, _mm_mul_ss(_mm_set1_ps(0.5f), sum));
    }
};

// Two channels upsampling: lanes (A l, A r, B l, B r), which are output frames 2n and 2n + 1
// as they lie in memory.
struct StereoUp {
    const float* input;
    float* output;
    [[gnu::always_inline]] __m128 in(std::size_t m) const noexcept {
        const __m128 frame = load_two_floats(input + 2 * m);
        return _mm_movelh_ps(frame, frame); // (l, r, l, r)
    }
    [[gnu::always_inline]] void out(std::size_t n, __m128 y) const noexcept {
        _mm_storeu_ps(output + 4 * n, y);
    }
};

// Two channels downsampling: lanes (B l, B r, A l, A r). Path B takes the even frame 2m and
// A the odd one, so the input frames load as they lie in memory.
struct StereoDown {
    const float* input;
    float* output;
    [[gnu::always_inline]] __m128 in(std::size_t m) const noexcept {
        return _mm_loadu_ps(input + 4 * m);
    }
    // Output n: 0.5 (A + B) per channel; IEEE addition commutes exactly.
    [[gnu::always_inline]] void out(std::size_t n, __m128 y) const noexcept {
        const __m128 sum = _mm_add_ps(y, _mm_movehl_ps(y, y));
        _mm_storel_pi(reinterpret_cast<__m64*>(output + 2 * n), _mm_mul_ps(_mm_set1_ps(0.5f), sum));
    }
    // Outputs n and n + 1 from their two vectors: one sum for both.
    [[gnu::always_inline]] void out(std::size_t n, __m128 y, __m128 y_next) const noexcept {
        const __m128 b = _mm_movelh_ps(y, y_next);
        const __m128 a = _mm_movehl_ps(y_next, y);
        _mm_storeu_ps(output + 2 * n, _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(a, b)));
    }
};

// Whether Io takes two outputs at once.
template <class Io>
concept TakesTwoOutputs = requires(const Io& io, __m128 y) {
    io.out(std::size_t{}, y, y);
};

// Hands cascade k's outputs to its stream's Io.
template <class Io>
struct Outputs {
    const Io* io[2];
    void operator()(std::size_t k, std::size_t n, __m128 y) const noexcept { io[k]->out(n, y); }
    // Only where Io has the two-output form.
    template <class Two = Io>
    requires TakesTwoOutputs<Two>
    void operator()(std::size_t k, std::size_t n, __m128 y, __m128 y_next) const noexcept {
        io[k]->out(n, y, y_next);
    }
};

template <std::size_t Sections, class Io>
void run_one(const std::array<AllpassPath*, 4>& paths, std::size_t lanes, Io io,
             std::size_t count) noexcept {
    LaneCascade<Sections> cascades[1] = {LaneCascade<Sections>(paths)};
    run_skewed(
        cascades, count, [&](std::size_t, std::size_t m) { return io.in(m); },
        Outputs<Io>{{&io, &io}});
    cascades[0].store(paths, lanes);
}

// Two cascades in one loop (the processor's wet and dry paths): each fills the other's waits.
template <std::size_t Sections, class Io>
void run_two(const std::array<AllpassPath*, 4>& paths,
             const std::array<AllpassPath*, 4>& other_paths, Io io, Io other_io,
             std::size_t count) noexcept {
    LaneCascade<Sections> cascades[2] = {LaneCascade<Sections>(paths),
                                         LaneCascade<Sections>(other_paths)};
    run_skewed(
        cascades, count,
        [&](std::size_t k, std::size_t m) { return k == 0 ? io.in(m) : other_io.in(m); },
        Outputs<Io>{{&io, &other_io}});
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

// The lanes of a two-channel stage: (A left, A right, B left, B right), or with `b_first`
// (downsampling) B before A.
template <class Stage>
std::array<AllpassPath*, 4> stereo_lanes(Stage& left, Stage& right, bool b_first) noexcept {
    AllpassPath* const a[] = {&HalfBandKernelAccess::path_a(left),
                              &HalfBandKernelAccess::path_a(right)};
    AllpassPath* const b[] = {&HalfBandKernelAccess::path_b(left),
                              &HalfBandKernelAccess::path_b(right)};
    return b_first ? std::array{b[0], b[1], a[0], a[1]} : std::array{a[0], a[1], b[0], b[1]};
}

// Both paths of every stage given must have the same section count.
template <class Stage>
std::size_t common_sections(std::initializer_list<Stage*> stages) noexcept {
    const std::size_t count = HalfBandKernelAccess::path_a(**stages.begin()).size();
    for (Stage* stage : stages) {
        if (HalfBandKernelAccess::path_a(*stage).size() != count ||
            HalfBandKernelAccess::path_b(*stage).size() != count) {
            return 0;
        }
    }
    return count;
}

} // namespace

bool HalfBandKernelAccess::upsample(AllpassUpsampler2x& stage, const float* input, float* output,
                                    std::size_t count) noexcept {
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
    kernel(stereo_lanes(left, right, false), input, output, frames);
    return true;
}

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
    kernel(stereo_lanes(left, right, true), input, output, frames);
    return true;
}

bool HalfBandKernelAccess::upsample_stereo_pair(AllpassUpsampler2x& left, AllpassUpsampler2x& right,
                                                const float* input, float* output,
                                                AllpassUpsampler2x& other_left,
                                                AllpassUpsampler2x& other_right,
                                                const float* other_input, float* other_output,
                                                std::size_t frames, bool wide) noexcept {
    const std::size_t sections = common_sections({&left, &right, &other_left, &other_right});
    if (wide) {
        return upsample_stereo_pair_wide(sections, left, right, input, output, other_left,
                                         other_right, other_input, other_output, frames);
    }
    const PairKernel kernel = kernel_for_sections<PairKernel>(
        sections, [](auto s) -> PairKernel { return upsample_pair<decltype(s)::value>; });
    if (kernel == nullptr) {
        return false;
    }
    kernel(stereo_lanes(left, right, false), stereo_lanes(other_left, other_right, false), input,
           output, other_input, other_output, frames);
    return true;
}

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
    kernel(stereo_lanes(left, right, true), stereo_lanes(other_left, other_right, true), input,
           output, other_input, other_output, frames);
    return true;
}

bool HalfBandKernelAccess::wide_lanes_supported() noexcept {
    // The compiler's check covers both the processor's AVX bit and the system's saving of the
    // 256-bit state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

} // namespace quorvane::detail
