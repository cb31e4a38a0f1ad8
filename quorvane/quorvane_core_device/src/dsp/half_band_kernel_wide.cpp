// The wet/dry pair kernels on 256-bit AVX vectors: both streams' four lanes in one vector
// (wet, then dry), so one cascade does the work of two.
//
// This file alone is compiled for AVX, and only called when the processor and the system
// support it (wide_lanes_supported). Everything here has internal linkage, so no function
// compiled for AVX can stand in for one of another file. The assembler writes every aligned
// vector move as an unaligned one: Windows does not keep the stack 32-byte aligned for
// spilled 256-bit registers.
//
// Each lane does what the 128-bit kernels and the scalar loop do, operation for operation;
// AVX adds no fused multiply-add, so the samples are bit-identical.

#include "half_band_kernel.hpp"

#include "half_band_cascade.hpp"
#include "two_floats.hpp"

#include <array>
#include <type_traits>

#include <immintrin.h>

namespace quorvane::detail {
namespace {

// Eight 32-bit lanes of one AVX vector.
struct Avx {
    using Vector = __m256;
    static constexpr std::size_t width = 8;
    static Vector add(Vector a, Vector b) noexcept { return _mm256_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) noexcept { return _mm256_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) noexcept { return _mm256_mul_ps(a, b); }
    static Vector load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, Vector v) noexcept { _mm256_storeu_ps(p, v); }
    static Vector zero() noexcept { return _mm256_setzero_ps(); }
};

template <std::size_t Sections>
using WideCascade = SkewedCascade<Avx, Sections>;

[[gnu::always_inline]] inline __m256 join(__m128 low, __m128 high) noexcept {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

struct Streams {
    const float* input;
    float* output;
    const float* other_input;
    float* other_output;
};

// Upsampling lanes, per half (A l, A r, B l, B r): the vector holds output frames 2n and
// 2n + 1 as they lie in memory.
template <std::size_t Sections>
void upsample_pair(const std::array<AllpassPath*, 8>& paths, Streams s,
                   std::size_t frames) noexcept {
    WideCascade<Sections> cascade[1] = {WideCascade<Sections>(paths)};
    run_skewed(
        cascade, frames,
        [&](std::size_t, std::size_t m) {
            const __m128 a = load_two_floats(s.input + 2 * m);
            const __m128 b = load_two_floats(s.other_input + 2 * m);
            return join(_mm_movelh_ps(a, a), _mm_movelh_ps(b, b)); // (l, r, l, r) twice
        },
        [&](std::size_t, std::size_t n, __m256 y) {
            _mm_storeu_ps(s.output + 4 * n, _mm256_castps256_ps128(y));
            _mm_storeu_ps(s.other_output + 4 * n, _mm256_extractf128_ps(y, 1));
        });
    cascade[0].store(paths, 8);
}

// Downsampling lanes, per half (B l, B r, A l, A r): path B takes the even frame 2m and A
// the odd one, so the input frames load as they lie in memory.
struct PairDown {
    Streams s;

    [[gnu::always_inline]] __m256 operator()(std::size_t, std::size_t m) const noexcept {
        return join(_mm_loadu_ps(s.input + 4 * m), _mm_loadu_ps(s.other_input + 4 * m));
    }
    // Output n: 0.5 (A + B) per channel; IEEE addition commutes exactly.
    [[gnu::always_inline]] void operator()(std::size_t, std::size_t n, __m256 y) const noexcept {
        const __m256 sum = _mm256_add_ps(y, _mm256_permute_ps(y, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m256 result = _mm256_mul_ps(_mm256_set1_ps(0.5f), sum);
        _mm_storel_pi(reinterpret_cast<__m64*>(s.output + 2 * n), _mm256_castps256_ps128(result));
        _mm_storel_pi(reinterpret_cast<__m64*>(s.other_output + 2 * n),
                      _mm256_extractf128_ps(result, 1));
    }
    // Outputs n and n + 1 from their two vectors: one sum for both.
    [[gnu::always_inline]] void operator()(std::size_t, std::size_t n, __m256 y,
                                           __m256 y_next) const noexcept {
        const __m256 b = _mm256_shuffle_ps(y, y_next, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 a = _mm256_shuffle_ps(y, y_next, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 result = _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_add_ps(a, b));
        _mm_storeu_ps(s.output + 2 * n, _mm256_castps256_ps128(result));
        _mm_storeu_ps(s.other_output + 2 * n, _mm256_extractf128_ps(result, 1));
    }
};

template <std::size_t Sections>
void downsample_pair(const std::array<AllpassPath*, 8>& paths, Streams s,
                     std::size_t frames) noexcept {
    WideCascade<Sections> cascade[1] = {WideCascade<Sections>(paths)};
    const PairDown io{s};
    run_skewed(cascade, frames, io, io);
    cascade[0].store(paths, 8);
}

using WideKernel = void (*)(const std::array<AllpassPath*, 8>&, Streams, std::size_t);

// The lanes of both streams' stages: `b_first` puts path B before path A (downsampling).
template <class Stage>
std::array<AllpassPath*, 8> lanes_of(Stage& left, Stage& right, Stage& other_left,
                                     Stage& other_right, bool b_first) noexcept {
    std::array<AllpassPath*, 8> lanes{};
    Stage* const stages[] = {&left, &right, &other_left, &other_right};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t half = 4 * (i / 2);
        const std::size_t channel = i % 2;
        AllpassPath& a = HalfBandKernelAccess::path_a(*stages[i]);
        AllpassPath& b = HalfBandKernelAccess::path_b(*stages[i]);
        lanes[half + channel] = b_first ? &b : &a;
        lanes[half + 2 + channel] = b_first ? &a : &b;
    }
    return lanes;
}

} // namespace

bool HalfBandKernelAccess::upsample_stereo_pair_wide(std::size_t sections, AllpassUpsampler2x& left,
                                                     AllpassUpsampler2x& right, const float* input,
                                                     float* output, AllpassUpsampler2x& other_left,
                                                     AllpassUpsampler2x& other_right,
                                                     const float* other_input, float* other_output,
                                                     std::size_t frames) noexcept {
    const WideKernel kernel = kernel_for_sections<WideKernel>(
        sections, [](auto s) -> WideKernel { return upsample_pair<decltype(s)::value>; });
    if (kernel == nullptr) {
        return false;
    }
    kernel(lanes_of(left, right, other_left, other_right, false),
           {input, output, other_input, other_output}, frames);
    return true;
}

bool HalfBandKernelAccess::downsample_stereo_pair_wide(
    std::size_t sections, AllpassDownsampler2x& left, AllpassDownsampler2x& right,
    const float* input, float* output, AllpassDownsampler2x& other_left,
    AllpassDownsampler2x& other_right, const float* other_input, float* other_output,
    std::size_t frames) noexcept {
    const WideKernel kernel = kernel_for_sections<WideKernel>(
        sections, [](auto s) -> WideKernel { return downsample_pair<decltype(s)::value>; });
    if (kernel == nullptr) {
        return false;
    }
    kernel(lanes_of(left, right, other_left, other_right, true),
           {input, output, other_input, other_output}, frames);
    return true;
}

} // namespace quorvane::detail
