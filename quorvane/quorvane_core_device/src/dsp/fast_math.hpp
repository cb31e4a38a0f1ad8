#pragma once
// Exponential, logarithm and power in 64-bit floats from additions, multiplications and
// divisions alone, for the clip curve's fast path and the processor's decibel conversions.
//
// Why: MinGW's maths library is several times slower than glibc's, and at high oversampling
// factors the curve's calls dominate the processor; these also give the same bits in the
// native and the MinGW build, which the two maths libraries do not (their powf differs in
// the last bit for about one argument in a thousand).
//
// Accuracy (measured against glibc over dense grids, see fast_path_test.cpp; the series are
// cut where their remainder is below 1e-17):
//   own_exp(x)       relative error below 4e-16 for -700 < x < 700
//   own_exp10(y)     relative error below 2e-15 for |y| <= 3
//   own_log(x)       error below 4e-16 * max(1, |log x|)
//   own_pow(b, e)    relative error below 2e-15 * max(1, |e log b|) for b > 0
//   own_tanh(y)      absolute error below 4e-16
//   own_log_cosh(z)  error below 8e-16 * max(1, log cosh z) for |z| <= 20
// Only normal, finite arguments in those ranges are meant; NaN gives NaN, 0 and negative
// arguments of the logarithm give -inf and NaN. Rounding mode: the default (nearest).
//
// [any thread] pure, no allocation, no lock.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvane::fast_math {

inline constexpr double ln2_hi = 6.93147180369123816490e-01; // low 32 bits zero
inline constexpr double ln2_lo = 1.90821492927058770002e-10;
inline constexpr double log2e = 1.44269504088896338700e+00;
inline constexpr double ln10 = 2.30258509299404568402e+00;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to the nearest integer.
inline constexpr double round_magic = 6755399441055744.0;

// e^r - 1 for |r| <= ln 2 / 2: Taylor series to r^14 (remainder below 1e-18), evaluated by
// Estrin's scheme: the same terms as Horner's, with a dependency chain a third as long, which
// is what bounds the curve's cost.
[[gnu::always_inline]] inline double expm1_reduced(double r) noexcept {
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    // Coefficient k is 1 / (k + 1)!.
    const double p01 = 1.0 + r * 0.5;
    const double p23 = 1.0 / 6.0 + r * (1.0 / 24.0);
    const double p45 = 1.0 / 120.0 + r * (1.0 / 720.0);
    const double p67 = 1.0 / 5040.0 + r * (1.0 / 40320.0);
    const double p89 = 1.0 / 362880.0 + r * (1.0 / 3628800.0);
    const double p1011 = 1.0 / 39916800.0 + r * (1.0 / 479001600.0);
    const double p1213 = 1.0 / 6227020800.0 + r * (1.0 / 87178291200.0);
    const double q03 = p01 + r2 * p23;
    const double q47 = p45 + r2 * p67;
    const double q811 = p89 + r2 * p1011;
    const double s07 = q03 + r4 * q47;
    const double s813 = q811 + r4 * p1213;
    return r * (s07 + r8 * s813);
}

