#pragma once
// The read and write loops of processor_io.hpp on vector lanes, for the lane type each file
// brings: the four-lane SSE one (processor_io.cpp) and the eight-lane AVX one
// (processor_io_wide.cpp).
//
// `Lanes` gives a float vector F of `width` lanes and a double vector H of half as many, with
// load, store, set, add, sub, mul, min, max, xor_, or_, and_, and_not and at_most on F; load_d,
// store_d, set_d, mul_d, and_not_d and equal_d on H; widen_low and widen_high (the halves of
// an F as H) and narrow (two H as one F). Each file defines its lane type in an anonymous
// namespace, so every instantiation has internal linkage: the AVX file's code can never be
// merged with the SSE file's.
//
// Each lane does what the plain loops do, operation for operation, so all forms give the same
// bits. [audio-thread] no allocation, no lock.

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "processor_io.hpp"

namespace quorvane::detail {

// NaN and ±inf fail the comparison and become 0.
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::F finite_or_zero_lanes(typename Lanes::F x) noexcept {
    const typename Lanes::F magnitude = Lanes::and_not(Lanes::set(-0.0f), x);
    return Lanes::and_(Lanes::at_most(magnitude, Lanes::set(FLT_MAX)), x);
}

// What a sample whose mix is not finite becomes (the paths' filters or the output gain
// overflowed near the float maximum): it is left out of the blend, so that only the bypass
// amount of the input remains: 0 without bypass, the input itself in bypass.
[[gnu::always_inline]] static inline float left_out_of_the_blend(float x, float bypass) noexcept {
    return x * bypass;
}

// The results of write_lanes from `from` to `to` that are not finite, made as the plain loop
// makes them. Runs only for a sub-block where the vector loop saw one.
template <class Lanes, class Sample>
[[gnu::noinline]] void repair_unblended(float* mixed, const float* dry_in, const float* bypass,
                                        Sample* out, std::size_t from, std::size_t to) noexcept {
    for (std::size_t i = from; i < to; ++i) {
        const float magnitude = mixed[i] < 0.0f ? -mixed[i] : mixed[i];
        if (!(magnitude <= FLT_MAX)) {
            mixed[i] = left_out_of_the_blend(dry_in[i], bypass[i]);
            out[i] = static_cast<Sample>(mixed[i]);
        }
    }
}

// read_channel over the whole steps of `width` samples from `from` on; answers where it
// stopped.
template <class Lanes, class Sample>
std::size_t read_lanes(const Sample* in, const float* gains, float* dry, float* wet,
                       std::size_t from, std::size_t count) noexcept {
    constexpr std::size_t width = Lanes::width;
    std::size_t i = from;
    for (; i + width <= count; i += width) {
        const auto g = Lanes::load(gains + i);
        if constexpr (std::is_same_v<Sample, double>) {
            const auto raw_low = Lanes::load_d(in + i);
            const auto raw_high = Lanes::load_d(in + i + width / 2);
            const auto x = finite_or_zero_lanes<Lanes>(Lanes::narrow(raw_low, raw_high));
            Lanes::store(dry + i, x);
            // (x == 0 ? 0.0 : raw) * gain in 64 bits, half the lanes at a time.
            const auto zero = Lanes::set_d(0.0);
            const auto low =
                Lanes::mul_d(Lanes::and_not_d(Lanes::equal_d(Lanes::widen_low(x), zero), raw_low),
                             Lanes::widen_low(g));
            const auto high =
                Lanes::mul_d(Lanes::and_not_d(Lanes::equal_d(Lanes::widen_high(x), zero), raw_high),
                             Lanes::widen_high(g));
            Lanes::store(wet + i, finite_or_zero_lanes<Lanes>(Lanes::narrow(low, high)));
        } else {
            const auto x = finite_or_zero_lanes<Lanes>(Lanes::load(in + i));
            Lanes::store(dry + i, x);
            Lanes::store(wet + i, finite_or_zero_lanes<Lanes>(Lanes::mul(x, g)));
        }
    }
    return i;
}

// write_channel likewise.
template <class Lanes, class Sample>
std::size_t write_lanes(const float* dry_out, float* mixed, const float* dry_in,
                        const OutputLevels& levels, Sample* out, std::size_t from,
                        std::size_t count) noexcept {
    constexpr std::size_t width = Lanes::width;
    const auto one = Lanes::set(1.0f);
    const auto sign = Lanes::set(-0.0f);
    // result − result is +0 for a finite result and NaN otherwise; the bits of all of them
    // together say whether any result needs repair, at one subtraction and one OR a vector.
    auto unfinished = Lanes::set(0.0f);
    std::size_t i = from;
    for (; i + width <= count; i += width) {
        const auto mix = Lanes::load(levels.dry_wet + i);
        auto y = Lanes::mul(Lanes::add(Lanes::mul(Lanes::load(mixed + i), mix),
                                       Lanes::mul(Lanes::load(dry_out + i), Lanes::sub(one, mix))),
                            Lanes::load(levels.output_gain + i));
        if (levels.ceiling != nullptr) {
            // std::max(y, -c) is max(-c, y) and std::min(m, c) is min(c, m), NaN included: the
            // second operand is kept unless the first is beyond it.
            const auto c = Lanes::load(levels.ceiling + i);
            y = Lanes::min(c, Lanes::max(Lanes::xor_(c, sign), y));
        }
        const auto bypass = Lanes::load(levels.bypass + i);
        const auto result = Lanes::add(Lanes::mul(Lanes::load(dry_in + i), bypass),
                                       Lanes::mul(y, Lanes::sub(one, bypass)));
        unfinished = Lanes::or_(unfinished, Lanes::sub(result, result));
        Lanes::store(mixed + i, result);
        if constexpr (std::is_same_v<Sample, double>) {
            Lanes::store_d(out + i, Lanes::widen_low(result));
            Lanes::store_d(out + i + width / 2, Lanes::widen_high(result));
        } else {
            Lanes::store(out + i, result);
        }
    }
    float flags[width];
    Lanes::store(flags, unfinished);
    std::uint32_t any = 0;
    for (const float flag : flags) {
        any |= std::bit_cast<std::uint32_t>(flag);
    }
    if (any != 0) {
        repair_unblended<Lanes>(mixed, dry_in, levels.bypass, out, from, i);
    }
    return i;
}

} // namespace quorvane::detail
