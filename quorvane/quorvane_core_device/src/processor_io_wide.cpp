// The processor's read and write loops on 256-bit AVX vectors, eight samples a step
// (processor_io_lanes.hpp on this file's lane type).
//
// This file alone is compiled for AVX, and only called when the processor and the system
// support it (wide_io_supported). Everything here but the entry points has internal linkage,
// so no function compiled for AVX can stand in for one of another file.

#include "processor_io.hpp"
#include "processor_io_lanes.hpp"

#include <immintrin.h>

namespace quorvane::detail {
namespace {

// Eight 32-bit lanes of an AVX vector, and four 64-bit lanes for the half of them.
struct Avx {
    using F = __m256;
    using H = __m256d;
    static constexpr std::size_t width = 8;
    static F load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) noexcept { _mm256_storeu_ps(p, v); }
    static F set(float x) noexcept { return _mm256_set1_ps(x); }
    static F add(F a, F b) noexcept { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) noexcept { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) noexcept { return _mm256_mul_ps(a, b); }
    // As minps and maxps: the second operand where either is NaN.
    static F min(F a, F b) noexcept { return _mm256_min_ps(a, b); }
    static F max(F a, F b) noexcept { return _mm256_max_ps(a, b); }
    static F xor_(F a, F b) noexcept { return _mm256_xor_ps(a, b); }
    static F or_(F a, F b) noexcept { return _mm256_or_ps(a, b); }
    static F and_(F a, F b) noexcept { return _mm256_and_ps(a, b); }
    static F and_not(F a, F b) noexcept { return _mm256_andnot_ps(a, b); }
    static F at_most(F a, F b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static H load_d(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static void store_d(double* p, H v) noexcept { _mm256_storeu_pd(p, v); }
    static H set_d(double x) noexcept { return _mm256_set1_pd(x); }
    static H mul_d(H a, H b) noexcept { return _mm256_mul_pd(a, b); }
    static H and_not_d(H a, H b) noexcept { return _mm256_andnot_pd(a, b); }
    static H equal_d(H a, H b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static H widen_low(F v) noexcept { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
    static H widen_high(F v) noexcept { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }
    static F narrow(H low, H high) noexcept {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)),
                                    _mm256_cvtpd_ps(high), 1);
    }
};

} // namespace

std::size_t read_channel_eight(const float* in, const float* gains, float* dry, float* wet,
                               std::size_t count) noexcept {
    return read_lanes<Avx>(in, gains, dry, wet, 0, count);
}
std::size_t read_channel_eight(const double* in, const float* gains, float* dry, float* wet,
                               std::size_t count) noexcept {
    return read_lanes<Avx>(in, gains, dry, wet, 0, count);
}
std::size_t write_channel_eight(const float* dry_out, float* mixed, const float* dry_in,
                                const OutputLevels& levels, float* out,
                                std::size_t count) noexcept {
    return write_lanes<Avx>(dry_out, mixed, dry_in, levels, out, 0, count);
}
std::size_t write_channel_eight(const float* dry_out, float* mixed, const float* dry_in,
                                const OutputLevels& levels, double* out,
                                std::size_t count) noexcept {
    return write_lanes<Avx>(dry_out, mixed, dry_in, levels, out, 0, count);
}

} // namespace quorvane::detail
