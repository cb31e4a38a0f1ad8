#include "adaa_runner.hpp"

#include <xmmintrin.h>

namespace quorvane {

void average_adjacent_stereo(float* frames, std::size_t count, float& previous_left,
                             float& previous_right) noexcept {
    if (count == 0) {
        return;
    }
    const __m128 half = _mm_set1_ps(0.5f);
    // (left, right, left, right): two frames a vector; `before` holds the frame before each.
    __m128 last = _mm_setr_ps(0.0f, 0.0f, previous_left, previous_right);
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const __m128 x = _mm_loadu_ps(frames + 2 * j);
        const __m128 before = _mm_shuffle_ps(last, x, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storeu_ps(frames + 2 * j, _mm_mul_ps(half, _mm_add_ps(x, before)));
        last = x;
    }
    alignas(16) float tail[4];
    _mm_store_ps(tail, last);
    float left = tail[2];
    float right = tail[3];
    for (; j < count; ++j) {
        const float x_left = frames[2 * j];
        const float x_right = frames[2 * j + 1];
        frames[2 * j] = 0.5f * (x_left + left);
        frames[2 * j + 1] = 0.5f * (x_right + right);
        left = x_left;
        right = x_right;
    }
    previous_left = left;
    previous_right = right;
}

// run_adaa and run_curve are in clip_curve.cpp, where the curve's algebra inlines.

} // namespace quorvane
