#pragma once
// The all-pass cascade both kernel files run, on a vector type each file brings.
//
// `Lanes` gives the vector type and its operations (Vector, width, add, sub, mul, load and
// store from float[width], zero). Each kernel file defines its lane type in an anonymous
// namespace, so every instantiation has internal linkage: the AVX file's code can never be
// merged with the 128-bit file's.
//
// The sections run on a skewed schedule: in one iteration section j takes sample m - j,
// whose input section j - 1 made in the iteration before. The sections of one iteration are
// then independent of each other, and the only chain from one iteration to the next is a
// section's own recurrence (subtract, multiply, add) instead of all sections in a row, which
// the processor could not overlap across enough samples. Each section still does exactly
// what the scalar loop does, on the same values, so the samples are bit-identical.
//
// Section j's previous input is section j - 1's previous output (the path stores both; they
// are always equal), so the state is the previous input to the first section and, per
// section, its newest output and the one before.
//
// [audio-thread] no allocation, no lock.

#include <array>
#include <cstddef>
#include <type_traits>

#include "half_band_kernel.hpp"

namespace quorvane::detail {

template <class Lanes, std::size_t Sections>
struct SkewedCascade {
    using Vector = typename Lanes::Vector;
    static constexpr std::size_t width = Lanes::width;
    static constexpr std::size_t lag = Sections - 1;

    Vector coefficient[Sections];
    Vector newest[Sections];
    Vector before[Sections];
    Vector input;

    SkewedCascade() = default;

    // Loads lane l from paths[l].
    explicit SkewedCascade(const std::array<AllpassPath*, width>& paths) noexcept {
        alignas(32) float lane[width];
        for (std::size_t j = 0; j < Sections; ++j) {
            for (std::size_t l = 0; l < width; ++l) {
                lane[l] = HalfBandKernelAccess::coefficient(*paths[l], j);
            }
            coefficient[j] = Lanes::load(lane);
            for (std::size_t l = 0; l < width; ++l) {
                lane[l] = HalfBandKernelAccess::previous_output(*paths[l], j);
            }
            newest[j] = Lanes::load(lane);
            // Set by a section's first step before the next section reads it.
            before[j] = Lanes::zero();
        }
        for (std::size_t l = 0; l < width; ++l) {
            lane[l] = HalfBandKernelAccess::previous_input(*paths[l], 0);
        }
        input = Lanes::load(lane);
    }

    // Stores the first `lanes` lanes back (the others repeat work, as one channel on four).
    void store(const std::array<AllpassPath*, width>& paths, std::size_t lanes) const noexcept {
        alignas(32) float lane[width];
        Lanes::store(lane, input);
        for (std::size_t l = 0; l < lanes; ++l) {
            HalfBandKernelAccess::previous_input(*paths[l], 0) = lane[l];
        }
        for (std::size_t j = 0; j < Sections; ++j) {
            Lanes::store(lane, newest[j]);
            for (std::size_t l = 0; l < lanes; ++l) {
                HalfBandKernelAccess::previous_output(*paths[l], j) = lane[l];
                if (j + 1 < Sections) {
                    HalfBandKernelAccess::previous_input(*paths[l], j + 1) = lane[l];
                }
            }
        }
    }

    // y[m] = a (x[m] - y[m-1]) + x[m-1], in the scalar loop's operation order; `a` from
    // `coefficients` (the `coefficient` of the caller's copy, see run_skewed).
    [[gnu::always_inline]] inline void section(const Vector* coefficients, std::size_t j, Vector x,
                                               Vector x_before) noexcept {
        const Vector y =
            Lanes::add(Lanes::mul(coefficients[j], Lanes::sub(x, newest[j])), x_before);
        before[j] = newest[j];
        newest[j] = y;
    }

    // Iteration m of a run of `count` samples, x the first section's sample m. Unguarded
    // iterations have every section busy (lag <= m < count).
    template <bool Guarded>
    [[gnu::always_inline]] inline void iterate(const Vector* coefficients, std::size_t m,
                                               std::size_t count, Vector x) noexcept {
        // From the last section down, so that each reads its input before it is replaced.
#pragma GCC unroll 8
        for (std::size_t i = 0; i + 1 < Sections; ++i) {
            const std::size_t j = Sections - 1 - i;
            if (!Guarded || (m >= j && m - j < count)) {
                section(coefficients, j, newest[j - 1], before[j - 1]);
            }
        }
        if (!Guarded || m < count) {
            section(coefficients, 0, x, input);
            input = x;
        }
    }

    // One unguarded iteration over the newest outputs in `current` and the ones before in
    // `older`, each section's new output written over its `older` entry, whose value it has
    // just read for the last time; x is the first section's sample, x_before the one before.
    [[gnu::always_inline]] static inline void step_into(const Vector* coefficients,
                                                        const Vector (&current)[Sections],
                                                        Vector (&older)[Sections], Vector x,
                                                        Vector x_before) noexcept {
#pragma GCC unroll 8
        for (std::size_t i = 0; i + 1 < Sections; ++i) {
            const std::size_t j = Sections - 1 - i;
            older[j] = Lanes::add(
                Lanes::mul(coefficients[j], Lanes::sub(current[j - 1], current[j])), older[j - 1]);
        }
        older[0] = Lanes::add(Lanes::mul(coefficients[0], Lanes::sub(x, current[0])), x_before);
    }

