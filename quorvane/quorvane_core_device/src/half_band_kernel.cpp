#include "half_band_kernel.hpp"

#include <array>
#include <initializer_list>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace quorvane::detail {
namespace {

// A cascade of `Sections` all-pass sections on four lanes. Section j's previous input is
// section j - 1's previous output (the path stores both; they are always equal), so the state
// is one vector of previous inputs to the first section and one of outputs per section:
// 2 * Sections + 1 registers with the coefficients, which fits the 16 SSE registers up to
// the six sections of the largest design.
template <std::size_t Sections>
struct LaneCascade {
    __m128 coefficient[Sections];
    __m128 output[Sections];
    __m128 input;

    // Loads lane l from paths[l].
    explicit LaneCascade(const std::array<AllpassPath*, 4>& paths) noexcept;
    void store(const std::array<AllpassPath*, 4>& paths, std::size_t lanes) const noexcept;

    // y[m] = a (x[m] - y[m-1]) + x[m-1] per section, in the scalar loop's operation order.
    [[gnu::always_inline]] inline __m128 step(__m128 x) noexcept {
        __m128 previous_input = input;
        input = x;
#pragma GCC unroll 8
        for (std::size_t j = 0; j < Sections; ++j) {
            const __m128 y =
                _mm_add_ps(_mm_mul_ps(coefficient[j], _mm_sub_ps(x, output[j])), previous_input);
            previous_input = output[j];
            output[j] = y;
            x = y;
        }
        return x;
    }
};

} // namespace

namespace {

template <std::size_t Sections>
LaneCascade<Sections>::LaneCascade(const std::array<AllpassPath*, 4>& paths) noexcept {
    for (std::size_t j = 0; j < Sections; ++j) {
        coefficient[j] = _mm_setr_ps(HalfBandKernelAccess::coefficient(*paths[0], j),
                                     HalfBandKernelAccess::coefficient(*paths[1], j),
                                     HalfBandKernelAccess::coefficient(*paths[2], j),
                                     HalfBandKernelAccess::coefficient(*paths[3], j));
        output[j] = _mm_setr_ps(HalfBandKernelAccess::previous_output(*paths[0], j),
                                HalfBandKernelAccess::previous_output(*paths[1], j),
                                HalfBandKernelAccess::previous_output(*paths[2], j),
                                HalfBandKernelAccess::previous_output(*paths[3], j));
    }
    input = _mm_setr_ps(HalfBandKernelAccess::previous_input(*paths[0], 0),
                        HalfBandKernelAccess::previous_input(*paths[1], 0),
                        HalfBandKernelAccess::previous_input(*paths[2], 0),
                        HalfBandKernelAccess::previous_input(*paths[3], 0));
}

template <std::size_t Sections>
void LaneCascade<Sections>::store(const std::array<AllpassPath*, 4>& paths,
                                  std::size_t lanes) const noexcept {
    alignas(16) std::array<float, 4> lane{};
    _mm_store_ps(lane.data(), input);
    for (std::size_t l = 0; l < lanes; ++l) {
        HalfBandKernelAccess::previous_input(*paths[l], 0) = lane[l];
    }
    for (std::size_t j = 0; j < Sections; ++j) {
        _mm_store_ps(lane.data(), output[j]);
        for (std::size_t l = 0; l < lanes; ++l) {
            HalfBandKernelAccess::previous_output(*paths[l], j) = lane[l];
            if (j + 1 < Sections) {
                HalfBandKernelAccess::previous_input(*paths[l], j + 1) = lane[l];
            }
        }
    }
}

// Lanes (A, B, A, B): lanes 2 and 3 repeat the work and are never stored.
template <std::size_t Sections>
void upsample_mono(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                   std::size_t count) noexcept {
    LaneCascade<Sections> cascade(paths);
    for (std::size_t m = 0; m < count; ++m) {
        const __m128 y = cascade.step(_mm_set1_ps(input[m]));
        _mm_storel_pi(reinterpret_cast<__m64*>(output + 2 * m), y); // out[2m] = A, out[2m+1] = B
    }
    cascade.store(paths, 2);
}

template <std::size_t Sections>
void downsample_mono(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                     std::size_t count) noexcept {
    LaneCascade<Sections> cascade(paths);
    const __m128 half = _mm_set1_ps(0.5f);
    for (std::size_t m = 0; m < count; ++m) {
        // (even, odd) → (odd, even, odd, even): path A takes the odd sample, B the even one.
        const __m128 pair =
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(input + 2 * m)));
        const __m128 y = cascade.step(_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(0, 1, 0, 1)));
        const __m128 sum = _mm_add_ss(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(output + m, _mm_mul_ss(half, sum));
    }
    cascade.store(paths, 2);
}

