/*
 * Runs the read and write loops over a channel with the widest lanes asked for, then hands the
 * remaining samples to narrower ones. Each stage returns the index where it stopped and the next
 * starts there, ending with the plain loops, which take any count. All stages do the same
 * arithmetic, so where one hands over does not change the output. The SSE lane type here plugs
 * into the shared lane templates.
 */
#include "processor_io.hpp"

#include "half_band_kernel.hpp"
#include "processor_io_lanes.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace quorvane {
namespace {

float finite_or_zero(float x) noexcept {
    return std::isfinite(x) ? x : 0.0f;
}

// Four 32-bit lanes of an SSE vector, and two 64-bit lanes for the half of them.
struct Sse {
    using F = __m128;
    using H = __m128d;
    // The lane templates step by this many floats and use half as many doubles per H. Loads and
    // stores are unaligned, so buffers need no special alignment.
    static constexpr std::size_t width = 4;
    static F load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void store(float* p, F v) noexcept { _mm_storeu_ps(p, v); }
    static F set(float x) noexcept { return _mm_set1_ps(x); }
    static F add(F a, F b) noexcept { return _mm_add_ps(a, b); }
    static F sub(F a, F b) noexcept { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) noexcept { return _mm_mul_ps(a, b); }
    // minps and maxps return the second operand when either is NaN, so the argument order matters
    // to the ceiling code in write_lanes.
    static F min(F a, F b) noexcept { return _mm_min_ps(a, b); }
    static F max(F a, F b) noexcept { return _mm_max_ps(a, b); }
    static F xor_(F a, F b) noexcept { return _mm_xor_ps(a, b); }
    static F or_(F a, F b) noexcept { return _mm_or_ps(a, b); }
    static F and_(F a, F b) noexcept { return _mm_and_ps(a, b); }
    // Computes ~a & b: the first operand is the mask of bits to clear.
    static F and_not(F a, F b) noexcept { return _mm_andnot_ps(a, b); }
    // False for NaN in either operand, which is how the finite check rejects it.
    static F at_most(F a, F b) noexcept { return _mm_cmple_ps(a, b); }
    static H load_d(const double* p) noexcept { return _mm_loadu_pd(p); }
    static void store_d(double* p, H v) noexcept { _mm_storeu_pd(p, v); }
    static H set_d(double x) noexcept { return _mm_set1_pd(x); }
    static H mul_d(H a, H b) noexcept { return _mm_mul_pd(a, b); }
    static H and_not_d(H a, H b) noexcept { return _mm_andnot_pd(a, b); }
    static H equal_d(H a, H b) noexcept { return _mm_cmpeq_pd(a, b); }
    static H widen_low(F v) noexcept { return _mm_cvtps_pd(v); }
    static H widen_high(F v) noexcept { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
    // Each conversion leaves its two floats in the lower half of a register; movelh puts those of
    // `high` above those of `low`.
    static F narrow(H low, H high) noexcept {
        return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    }
};

template <class Sample>
void read_plain(const Sample* in, const float* gains, float* dry, float* wet, std::size_t from,
                std::size_t count) noexcept {
    for (std::size_t i = from; i < count; ++i) {
        const Sample raw = in[i];
        const float x = finite_or_zero(static_cast<float>(raw));
        dry[i] = x;
        if constexpr (std::is_same_v<Sample, double>) {
            // Testing x, not raw, keeps both paths silent together: 1e39 does not fit a float, so
            // dry is 0, yet 1e39 times a gain of 0.01 would fit and sound on the wet path.
            // Multiplying in 64 bits delays rounding until after the gain. The outer check catches
            // products that overflow, such as 2e38 times 2.
            wet[i] = finite_or_zero(static_cast<float>((x == 0.0f ? 0.0 : raw) * double{gains[i]}));
        } else {
            wet[i] = finite_or_zero(x * gains[i]);
        }
    }
}

// `mixed` is both input and output, so each wet sample is read before its result replaces it.
// Traced with wet 0.8, dry 0.4, mix 0.25 and gain 2: (0.2 + 0.3) * 2 = 1.0; a ceiling of 0.9 gives
// 0.9; input 0.1 at bypass 0.5 then gives 0.05 + 0.45 = 0.5.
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
            // With y as the first argument of std::max, a NaN passes through to the finite check
            // below, while an infinite y is held at a finite ceiling.
            y = std::min(std::max(y, -l.ceiling[i]), l.ceiling[i]);
        }
        const float x = dry_in[i];
        const float bypass = l.bypass[i];
        float result = x * bypass + y * (1.0f - bypass);
        // Needed even in full bypass: an infinite y times 0 is NaN, and the replacement then gives
        // x itself.
        if (!std::isfinite(result)) {
            result = detail::left_out_of_the_blend(x, bypass);
        }
        mixed[i] = result;
        out[i] = static_cast<Sample>(result);
    }
}

} // namespace

bool wide_io_supported() noexcept {
    return detail::HalfBandKernelAccess::wide_lanes_supported(); // the same AVX check
}

// With `eight` and 15 samples, AVX does 0 to 7, SSE 8 to 11 and the plain loop 12 to 14. With
// `plain`, i stays 0 and the last loop does everything.
template <class Sample>
void read_channel(const Sample* in, const float* gains, float* dry, float* wet, std::size_t count,
                  IoLanes lanes) noexcept {
    std::size_t i = 0;
    if (lanes == IoLanes::eight) {
        i = detail::read_channel_eight(in, gains, dry, wet, count);
    }
    if (lanes != IoLanes::plain) {
        i = detail::read_lanes<Sse>(in, gains, dry, wet, i, count);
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
    // Also entered for `eight`, to take a remaining group of four; with fewer than four left it
    // returns i unchanged.
    if (lanes != IoLanes::plain) {
        i = detail::write_lanes<Sse>(dry_out, mixed, dry_in, levels, out, i, count);
    }
    write_plain(dry_out, mixed, dry_in, levels, out, i, count);
}

// The template bodies are visible only in this source file, so these instantiations are what other
// files link to. A further sample type needs its own lines here.
template void read_channel<float>(const float*, const float*, float*, float*, std::size_t,
                                  IoLanes) noexcept;
template void read_channel<double>(const double*, const float*, float*, float*, std::size_t,
                                   IoLanes) noexcept;
template void write_channel<float>(const float*, float*, const float*, const OutputLevels&, float*,
                                   std::size_t, IoLanes) noexcept;
template void write_channel<double>(const float*, float*, const float*, const OutputLevels&,
                                    double*, std::size_t, IoLanes) noexcept;

} // namespace quorvane
