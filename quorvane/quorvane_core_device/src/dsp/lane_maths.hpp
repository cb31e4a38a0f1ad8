#pragma once
// The maths of the vector lanes: packs of several vectors worked on together, and the scalar
// own_log, expm1_reduced and own_exp of fast_math.hpp on each lane, operation for operation.
//
// `Lanes` gives the vector types and their operations (see adaa_lanes.hpp). Everything here is
// inlined into the file that brings its lane type, so nothing is emitted out of line.
//
// [audio-thread] no allocation, no lock.

#include <cstddef>
#include <cstdint>

#include "fast_math.hpp"

namespace quorvane::detail {

// Several independent vectors at once. Each F of the knee is one long dependency chain; with
// the operations of several vectors interleaved, as many chains are in flight together.
template <class Lanes>
struct Pack {
    static constexpr std::size_t size = Lanes::pack;
    typename Lanes::D v[size];
};
template <class Lanes>
struct PackI {
    static constexpr std::size_t size = Lanes::pack;
    typename Lanes::I v[size];
};

// The pack (of doubles, or of 64-bit integers) of f(i) for each vector i.
template <class Result, class F>
[[gnu::always_inline]] inline Result map(F f) noexcept {
    Result r;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < Result::size; ++i) {
        r.v[i] = f(i);
    }
    return r;
}

template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> splat(double x) noexcept {
    return map<Pack<Lanes>>([&](std::size_t) { return Lanes::set(x); });
}
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> operator+(const Pack<Lanes>& a,
                                                    const Pack<Lanes>& b) noexcept {
    return map<Pack<Lanes>>([&](std::size_t i) { return Lanes::add(a.v[i], b.v[i]); });
}
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> operator-(const Pack<Lanes>& a,
                                                    const Pack<Lanes>& b) noexcept {
    return map<Pack<Lanes>>([&](std::size_t i) { return Lanes::sub(a.v[i], b.v[i]); });
}
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> operator*(const Pack<Lanes>& a,
                                                    const Pack<Lanes>& b) noexcept {
    return map<Pack<Lanes>>([&](std::size_t i) { return Lanes::mul(a.v[i], b.v[i]); });
}
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> operator/(const Pack<Lanes>& a,
                                                    const Pack<Lanes>& b) noexcept {
    return map<Pack<Lanes>>([&](std::size_t i) { return Lanes::div(a.v[i], b.v[i]); });
}
// Where mask, a, else b.
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> select(const Pack<Lanes>& mask, const Pack<Lanes>& a,
                                                 const Pack<Lanes>& b) noexcept {
    return map<Pack<Lanes>>(
        [&](std::size_t i) { return Lanes::select(mask.v[i], a.v[i], b.v[i]); });
}