// Lanes (A left, B left, A right, B right) over interleaved frames.
template <std::size_t Sections>
void upsample_two(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                  std::size_t frames) noexcept {
    LaneCascade<Sections> cascade(paths);
    for (std::size_t m = 0; m < frames; ++m) {
        const __m128 frame =
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(input + 2 * m)));
        const __m128 y = cascade.step(_mm_unpacklo_ps(frame, frame)); // (l, l, r, r)
        // (A l, B l, A r, B r) → frames 2m (A l, A r) and 2m + 1 (B l, B r).
        _mm_storeu_ps(output + 4 * m, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    cascade.store(paths, 4);
}

template <std::size_t Sections>
void downsample_two(const std::array<AllpassPath*, 4>& paths, const float* input, float* output,
                    std::size_t frames) noexcept {
    LaneCascade<Sections> cascade(paths);
    const __m128 half = _mm_set1_ps(0.5f);
    for (std::size_t m = 0; m < frames; ++m) {
        // Frames 2m (even l, even r) and 2m + 1 (odd l, odd r) → (odd l, even l, odd r, even r).
        const __m128 pairs = _mm_loadu_ps(input + 4 * m);
        const __m128 y = cascade.step(_mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 3, 0, 2)));
        // A + B is added in the scalar order's value (IEEE addition commutes exactly).
        const __m128 sum = _mm_add_ps(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 result = _mm_mul_ps(half, sum);
        _mm_storel_pi(reinterpret_cast<__m64*>(output + 2 * m),
                      _mm_shuffle_ps(result, result, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    cascade.store(paths, 4);
}

// One up-sampling step of two channels: frame (l, r) → frames 2m and 2m + 1.
template <std::size_t Sections>
[[gnu::always_inline]] inline void up_step(LaneCascade<Sections>& cascade, const float* input,
                                           float* output) noexcept {
    const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(input)));
    const __m128 y = cascade.step(_mm_unpacklo_ps(frame, frame));
    _mm_storeu_ps(output, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0)));
}

template <std::size_t Sections>
[[gnu::always_inline]] inline void down_step(LaneCascade<Sections>& cascade, const float* input,
                                             float* output) noexcept {
    const __m128 pairs = _mm_loadu_ps(input);
    const __m128 y = cascade.step(_mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 3, 0, 2)));
    const __m128 sum = _mm_add_ps(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128 result = _mm_mul_ps(_mm_set1_ps(0.5f), sum);
    _mm_storel_pi(reinterpret_cast<__m64*>(output),
                  _mm_shuffle_ps(result, result, _MM_SHUFFLE(2, 0, 2, 0)));
}

template <std::size_t Sections>
void upsample_pair(const std::array<AllpassPath*, 4>& paths,
                   const std::array<AllpassPath*, 4>& other_paths, const float* input,
                   float* output, const float* other_input, float* other_output,
                   std::size_t frames) noexcept {
    LaneCascade<Sections> cascade(paths);
    LaneCascade<Sections> other(other_paths);
    for (std::size_t m = 0; m < frames; ++m) {
        up_step(cascade, input + 2 * m, output + 4 * m);
        up_step(other, other_input + 2 * m, other_output + 4 * m);
    }
    cascade.store(paths, 4);
    other.store(other_paths, 4);
}

template <std::size_t Sections>
void downsample_pair(const std::array<AllpassPath*, 4>& paths,
                     const std::array<AllpassPath*, 4>& other_paths, const float* input,
                     float* output, const float* other_input, float* other_output,
                     std::size_t frames) noexcept {
    LaneCascade<Sections> cascade(paths);
    LaneCascade<Sections> other(other_paths);
    for (std::size_t m = 0; m < frames; ++m) {
        down_step(cascade, input + 4 * m, output + 2 * m);
        down_step(other, other_input + 4 * m, other_output + 2 * m);
    }
    cascade.store(paths, 4);
    other.store(other_paths, 4);
}

using PairKernel = void (*)(const std::array<AllpassPath*, 4>&, const std::array<AllpassPath*, 4>&,
                            const float*, float*, const float*, float*, std::size_t);

PairKernel upsample_pair_for(std::size_t sections) noexcept {
    switch (sections) {
    case 1:
        return upsample_pair<1>;
    case 2:
        return upsample_pair<2>;
    case 3:
        return upsample_pair<3>;
    case 4:
        return upsample_pair<4>;
    case 5:
        return upsample_pair<5>;
    case 6:
        return upsample_pair<6>;
    default:
        return nullptr;
    }
}

PairKernel downsample_pair_for(std::size_t sections) noexcept {
    switch (sections) {
    case 1:
        return downsample_pair<1>;
    case 2:
        return downsample_pair<2>;
    case 3:
        return downsample_pair<3>;
    case 4:
        return downsample_pair<4>;
    case 5:
        return downsample_pair<5>;
    case 6:
        return downsample_pair<6>;
    default:
        return nullptr;
    }
}

using Kernel = void (*)(const std::array<AllpassPath*, 4>&, const float*, float*, std::size_t);

