#include "processor_io.hpp"

#include "half_band_kernel.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace quorvane {
namespace {

float finite_or_zero(float x) noexcept {
    return std::isfinite(x) ? x : 0.0f;
}

// NaN and ±inf fail the comparison and become 0.
__m128 finite_or_zero(__m128 x) noexcept {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    return _mm_and_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX)), x);
}

template <class Sample>
void read_plain(const Sample* in, const float* gains, float* dry, float* wet, std::size_t from,
                std::size_t count) noexcept {
    for (std::size_t i = from; i < count; ++i) {
        const Sample raw = in[i];
        const float x = finite_or_zero(static_cast<float>(raw));
        dry[i] = x;
        if constexpr (std::is_same_v<Sample, double>) {
            wet[i] = finite_or_zero(static_cast<float>((x == 0.0f ? 0.0 : raw) * double{gains[i]}));
        } else {
            wet[i] = finite_or_zero(x * gains[i]);
        }
    }
}

template <class Sample>
void write_plain(const float* dry_out, float* mixed, const float* dry_in, const OutputLevels& l,
                 Sample* out, std::size_t from, std::size_t count) noexcept {
    for (std::size_t i = from; i < count; ++i) {
        const float d = dry_out[i];
        const float w = mixed[i];
        // Both blends are written so that their end points are exact: dry/wet 1 is the wet
        // path and bypass 1 the input itself, bit for bit.
        const float mix = l.dry_wet[i];
        float y = (w * mix + d * (1.0f - mix)) * l.output_gain[i];
        if (l.ceiling != nullptr) {
            y = std::min(std::max(y, -l.ceiling[i]), l.ceiling[i]);
        }
        const float x = dry_in[i];
        const float bypass = l.bypass[i];
        const float result = x * bypass + y * (1.0f - bypass);
        mixed[i] = result;
        out[i] = static_cast<Sample>(result);
    }
}

} // namespace

bool wide_io_supported() noexcept {
    return detail::HalfBandKernelAccess::wide_lanes_supported(); // the same AVX check
}

template <class Sample>
void read_channel(const Sample* in, const float* gains, float* dry, float* wet, std::size_t count,
                  IoLanes lanes) noexcept {
    std::size_t i = 0;
    if (lanes == IoLanes::eight) {
        i = detail::read_channel_eight(in, gains, dry, wet, count);
    }
    if (lanes != IoLanes::plain) {
        for (; i + 4 <= count; i += 4) {
            const __m128 g = _mm_loadu_ps(gains + i);
            if constexpr (std::is_same_v<Sample, double>) {
                const __m128d raw_low = _mm_loadu_pd(in + i);
                const __m128d raw_high = _mm_loadu_pd(in + i + 2);
                const __m128 x =
                    finite_or_zero(_mm_movelh_ps(_mm_cvtpd_ps(raw_low), _mm_cvtpd_ps(raw_high)));
                _mm_storeu_ps(dry + i, x);
                // (x == 0 ? 0.0 : raw) * gain in 64 bits, two lanes at a time.
                const __m128d x_low = _mm_cvtps_pd(x);
                const __m128d x_high = _mm_cvtps_pd(_mm_movehl_ps(x, x));
                const __m128d zero = _mm_setzero_pd();
                const __m128d low =
                    _mm_mul_pd(_mm_andnot_pd(_mm_cmpeq_pd(x_low, zero), raw_low), _mm_cvtps_pd(g));
                const __m128d high = _mm_mul_pd(_mm_andnot_pd(_mm_cmpeq_pd(x_high, zero), raw_high),
                                                _mm_cvtps_pd(_mm_movehl_ps(g, g)));
                _mm_storeu_ps(wet + i,
                              finite_or_zero(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))));
            } else {
                const __m128 x = finite_or_zero(_mm_loadu_ps(in + i));
                _mm_storeu_ps(dry + i, x);
                _mm_storeu_ps(wet + i, finite_or_zero(_mm_mul_ps(x, g)));
            }
        }
    }
    read_plain(in, gains, dry, wet, i, count);
}

template <class Sample>
void write_channel(const float* dry_out, float* mixed, const float* dry_in,
                   const OutputLevels& levels, Sample* out, std::size_t count,
                   IoLanes lanes) noexcept {
    std::size_t i = 0;
    if (lanes == IoLanes::eight) {
        i = detail::write_channel_eight(dry_out, mixed, dry_in, levels, out, count);
    }
    if (lanes != IoLanes::plain) {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 sign = _mm_set1_ps(-0.0f);
        for (; i + 4 <= count; i += 4) {
            const __m128 mix = _mm_loadu_ps(levels.dry_wet + i);
            __m128 y =
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(mixed + i), mix),
                                      _mm_mul_ps(_mm_loadu_ps(dry_out + i), _mm_sub_ps(one, mix))),
                           _mm_loadu_ps(levels.output_gain + i));
            if (levels.ceiling != nullptr) {
                // std::max(y, -c) is max_ps(-c, y) and std::min(m, c) is min_ps(c, m), NaN
                // included: the second operand is kept unless the first is beyond it.
                const __m128 c = _mm_loadu_ps(levels.ceiling + i);
                y = _mm_min_ps(c, _mm_max_ps(_mm_xor_ps(c, sign), y));
            }
            const __m128 bypass = _mm_loadu_ps(levels.bypass + i);
            const __m128 result = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(dry_in + i), bypass),
                                             _mm_mul_ps(y, _mm_sub_ps(one, bypass)));
            _mm_storeu_ps(mixed + i, result);
            if constexpr (std::is_same_v<Sample, double>) {
                _mm_storeu_pd(out + i, _mm_cvtps_pd(result));
                _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(result, result)));
            } else {
                _mm_storeu_ps(out + i, result);
            }
        }
    }
    write_plain(dry_out, mixed, dry_in, levels, out, i, count);
}

template void read_channel<float>(const float*, const float*, float*, float*, std::size_t,
                                  IoLanes) noexcept;
template void read_channel<double>(const double*, const float*, float*, float*, std::size_t,
                                   IoLanes) noexcept;
template void write_channel<float>(const float*, float*, const float*, const OutputLevels&, float*,
                                   std::size_t, IoLanes) noexcept;
template void write_channel<double>(const float*, float*, const float*, const OutputLevels&,
                                    double*, std::size_t, IoLanes) noexcept;

} // namespace quorvane
