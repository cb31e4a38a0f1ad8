// The processor's read and write loops on 256-bit AVX vectors, eight samples a step: the
// operations of the four-lane forms in processor_io.cpp, lane for lane, so all forms give the
// same bits.
//
// This file alone is compiled for AVX, and only called when the processor and the system
// support it (wide_io_supported). Everything here but the entry points has internal linkage,
// so no function compiled for AVX can stand in for one of another file.

#include "processor_io.hpp"

#include <cfloat>
#include <type_traits>

#include <immintrin.h>

namespace quorvane::detail {
namespace {

// NaN and ±inf fail the comparison and become 0.
[[gnu::always_inline]] inline __m256 finite_or_zero(__m256 x) noexcept {
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    return _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ), x);
}

[[gnu::always_inline]] inline __m256 join(__m128 low, __m128 high) noexcept {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

template <class Sample>
std::size_t read_eight(const Sample* in, const float* gains, float* dry, float* wet,
                       std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 g = _mm256_loadu_ps(gains + i);
        if constexpr (std::is_same_v<Sample, double>) {
            const __m256d raw_low = _mm256_loadu_pd(in + i);
            const __m256d raw_high = _mm256_loadu_pd(in + i + 4);
            const __m256 x =
                finite_or_zero(join(_mm256_cvtpd_ps(raw_low), _mm256_cvtpd_ps(raw_high)));
            _mm256_storeu_ps(dry + i, x);
            // (x == 0 ? 0.0 : raw) * gain in 64 bits, four lanes at a time.
            const __m256d zero = _mm256_setzero_pd();
            const __m256d x_low = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
            const __m256d x_high = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
            const __m256d low =
                _mm256_mul_pd(_mm256_andnot_pd(_mm256_cmp_pd(x_low, zero, _CMP_EQ_OQ), raw_low),
                              _mm256_cvtps_pd(_mm256_castps256_ps128(g)));
            const __m256d high =
                _mm256_mul_pd(_mm256_andnot_pd(_mm256_cmp_pd(x_high, zero, _CMP_EQ_OQ), raw_high),
                              _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1)));
            _mm256_storeu_ps(wet + i,
                             finite_or_zero(join(_mm256_cvtpd_ps(low), _mm256_cvtpd_ps(high))));
        } else {
            const __m256 x = finite_or_zero(_mm256_loadu_ps(in + i));
            _mm256_storeu_ps(dry + i, x);
            _mm256_storeu_ps(wet + i, finite_or_zero(_mm256_mul_ps(x, g)));
        }
    }
    return i;
}

template <class Sample>
std::size_t write_eight(const float* dry_out, float* mixed, const float* dry_in,
                        const OutputLevels& levels, Sample* out, std::size_t count) noexcept {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 mix = _mm256_loadu_ps(levels.dry_wet + i);
        __m256 y = _mm256_mul_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(mixed + i), mix),
                          _mm256_mul_ps(_mm256_loadu_ps(dry_out + i), _mm256_sub_ps(one, mix))),
            _mm256_loadu_ps(levels.output_gain + i));
        if (levels.ceiling != nullptr) {
            // As the four-lane form: the second operand is kept unless the first is beyond it.
            const __m256 c = _mm256_loadu_ps(levels.ceiling + i);
            y = _mm256_min_ps(c, _mm256_max_ps(_mm256_xor_ps(c, sign), y));
        }
        const __m256 bypass = _mm256_loadu_ps(levels.bypass + i);
        const __m256 result = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(dry_in + i), bypass),
                                            _mm256_mul_ps(y, _mm256_sub_ps(one, bypass)));
        _mm256_storeu_ps(mixed + i, result);
        if constexpr (std::is_same_v<Sample, double>) {
            _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm256_castps256_ps128(result)));
            _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(result, 1)));
        } else {
            _mm256_storeu_ps(out + i, result);
        }
    }
    return i;
}

} // namespace

std::size_t read_channel_eight(const float* in, const float* gains, float* dry, float* wet,
                               std::size_t count) noexcept {
    return read_eight(in, gains, dry, wet, count);
}
std::size_t read_channel_eight(const double* in, const float* gains, float* dry, float* wet,
                               std::size_t count) noexcept {
    return read_eight(in, gains, dry, wet, count);
}
std::size_t write_channel_eight(const float* dry_out, float* mixed, const float* dry_in,
                                const OutputLevels& levels, float* out,
                                std::size_t count) noexcept {
    return write_eight(dry_out, mixed, dry_in, levels, out, count);
}
std::size_t write_channel_eight(const float* dry_out, float* mixed, const float* dry_in,
                                const OutputLevels& levels, double* out,
                                std::size_t count) noexcept {
    return write_eight(dry_out, mixed, dry_in, levels, out, count);
}

} // namespace quorvane::detail
