#pragma once
// Two adjacent 32-bit floats (an interleaved stereo frame) as the low half of an SSE vector.
//
// The plain way, _mm_load_sd on the floats' address cast to double*, reads float objects
// through a double lvalue: the aliasing rules then let the compiler move the read before the
// stores that wrote the floats, and GCC does once the code is inlined next to them (the
// previous input's frame, copied into a local array just before). memcpy reads any object's
// bytes and compiles to the same single load.
//
// Internal linkage on purpose: the AVX files include this too, and an inline function with
// external linkage compiled for AVX could stand in for the SSE files' copy.

#include <cstring>

#include <emmintrin.h>

namespace quorvane::detail {
namespace {

// (p[0], p[1], 0, 0).
[[gnu::always_inline]] inline __m128 load_two_floats(const float* p) noexcept {
    double pair;
    std::memcpy(&pair, p, sizeof pair);
    return _mm_castpd_ps(_mm_set_sd(pair));
}

} // namespace
} // namespace quorvane::detail