    // Unguarded iterations m and m + 1 (x0, x1 their first samples), their outputs into y0
    // and y1, with no state copied: the first writes over `before`, the second back over
    // `newest`. The same operations on the same values as two calls of iterate.
    [[gnu::always_inline]] inline void iterate_twice(const Vector* coefficients, Vector x0,
                                                     Vector x1, Vector& y0, Vector& y1) noexcept {
        step_into(coefficients, newest, before, x0, input);
        y0 = before[Sections - 1];
        step_into(coefficients, before, newest, x1, x0);
        input = x1;
        y1 = newest[Sections - 1];
    }

    // The last section's newest output: sample m - lag after iteration m.
    [[nodiscard]] Vector output() const noexcept {
        return newest[Sections - 1];
    }
};

// Runs `N` cascades over `count` samples each: in(k, m) gives cascade k's input sample m and
// out(k, n, y) takes its output sample n, which leaves `lag` iterations after it went in;
// where out(k, n, y, y_next) is offered too, it takes samples n and n + 1 at once. The
// input of a downsampler may be its own output: sample n is written `lag` iterations after
// input sample n was read, and every later read lies beyond it.
template <class Cascade, std::size_t N, class In, class Out>
[[gnu::always_inline]] inline void run_skewed(Cascade (&state)[N], std::size_t count, In in,
                                              Out out) noexcept {
    constexpr std::size_t lag = Cascade::lag;
    using Vector = typename Cascade::Vector;
    if (count == 0) {
        return;
    }
    // Worked on as locals, which the compiler keeps in registers without storing them back
    // every iteration.
    Cascade cascades[N];
    for (std::size_t k = 0; k < N; ++k) {
        cascades[k] = state[k];
    }
    // The coefficients are read from `state` in memory as the multiplications' operands: held
    // in registers they would push the sections' state out to the stack. The empty asm hides
    // where `state` lies, so the reads cannot be hoisted out of the loop.
    const auto coefficients = [&](std::size_t k) {
        const Cascade* held = state;
        asm("" : "+r"(held));
        return static_cast<const Vector*>(held[k].coefficient);
    };
    const auto iteration = [&](std::size_t m, auto guarded) {
        constexpr bool is_guarded = decltype(guarded)::value;
#pragma GCC unroll 2
        for (std::size_t k = 0; k < N; ++k) {
            const Vector x = (is_guarded && m >= count) ? Vector{} : in(k, m);
            cascades[k].template iterate<is_guarded>(coefficients(k), m, count, x);
        }
        if (!is_guarded || m >= lag) {
#pragma GCC unroll 2
            for (std::size_t k = 0; k < N; ++k) {
                out(k, m - lag, cascades[k].output());
            }
        }
    };
    std::size_t m = 0;
    for (; m < lag; ++m) {
        iteration(m, std::true_type{});
    }
    for (; m + 1 < count; m += 2) {
        Vector y0[N];
        Vector y1[N];
#pragma GCC unroll 2
        for (std::size_t k = 0; k < N; ++k) {
            cascades[k].iterate_twice(coefficients(k), in(k, m), in(k, m + 1), y0[k], y1[k]);
        }
#pragma GCC unroll 2
        for (std::size_t k = 0; k < N; ++k) {
            if constexpr (requires { out(k, m, y0[k], y1[k]); }) {
                out(k, m - lag, y0[k], y1[k]);
            } else {
                out(k, m - lag, y0[k]);
                out(k, m + 1 - lag, y1[k]);
            }
        }
    }
    for (; m < count; ++m) {
        iteration(m, std::false_type{});
    }
    for (; m < count + lag; ++m) {
        iteration(m, std::true_type{});
    }
    for (std::size_t k = 0; k < N; ++k) {
        state[k] = cascades[k];
    }
}

// The kernel make(std::integral_constant<std::size_t, S>{}) gives for S = `sections` sections
// per path (1 to 6, every design there is), or nullptr.
template <class Kernel, class Make>
Kernel kernel_for_sections(std::size_t sections, Make make) noexcept {
    switch (sections) {
    case 1:
        return make(std::integral_constant<std::size_t, 1>{});
    case 2:
        return make(std::integral_constant<std::size_t, 2>{});
    case 3:
        return make(std::integral_constant<std::size_t, 3>{});
    case 4:
        return make(std::integral_constant<std::size_t, 4>{});
    case 5:
        return make(std::integral_constant<std::size_t, 5>{});
    case 6:
        return make(std::integral_constant<std::size_t, 6>{});
    default:
        return nullptr;
    }
}

} // namespace quorvane::detail