Kernel upsample_mono_for(std::size_t sections) noexcept {
    switch (sections) {
    case 1:
        return upsample_mono<1>;
    case 2:
        return upsample_mono<2>;
    case 3:
        return upsample_mono<3>;
    case 4:
        return upsample_mono<4>;
    case 5:
        return upsample_mono<5>;
    case 6:
        return upsample_mono<6>;
    default:
        return nullptr;
    }
}

Kernel downsample_mono_for(std::size_t sections) noexcept {
    switch (sections) {
    case 1:
        return downsample_mono<1>;
    case 2:
        return downsample_mono<2>;
    case 3:
        return downsample_mono<3>;
    case 4:
        return downsample_mono<4>;
    case 5:
        return downsample_mono<5>;
    case 6:
        return downsample_mono<6>;
    default:
        return nullptr;
    }
}

Kernel upsample_two_for(std::size_t sections) noexcept {
    switch (sections) {
    case 1:
        return upsample_two<1>;
    case 2:
        return upsample_two<2>;
    case 3:
        return upsample_two<3>;
    case 4:
        return upsample_two<4>;
    case 5:
        return upsample_two<5>;
    case 6:
        return upsample_two<6>;
    default:
        return nullptr;
    }
}

Kernel downsample_two_for(std::size_t sections) noexcept {
    switch (sections) {
    case 1:
        return downsample_two<1>;
    case 2:
        return downsample_two<2>;
    case 3:
        return downsample_two<3>;
    case 4:
        return downsample_two<4>;
    case 5:
        return downsample_two<5>;
    case 6:
        return downsample_two<6>;
    default:
        return nullptr;
    }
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
    const Kernel kernel = upsample_mono_for(common_sections({&stage}));
    if (kernel == nullptr) {
        return false;
    }
    kernel({&stage.path_a_, &stage.path_b_, &stage.path_a_, &stage.path_b_}, input, output, count);
    return true;
}

bool HalfBandKernelAccess::downsample(AllpassDownsampler2x& stage, const float* input,
                                      float* output, std::size_t count) noexcept {
    const Kernel kernel = downsample_mono_for(common_sections({&stage}));
    if (kernel == nullptr) {
        return false;
    }
    kernel({&stage.path_a_, &stage.path_b_, &stage.path_a_, &stage.path_b_}, input, output, count);
    return true;
}

bool HalfBandKernelAccess::upsample_stereo(AllpassUpsampler2x& left, AllpassUpsampler2x& right,
                                           const float* input, float* output,
                                           std::size_t frames) noexcept {
    const Kernel kernel = upsample_two_for(common_sections({&left, &right}));
    if (kernel == nullptr) {
        return false;
    }
    kernel({&left.path_a_, &left.path_b_, &right.path_a_, &right.path_b_}, input, output, frames);
    return true;
}

bool HalfBandKernelAccess::downsample_stereo(AllpassDownsampler2x& left,
                                             AllpassDownsampler2x& right, const float* input,
                                             float* output, std::size_t frames) noexcept {
    const Kernel kernel = downsample_two_for(common_sections({&left, &right}));
    if (kernel == nullptr) {
        return false;
    }
    kernel({&left.path_a_, &left.path_b_, &right.path_a_, &right.path_b_}, input, output, frames);
    return true;
}

bool HalfBandKernelAccess::upsample_stereo_pair(AllpassUpsampler2x& left, AllpassUpsampler2x& right,
                                                const float* input, float* output,
                                                AllpassUpsampler2x& other_left,
                                                AllpassUpsampler2x& other_right,
                                                const float* other_input, float* other_output,
                                                std::size_t frames) noexcept {
    const PairKernel kernel =
        upsample_pair_for(common_sections({&left, &right, &other_left, &other_right}));
    if (kernel == nullptr) {
        return false;
    }
    kernel({&left.path_a_, &left.path_b_, &right.path_a_, &right.path_b_},
           {&other_left.path_a_, &other_left.path_b_, &other_right.path_a_, &other_right.path_b_},
           input, output, other_input, other_output, frames);
    return true;
}

bool HalfBandKernelAccess::downsample_stereo_pair(AllpassDownsampler2x& left,
                                                  AllpassDownsampler2x& right, const float* input,
                                                  float* output, AllpassDownsampler2x& other_left,
                                                  AllpassDownsampler2x& other_right,
                                                  const float* other_input, float* other_output,
                                                  std::size_t frames) noexcept {
    const PairKernel kernel =
        downsample_pair_for(common_sections({&left, &right, &other_left, &other_right}));
    if (kernel == nullptr) {
        return false;
    }
    kernel({&left.path_a_, &left.path_b_, &right.path_a_, &right.path_b_},
           {&other_left.path_a_, &other_left.path_b_, &other_right.path_a_, &other_right.path_b_},
           input, output, other_input, other_output, frames);
    return true;
}

} // namespace quorvane::detail