// 2^k for integer k in -1022..1023.
[[gnu::always_inline]] inline double power_of_two(std::int64_t k) noexcept {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

[[gnu::always_inline]] inline double own_exp(double x) noexcept {
    if (!(x > -708.0)) {
        return x != x ? x : 0.0; // NaN stays NaN; deep underflow is 0
    }
    if (x > 709.0) {
        return std::numeric_limits<double>::infinity();
    }
    const double k = (x * log2e + round_magic) - round_magic;
    const double r = (x - k * ln2_hi) - k * ln2_lo;
    return (1.0 + expm1_reduced(r)) * power_of_two(static_cast<std::int64_t>(k));
}

// 10^y: own_exp's error plus that of rounding y ln 10.
[[gnu::always_inline]] inline double own_exp10(double y) noexcept {
    return own_exp(y * ln10);
}

[[gnu::always_inline]] inline double own_log(double x) noexcept {
    if (!(x > 0.0) || x == std::numeric_limits<double>::infinity()) {
        if (x == 0.0) {
            return -std::numeric_limits<double>::infinity();
        }
        return x > 0.0 ? x : std::numeric_limits<double>::quiet_NaN();
    }
    std::int64_t exponent_bias = 0;
    if (x < std::numeric_limits<double>::min()) {
        x *= 18014398509481984.0; // 2^54: subnormals become normal
        exponent_bias = 54;
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    std::int64_t e = static_cast<std::int64_t>(bits >> 52) - 1023 - exponent_bias;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++e;
    }
    // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716: series to s^23.
    const double f = m - 1.0; // exact
    const double s = f / (m + 1.0);
    const double z = s * s;
    // sum over k = 0..10 of z^k / (2k + 3), by Estrin's scheme.
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    const double p01 = 1.0 / 3.0 + z * (1.0 / 5.0);
    const double p23 = 1.0 / 7.0 + z * (1.0 / 9.0);
    const double p45 = 1.0 / 11.0 + z * (1.0 / 13.0);
    const double p67 = 1.0 / 15.0 + z * (1.0 / 17.0);
    const double p89 = 1.0 / 19.0 + z * (1.0 / 21.0);
    const double q03 = p01 + z2 * p23;
    const double q47 = p45 + z2 * p67;
    const double q810 = p89 + z2 * (1.0 / 23.0);
    const double p = (q03 + z4 * q47) + z8 * q810;
    // 2 s = f - s f, which keeps the leading term exact-ish for m near 1.
    const double log_m = (f - s * f) + 2.0 * s * z * p;
    const auto ed = static_cast<double>(e);
    return ed * ln2_hi + (log_m + ed * ln2_lo);
}

// b^e for b >= 0; 0^e is 0 for e > 0 and 1 for e == 0, as std::pow.
[[gnu::always_inline]] inline double own_pow(double base, double exponent) noexcept {
    if (exponent == 0.0) {
        return 1.0;
    }
    if (base == 0.0) {
        return exponent > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (base == 1.0) {
        return 1.0;
    }
    return own_exp(exponent * own_log(base));
}

// tanh y, odd.
[[gnu::always_inline]] inline double own_tanh(double y) noexcept {
    const double a = std::fabs(y);
    double t = 1.0;
    if (a < 0.17328679513998632) { // e^-2a - 1 from the series alone
        const double em = expm1_reduced(-2.0 * a);
        t = -em / (2.0 + em);
    } else if (a < 20.0) {
        const double e = own_exp(-2.0 * a);
        t = (1.0 - e) / (1.0 + e);
    }
    return std::copysign(t, y);
}

// log cosh z, even.
[[gnu::always_inline]] inline double own_log_cosh(double z) noexcept {
    const double a = std::fabs(z);
    // log cosh a = a - ln 2 + log(1 + e^-2a); for small a from cosh a - 1 directly.
    if (a < 0.34657359027997264) {
        const double em = expm1_reduced(a); // e^a - 1
        // cosh a - 1 = (e^a - 1)^2 / (2 e^a)
        const double w = em * em / (2.0 * (1.0 + em));
        // log(1 + w) for w < 0.061: 2 atanh(w / (2 + w)).
        const double s = w / (2.0 + w);
        const double q = s * s;
        double p = 1.0 / 15.0;
        p = p * q + 1.0 / 13.0;
        p = p * q + 1.0 / 11.0;
        p = p * q + 1.0 / 9.0;
        p = p * q + 1.0 / 7.0;
        p = p * q + 1.0 / 5.0;
        p = p * q + 1.0 / 3.0;
        return 2.0 * s + 2.0 * s * q * p;
    }
    return (a - ln2_hi) + (own_log(1.0 + own_exp(-2.0 * a)) - ln2_lo);
}

} // namespace quorvane::fast_math