// The scalar own_log of fast_math.hpp, operation for operation, so each lane rounds as the
// scalar function does; for the knee's 0 < x <= 1 (normal).
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> log_pack(const Pack<Lanes>& x) noexcept {
    using P = Pack<Lanes>;
    using PI = PackI<Lanes>;
    const PI bits = map<PI>([&](std::size_t i) { return Lanes::bits(x.v[i]); });
    const PI exponent = map<PI>([&](std::size_t i) {
        return Lanes::sub_i(Lanes::exponent_field(bits.v[i]), Lanes::set_i(1023));
    });
    const P mantissa = map<P>([&](std::size_t i) {
        return Lanes::from_bits(
            Lanes::or_i(Lanes::and_i(bits.v[i], Lanes::set_i(0x000fffffffffffffLL)),
                        Lanes::set_i(0x3ff0000000000000LL)));
    });
    const P big = map<P>([&](std::size_t i) {
        return Lanes::greater(mantissa.v[i], Lanes::set(1.4142135623730951));
    });
    const P m = select(big, mantissa * splat<Lanes>(0.5), mantissa);
    // e + 1 where big: the mask is -1 in 64 bits.
    const PI e =
        map<PI>([&](std::size_t i) { return Lanes::sub_i(exponent.v[i], Lanes::bits(big.v[i])); });
    const P f = m - splat<Lanes>(1.0);
    const P sv = f / (m + splat<Lanes>(1.0));
    const P z = sv * sv;
    const P z2 = z * z;
    const P z4 = z2 * z2;
    const P z8 = z4 * z4;
    const P p01 = splat<Lanes>(1.0 / 3.0) + z * splat<Lanes>(1.0 / 5.0);
    const P p23 = splat<Lanes>(1.0 / 7.0) + z * splat<Lanes>(1.0 / 9.0);
    const P p45 = splat<Lanes>(1.0 / 11.0) + z * splat<Lanes>(1.0 / 13.0);
    const P p67 = splat<Lanes>(1.0 / 15.0) + z * splat<Lanes>(1.0 / 17.0);
    const P p89 = splat<Lanes>(1.0 / 19.0) + z * splat<Lanes>(1.0 / 21.0);
    const P q03 = p01 + z2 * p23;
    const P q47 = p45 + z2 * p67;
    const P q810 = p89 + z2 * splat<Lanes>(1.0 / 23.0);
    const P p = (q03 + z4 * q47) + z8 * q810;
    const P log_m = (f - sv * f) + ((splat<Lanes>(2.0) * sv) * z) * p;
    // Small integers to doubles: e + 1.5 * 2^52 read as a double, minus 1.5 * 2^52.
    const P ed = map<P>([&](std::size_t i) {
        return Lanes::sub(
            Lanes::from_bits(Lanes::add_i(e.v[i], Lanes::set_i(0x4338000000000000LL))),
            Lanes::set(fast_math::round_magic));
    });
    return ed * splat<Lanes>(fast_math::ln2_hi) + (log_m + ed * splat<Lanes>(fast_math::ln2_lo));
}

// e^r - 1 for |r| <= ln 2 / 2: fast_math's expm1_reduced, operation for operation.
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> expm1_pack(const Pack<Lanes>& r) noexcept {
    using P = Pack<Lanes>;
    const P r2 = r * r;
    const P r4 = r2 * r2;
    const P r8 = r4 * r4;
    const P p01 = splat<Lanes>(1.0) + r * splat<Lanes>(0.5);
    const P p23 = splat<Lanes>(1.0 / 6.0) + r * splat<Lanes>(1.0 / 24.0);
    const P p45 = splat<Lanes>(1.0 / 120.0) + r * splat<Lanes>(1.0 / 720.0);
    const P p67 = splat<Lanes>(1.0 / 5040.0) + r * splat<Lanes>(1.0 / 40320.0);
    const P p89 = splat<Lanes>(1.0 / 362880.0) + r * splat<Lanes>(1.0 / 3628800.0);
    const P p1011 = splat<Lanes>(1.0 / 39916800.0) + r * splat<Lanes>(1.0 / 479001600.0);
    const P p1213 = splat<Lanes>(1.0 / 6227020800.0) + r * splat<Lanes>(1.0 / 87178291200.0);
    const P s07 = (p01 + r2 * p23) + r4 * (p45 + r2 * p67);
    const P s813 = (p89 + r2 * p1011) + r4 * p1213;
    return r * (s07 + r8 * s813);
}

// The scalar own_exp, likewise, for x <= 0 (below -708 it is 0, as scalar).
template <class Lanes>
[[gnu::always_inline]] inline Pack<Lanes> exp_pack(const Pack<Lanes>& x) noexcept {
    using P = Pack<Lanes>;
    const P magic = splat<Lanes>(fast_math::round_magic);
    const P shifted = x * splat<Lanes>(fast_math::log2e) + magic;
    const P k = shifted - magic;
    const P r = (x - k * splat<Lanes>(fast_math::ln2_hi)) - k * splat<Lanes>(fast_math::ln2_lo);
    const P em = expm1_pack(r);
    // 2^k: k sits in the low bits of `shifted`.
    const P scale = map<P>([&](std::size_t i) {
        const auto ki = Lanes::sub_i(Lanes::bits(shifted.v[i]), Lanes::bits(magic.v[i]));
        return Lanes::from_bits(Lanes::exponent_to_bits(Lanes::add_i(ki, Lanes::set_i(1023))));
    });
    const P y = (splat<Lanes>(1.0) + em) * scale;
    return map<P>([&](std::size_t i) {
        return Lanes::and_(Lanes::greater(x.v[i], Lanes::set(-708.0)), y.v[i]);
    });
}

} // namespace quorvane::detail
