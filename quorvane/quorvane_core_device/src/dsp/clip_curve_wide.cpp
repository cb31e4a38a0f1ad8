// The two-channel ADAA loop on 256-bit AVX2 vectors: two interleaved frames a vector (left,
// right, left, right), so every operation of the anti-derivative and of the quotient does the
// work of two 128-bit ones.
//
// This file alone is compiled for AVX2, and only called when the processor and the system
// support it (wide_curve_lanes_supported). Everything here has internal linkage, so no
// function compiled for AVX2 can stand in for one of another file. The assembler writes every
// aligned vector move as an unaligned one: Windows does not keep the stack 32-byte aligned for
// spilled 256-bit registers. AVX2 alone adds no fused multiply-add, so each lane has the bits
// of the 128-bit loop.

#include "adaa_lanes.hpp"

#include <immintrin.h>

namespace quorvane::detail {
namespace {

// Four 64-bit lanes: two interleaved frames. Four vectors make a pack, so that four of the
// knee's chains are in flight at once, as with the 128-bit packs. Their logarithm and
// exponential then spill a few vectors to the stack, which costs less than the latency of
// two chains alone (measured on a processor with full-width 256-bit units: the knee's curves
// about 12 % faster at 16 times oversampling than with packs of two).
struct AvxDoubles {
    using D = __m256d;
    using I = __m256i;
    static constexpr std::size_t width = 4;
    static constexpr std::size_t frames = 2;
    static constexpr std::size_t pack = 4;

    static D set(double x) noexcept { return _mm256_set1_pd(x); }
    static D add(D a, D b) noexcept { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) noexcept { return _mm256_div_pd(a, b); }
    // As minpd and maxpd: the second operand where either is NaN.
    static D min(D a, D b) noexcept { return _mm256_min_pd(a, b); }
    static D max(D a, D b) noexcept { return _mm256_max_pd(a, b); }
    static D and_(D a, D b) noexcept { return _mm256_and_pd(a, b); }
    static D and_not(D a, D b) noexcept { return _mm256_andnot_pd(a, b); }
    // The masks are whole lanes of ones or zeros, so their sign bits choose alike.
    static D select(D mask, D a, D b) noexcept { return _mm256_blendv_pd(b, a, mask); }
    static D abs(D a) noexcept {
        return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
    }
    // The predicates of cmpgtpd, cmpltpd, cmplepd and cmpeqpd: false on NaN.
    static D greater(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
    static D less(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
    static D at_most(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LE_OS); }
    static D equal(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static int mask(D a) noexcept { return _mm256_movemask_pd(a); }

    static I set_i(std::int64_t x) noexcept { return _mm256_set1_epi64x(x); }
    static I bits(D a) noexcept { return _mm256_castpd_si256(a); }
    static D from_bits(I a) noexcept { return _mm256_castsi256_pd(a); }
    static I add_i(I a, I b) noexcept { return _mm256_add_epi64(a, b); }
    static I sub_i(I a, I b) noexcept { return _mm256_sub_epi64(a, b); }
    static I and_i(I a, I b) noexcept { return _mm256_and_si256(a, b); }
    static I or_i(I a, I b) noexcept { return _mm256_or_si256(a, b); }
    static I exponent_field(I a) noexcept { return _mm256_srli_epi64(a, 52); }
    static I exponent_to_bits(I a) noexcept { return _mm256_slli_epi64(a, 52); }

    static D load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static void store(double* p, D a) noexcept { _mm256_storeu_pd(p, a); }
    static double magnitude(float x) noexcept { return __builtin_fabs(static_cast<double>(x)); }
    static D load_frames(const float* p) noexcept { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store_frames(float* p, D a) noexcept { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
    static D repeat_frame(double left, double right) noexcept {
        return _mm256_setr_pd(left, right, left, right);
    }
    // The two frames before `now`'s: the last of `before`, then the first of `now`.
    static D frames_before(D before, D now) noexcept {
        return _mm256_permute2f128_pd(before, now, 0x21);
    }
};

} // namespace

void run_adaa_lanes_wide(LaneCurve kind, const FastClipCurve& prepared, float* frames,
                         std::size_t count, float& previous_left, float& previous_right) noexcept {
    run_lane_curve<AvxDoubles>(kind, prepared, frames, count, previous_left, previous_right);
}

void run_adaa_record_curves_wide(LaneCurve kind, const ClipCurveSettings* records,
                                 std::size_t factor, float* frames, std::size_t count,
                                 float& previous_left, float& previous_right) noexcept {
    run_lane_record_curves<AvxDoubles>(kind, records, factor, frames, count, previous_left,
                                       previous_right);
}

} // namespace quorvane::detail
