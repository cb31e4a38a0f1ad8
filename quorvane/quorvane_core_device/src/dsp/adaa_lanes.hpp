#pragma once
// The ADAA loop over both channels at once, on a vector type of 64-bit lanes each file brings.
//
// `Lanes` gives the vector types and their operations (see SseDoubles in clip_curve_lanes.cpp): D,
// a vector of `width` doubles holding `frames` whole interleaved frames, its integer twin I,
// and `pack`, how many vectors the costly parts take at once. Each file defines its lane type
// in an anonymous namespace, so every instantiation has internal linkage: the AVX2 file's code
// can never be merged with the 128-bit file's.
//
// Every lane does the scalar expression's operations in its order (own_log, own_exp and the
// curve's algebra of clip_curve.cpp), with no fused multiply-add, so each sample gets the
// bits of the one-channel loop whatever the vector width.
//
// [audio-thread] no allocation, no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <numbers>
#include <type_traits>

#include "fast_math.hpp"
#include "lane_maths.hpp"
#include "quorvane_core_device/clip_curve.hpp"

namespace quorvane::detail {

// Frames whose anti-derivatives wait on the stack between the passes below.
inline constexpr std::size_t adaa_pass_frames = 256;

// A lane curve's parameter: one number for every vector (double), or one for each vector of
// a pack (PerVector), for a run whose records each have a curve of their own.
template <class Lanes>
struct PerVector {
    double v[Lanes::pack];
};

template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::D lane_param(double p, std::size_t) noexcept {
    return Lanes::set(p);
}
template <class Lanes>
[[gnu::always_inline]] inline typename Lanes::D lane_param(const PerVector<Lanes>& p,
                                                           std::size_t i) noexcept {
    return Lanes::set(p.v[i]);
}
template <class Lanes, class Param>
[[gnu::always_inline]] inline Pack<Lanes> param_pack(const Param& p) noexcept {
    return map<Pack<Lanes>>([&](std::size_t i) { return lane_param<Lanes>(p, i); });
}

// Each lane curve below is built from a prepared curve with double parameters; with
// PerVector parameters it is default-built and given each vector's curve by set_vector.
// cheap, in_knee and in_second take the number of their vector in the pack.

// The anti-derivative of the curves with a bend between v and 1 ("Soft Knee" with a knee,
// "Linear Slope" with a slope; antiderivative_of_magnitude) outside the bend: u t^2 / 2 up to
// v, above 1 `top` + (t - 1), where `top` is F(1) of the curve; NaN comes out NaN.
template <class Lanes, class Param = double>
struct BendLanes {
    using D = typename Lanes::D;
    Param u{}, v{}, k{};
    Param top{};

    BendLanes() = default;
    explicit BendLanes(const ClipCurveSettings& s) noexcept
        : u(s.saturation_gain)
        , v(s.threshold_level)
        , k(u * v * v / 2.0) {}

    void set_vector(std::size_t i, const BendLanes<Lanes>& one) noexcept {
        u.v[i] = one.u;
        v.v[i] = one.v;
        k.v[i] = one.k;
        top.v[i] = one.top;
    }

    [[nodiscard]] D cheap(D t, std::size_t i) const noexcept {
        const D below =
            Lanes::div(Lanes::mul(Lanes::mul(lane_param<Lanes>(u, i), t), t), Lanes::set(2.0));
        const D above = Lanes::add(lane_param<Lanes>(top, i), Lanes::sub(t, Lanes::set(1.0)));
        return Lanes::select(Lanes::at_most(t, lane_param<Lanes>(v, i)), below, above);
    }
    // The lanes with v < t <= 1.
    [[nodiscard]] D in_knee(D t, std::size_t i) const noexcept {
        return Lanes::and_not(Lanes::at_most(t, lane_param<Lanes>(v, i)),
                              Lanes::at_most(t, Lanes::set(1.0)));
    }
    static constexpr bool has_knee = true;
    static constexpr bool has_second = false;
};

// "Soft Knee" in the knee, in the scalar expression's operation order.
template <class Lanes, class Param = double>
struct KneeLanes : BendLanes<Lanes, Param> {
    using P = Pack<Lanes>;
    using Bend = BendLanes<Lanes, Param>;
    using Bend::k;
    using Bend::v;
    Param h{}, l{}, one_minus_v{};

    KneeLanes() = default;
    explicit KneeLanes(const FastClipCurve& c) noexcept
        : Bend(c.settings)
        , h(static_cast<double>(c.settings.knee_exponent) + 1.0)
        , l((1.0 - c.settings.knee_level) * (1.0 - v) / h)
        , one_minus_v(1.0 - v) {
        this->top = k + (1.0 - v) - l;
    }

    void set_vector(std::size_t i, const KneeLanes<Lanes>& one) noexcept {
        Bend::set_vector(i, one);
        h.v[i] = one.h;
        l.v[i] = one.l;
        one_minus_v.v[i] = one.one_minus_v;
    }

    [[nodiscard]] P knee(const P& t) const noexcept {
        const P one = splat<Lanes>(1.0);
        const P zero = splat<Lanes>(0.0);
        const P rest = map<P>([&](std::size_t i) {
                           return Lanes::max(Lanes::sub(one.v[i], t.v[i]), zero.v[i]);
                       }) /
                       param_pack<Lanes>(one_minus_v);
        // A base of 0 (t = 1) gives 0, as own_pow.
        const P base = map<P>([&](std::size_t i) { return Lanes::min(rest.v[i], one.v[i]); });
        const P zero_base =
            map<P>([&](std::size_t i) { return Lanes::equal(base.v[i], zero.v[i]); });
        const P power =
            select(zero_base, zero,
                   exp_pack(param_pack<Lanes>(h) * log_pack(select(zero_base, one, base))));
        return (param_pack<Lanes>(k) + (t - param_pack<Lanes>(v))) -
               (one - power) * param_pack<Lanes>(l);
    }
};

// "Linear Slope" on the slope: the power t^(A + 1), own_pow's exp(e log t) for v < t <= 1.
template <class Lanes, class Param = double>
struct SlopeLanes : BendLanes<Lanes, Param> {
    using P = Pack<Lanes>;
    using Bend = BendLanes<Lanes, Param>;
    using Bend::k;
    Param e{}, b_over_e{}, v_e{};

    SlopeLanes() = default;
    explicit SlopeLanes(const FastClipCurve& c) noexcept
        : Bend(c.settings)
        , e(static_cast<double>(c.settings.slope_exponent) + 1.0)
        , b_over_e(static_cast<double>(c.settings.slope_scale) / e)
        , v_e(c.threshold_power) {
        this->top = k + b_over_e * (1.0 - v_e);
    }

    void set_vector(std::size_t i, const SlopeLanes<Lanes>& one) noexcept {
        Bend::set_vector(i, one);
        e.v[i] = one.e;
        b_over_e.v[i] = one.b_over_e;
        v_e.v[i] = one.v_e;
    }

    // t^e is 1 at t = 1 either way (own_pow answers 1 there, exp(e log 1) is exactly 1).
    [[nodiscard]] P knee(const P& t) const noexcept {
        const P power = exp_pack(param_pack<Lanes>(e) * log_pack(t));
        return param_pack<Lanes>(k) +
               param_pack<Lanes>(b_over_e) * (power - param_pack<Lanes>(v_e));
    }
};

// "Soft Knee" without a knee and "Linear Slope" without a slope: after u t^2 / 2 up to v, a
// line of slope 1, k + (t - v) up to 1 and `top` + (t - 1) beyond. Nothing costly.
template <class Lanes, class Param = double>
struct StraightLanes : BendLanes<Lanes, Param> {
    using D = typename Lanes::D;
    using Bend = BendLanes<Lanes, Param>;
    using Bend::k;
    using Bend::v;

    StraightLanes() = default;
    explicit StraightLanes(const FastClipCurve& c) noexcept
        : Bend(c.settings) {
        this->top = k + (1.0 - v);
    }

    // The bend's lanes (v < t <= 1) take the line; the others are the bend curves'.
    [[nodiscard]] D cheap(D t, std::size_t i) const noexcept {
        const D middle =
            Lanes::add(lane_param<Lanes>(k, i), Lanes::sub(t, lane_param<Lanes>(v, i)));
        return Lanes::select(this->in_knee(t, i), middle, Bend::cheap(t, i));
    }
    static constexpr bool has_knee = false;
    static constexpr bool has_second = false;
};

// "Hard Clip": t^2 / 2 up to 1, t - 1/2 beyond ("Curve" with a gain of 1 too).
template <class Lanes, class Param = double>
struct HardClipLanes {
    using D = typename Lanes::D;

    HardClipLanes() = default;
    explicit HardClipLanes(const FastClipCurve&) noexcept {}
    void set_vector(std::size_t, const HardClipLanes<Lanes>&) noexcept {}

    [[nodiscard]] D cheap(D t, std::size_t) const noexcept {
        return Lanes::select(Lanes::at_most(t, Lanes::set(1.0)),
                             Lanes::div(Lanes::mul(t, t), Lanes::set(2.0)),
                             Lanes::sub(t, Lanes::set(0.5)));
    }
    static constexpr bool has_knee = false;
    static constexpr bool has_second = false;
};

// "Curve" with a gain u above 1 (antiderivative_of_magnitude with OwnMaths::log_cosh):
// log cosh(u t) / (u tanh u) up to 1, `top` + (t - 1) beyond. log cosh z is own_log_cosh's:
// for z below `small_from` from e^z - 1 (`second`), up to 20 from log(1 + e^-2z) (`knee`),
// above that z - ln 2.
template <class Lanes, class Param = double>
struct CurveLanes {
    using D = typename Lanes::D;
    using P = Pack<Lanes>;
    static constexpr double small_from = 0.34657359027997264;
    static constexpr double linear_from = 20.0;
    Param u{}, scale{}, top{};

    CurveLanes() = default;
    explicit CurveLanes(const FastClipCurve& c) noexcept
        : u(c.settings.saturation_gain)
        , scale(c.curve_scale)
        , top(c.log_cosh_of_gain / c.curve_scale) {}

    void set_vector(std::size_t i, const CurveLanes<Lanes>& one) noexcept {
        u.v[i] = one.u;
        scale.v[i] = one.scale;
        top.v[i] = one.top;
    }

    // The lanes past 1 and those with u t above 20; the others are replaced.
    [[nodiscard]] D cheap(D t, std::size_t i) const noexcept {
        const D z = Lanes::mul(lane_param<Lanes>(u, i), t);
        const D linear =
            Lanes::div(Lanes::sub(z, Lanes::set(std::numbers::ln2)), lane_param<Lanes>(scale, i));
        const D above = Lanes::add(lane_param<Lanes>(top, i), Lanes::sub(t, Lanes::set(1.0)));
        return Lanes::select(Lanes::at_most(t, Lanes::set(1.0)), linear, above);
    }
    [[nodiscard]] D in_knee(D t, std::size_t i) const noexcept {
        const D z = Lanes::mul(lane_param<Lanes>(u, i), t);
        const D middle = Lanes::and_not(Lanes::less(z, Lanes::set(small_from)),
                                        Lanes::at_most(z, Lanes::set(linear_from)));
        return Lanes::and_(Lanes::at_most(t, Lanes::set(1.0)), middle);
    }
    [[nodiscard]] D in_second(D t, std::size_t i) const noexcept {
        return Lanes::and_(
            Lanes::at_most(t, Lanes::set(1.0)),
            Lanes::less(Lanes::mul(lane_param<Lanes>(u, i), t), Lanes::set(small_from)));
    }
    // small_from <= u t <= 20: (a - ln 2) + log(1 + e^-2a), with ln 2 in two parts.
    [[nodiscard]] P knee(const P& t) const noexcept {
        const P a = param_pack<Lanes>(u) * t;
        const P e = exp_pack(splat<Lanes>(-2.0) * a);
        const P log_cosh = (a - splat<Lanes>(fast_math::ln2_hi)) +
                           (log_pack(splat<Lanes>(1.0) + e) - splat<Lanes>(fast_math::ln2_lo));
        return log_cosh / param_pack<Lanes>(scale);
    }
    // u t < small_from: log(1 + w), w = cosh a - 1 = (e^a - 1)^2 / (2 e^a), as 2 atanh(w / (2 +
    // w)).
    [[nodiscard]] P second(const P& t) const noexcept {
        const P a = param_pack<Lanes>(u) * t;
        const P em = expm1_pack(a);
        const P w = (em * em) / (splat<Lanes>(2.0) * (splat<Lanes>(1.0) + em));
        const P s = w / (splat<Lanes>(2.0) + w);
        const P q = s * s;
        P p = splat<Lanes>(1.0 / 15.0);
        p = p * q + splat<Lanes>(1.0 / 13.0);
        p = p * q + splat<Lanes>(1.0 / 11.0);
        p = p * q + splat<Lanes>(1.0 / 9.0);
        p = p * q + splat<Lanes>(1.0 / 7.0);
        p = p * q + splat<Lanes>(1.0 / 5.0);
        p = p * q + splat<Lanes>(1.0 / 3.0);
        const P log_cosh = splat<Lanes>(2.0) * s + ((splat<Lanes>(2.0) * s) * q) * p;
        return log_cosh / param_pack<Lanes>(scale);
    }
    static constexpr bool has_knee = true;
    static constexpr bool has_second = true;
};

// The first `count` (fewer than Lanes::frames) interleaved frames at `frames` as one vector,
// the lanes past them 0.
template <class Lanes>
typename Lanes::D load_some_frames(const float* frames, std::size_t count) noexcept {
    float padded[2 * Lanes::frames] = {};
    for (std::size_t i = 0; i < 2 * count; ++i) {
        padded[i] = frames[i];
    }
    return Lanes::load_frames(padded);
}

// Calls step(j, whole) for the vectors of `count` frames: j is the first frame of each,
// `whole` tells whether all of its frames are there (false only for the last).
template <class Lanes, class Step>
[[gnu::always_inline]] inline void for_each_vector(std::size_t count, Step step) noexcept {
    const std::size_t whole = count - count % Lanes::frames;
    for (std::size_t j = 0; j < whole; j += Lanes::frames) {
        step(j, std::true_type{});
    }
    if constexpr (Lanes::frames > 1) {
        if (whole < count) {
            step(whole, std::false_type{});
        }
    }
}

// For each mask of `Width` lanes, the numbers of its set lanes, first to last, two 32-bit
// numbers to a 64-bit word (the first in the low half), and how many there are.
template <std::size_t Width>
struct KeptLanes {
    std::uint64_t pairs[Width / 2];
    std::size_t count;
};

template <std::size_t Width>
constexpr std::array<KeptLanes<Width>, (1u << Width)> kept_lanes() noexcept {
    std::array<KeptLanes<Width>, (1u << Width)> table{};
    for (std::size_t mask = 0; mask < table.size(); ++mask) {
        std::uint32_t lanes[Width] = {};
        std::size_t count = 0;
        for (std::uint32_t lane = 0; lane < Width; ++lane) {
            if ((mask >> lane) & 1u) {
                lanes[count++] = lane;
            }
        }
        for (std::size_t h = 0; h < Width / 2; ++h) {
            table[mask].pairs[h] =
                lanes[2 * h] | (static_cast<std::uint64_t>(lanes[2 * h + 1]) << 32);
        }
        table[mask].count = count;
    }
    return table;
}

// The samples of one pass that a costly part of the curve takes, found in the cheap pass.
// The caller keeps the count in a local, which the compiler need not reload after each store
// into `index`.
template <class Lanes>
struct CostlySamples {
    static constexpr std::size_t lanes = Lanes::width * Lanes::pack;
    std::uint32_t index[2 * adaa_pass_frames + Lanes::width];

    // Branch-free: the sample numbers of the lanes in `mask` of the vector at sample `first`
    // are written, packed, after the `count` found so far (and a few more, overwritten next).
    // Answers the new count.
    [[nodiscard]] std::size_t add(std::size_t count, std::size_t first, int mask) noexcept {
        static constexpr auto kept = kept_lanes<Lanes::width>();
        const KeptLanes<Lanes::width>& keep = kept[mask];
        const std::uint64_t base = first * 0x100000001ull;
        for (std::size_t h = 0; h < Lanes::width / 2; ++h) {
            const std::uint64_t pair = keep.pairs[h] + base;
            __builtin_memcpy(index + count + 2 * h, &pair, sizeof pair);
        }
        return count + keep.count;
    }

    // f[i] = part(|frames[i]|) for each of the `count` samples found, a pack at a time.
    template <class Part>
    void evaluate(std::size_t count, const float* frames, double* f, Part part) const noexcept {
        for (std::size_t first = 0; first < count; first += lanes) {
            const std::size_t n = count - first < lanes ? count - first : lanes;
            // Unused lanes take t = 1, a harmless input of every part; their results are dropped.
            alignas(32) double t[lanes];
            for (std::size_t i = 0; i < lanes; ++i) {
                t[i] = i < n ? Lanes::magnitude(frames[index[first + i]]) : 1.0;
            }
            Pack<Lanes> packed;
            for (std::size_t i = 0; i < Lanes::pack; ++i) {
                packed.v[i] = Lanes::load(t + Lanes::width * i);
            }
            const Pack<Lanes> y = part(packed);
            alignas(32) double result[lanes];
            for (std::size_t i = 0; i < Lanes::pack; ++i) {
                Lanes::store(result + Lanes::width * i, y.v[i]);
            }
            for (std::size_t i = 0; i < n; ++i) {
                f[index[first + i]] = result[i];
            }
        }
    }
};

// F of every sample of `count` (at most adaa_pass_frames) interleaved frames into `f`
// (frame-interleaved too, rounded up to whole vectors). The cheap segments are taken for
// every sample; the costly parts (the knee's power, a logarithm) only for the samples that
// need them, gathered into packs, so their cost follows the share of those samples however
// they fall between the channels and frames. Each sample gets the bits of the scalar
// expression either way.
template <class Lanes, class Curve>
void antiderivatives(const Curve& curve, const float* frames, std::size_t count,
                     double* f) noexcept {
    static_assert(adaa_pass_frames % Lanes::frames == 0);
    [[maybe_unused]] CostlySamples<Lanes> knee;
    [[maybe_unused]] CostlySamples<Lanes> second;
    std::size_t knee_count = 0;
    std::size_t second_count = 0;
    for_each_vector<Lanes>(count, [&](std::size_t j, auto whole) {
        const float* frame = frames + 2 * j;
        const auto x =
            whole ? Lanes::load_frames(frame) : load_some_frames<Lanes>(frame, count - j);
        const auto t = Lanes::abs(x);
        Lanes::store(f + 2 * j, curve.cheap(t, 0));
        // The lanes past the last frame are no samples: no costly part may take them.
        const int present = whole ? (1 << Lanes::width) - 1 : (1 << (2 * (count - j))) - 1;
        if constexpr (Curve::has_knee) {
            knee_count = knee.add(knee_count, 2 * j, Lanes::mask(curve.in_knee(t, 0)) & present);
        }
        if constexpr (Curve::has_second) {
            second_count =
                second.add(second_count, 2 * j, Lanes::mask(curve.in_second(t, 0)) & present);
        }
    });
    if constexpr (Curve::has_knee) {
        knee.evaluate(knee_count, frames, f, [&](const Pack<Lanes>& t) { return curve.knee(t); });
    }
    if constexpr (Curve::has_second) {
        second.evaluate(second_count, frames, f,
                        [&](const Pack<Lanes>& t) { return curve.second(t); });
    }
}

// The ADAA quotients (F(x1) - F(x0)) / (x1 - x0) of `n` frames at `pass` over their F in `f`,
// written over the frames; x0 and F(x0) of each frame are those of the frame before, the
// first frame's in the last frame of x_before and f_before, which are left holding the last.
template <class Lanes>
[[gnu::always_inline]] inline void
adaa_quotients(const FastClipCurve& prepared, float* pass, std::size_t n, const double* f,
               typename Lanes::D& x_before, typename Lanes::D& f_before) noexcept {
    using D = typename Lanes::D;
    const D min_difference = Lanes::set(adaa_min_difference);
    for_each_vector<Lanes>(n, [&](std::size_t j, auto whole) {
        float* frame = pass + 2 * j;
        const std::size_t frames_here = whole ? Lanes::frames : n - j;
        const D x1 = whole ? Lanes::load_frames(frame) : load_some_frames<Lanes>(frame, n - j);
        const D f1 = Lanes::load(f + 2 * j);
        const D x0 = Lanes::frames_before(x_before, x1);
        const D f0 = Lanes::frames_before(f_before, f1);
        const D d = Lanes::sub(x1, x0);
        const D quotient = Lanes::div(Lanes::sub(f1, f0), d);
        int close = Lanes::mask(Lanes::less(Lanes::abs(d), min_difference));
        if (whole) {
            Lanes::store_frames(frame, quotient);
        } else {
            // Only the frames that are there; the lanes past them are no pairs either.
            float out[2 * Lanes::frames];
            Lanes::store_frames(out, quotient);
            for (std::size_t i = 0; i < 2 * frames_here; ++i) {
                frame[i] = out[i];
            }
            close &= (1 << (2 * frames_here)) - 1;
        }
        if (close != 0) {
            // The ill-conditioned lanes take the curve at the midpoint, as clip_adaa_step.
            alignas(32) double a[Lanes::width];
            alignas(32) double b[Lanes::width];
            Lanes::store(a, x0);
            Lanes::store(b, x1);
            for (std::size_t lane = 0; lane < Lanes::width; ++lane) {
                if ((close & (1 << lane)) != 0) {
                    frame[lane] =
                        fast_clip_sample(prepared, static_cast<float>((a[lane] + b[lane]) * 0.5));
                }
            }
        }
        x_before = x1;
        f_before = f1;
    });
}

// The longest run that takes the previous input's F along with its own (one frame of 16
// times oversampling, a glide's run there).
inline constexpr std::size_t joined_run_frames = 16;

// F of the previous input (into f_left, f_right) and of the `count` (at most
// joined_run_frames) frames after it (into f, rounded up to whole vectors) in one call: the
// costly parts of all of them gathered into the same packs. Out of line with everything
// inlined into it, so that the compiler inlines antiderivatives into the loop of long runs as
// it would without this call.
template <class Lanes, class Curve>
[[gnu::noinline, gnu::flatten]] void
antiderivatives_with_previous(const Curve& curve, const float* before, const float* frames,
                              std::size_t count, double& f_left, double& f_right,
                              double* f) noexcept {
    constexpr std::size_t samples = 2 * (joined_run_frames + 1);
    float both[samples];
    both[0] = before[0];
    both[1] = before[1];
    for (std::size_t i = 0; i < 2 * count; ++i) {
        both[2 + i] = frames[i];
    }
    // antiderivatives fills the whole vectors of count + 1 frames; f takes those of `count`
    // frames one frame on, which can reach one vector further: zeroed. (The first two are
    // always filled; set here only for the compiler, which cannot tell.)
    alignas(32) double g[2 * (joined_run_frames + 2 * Lanes::frames)];
    const std::size_t filled = 2 * (count + 1 + (Lanes::frames - 1 - count % Lanes::frames));
    for (std::size_t i = filled; i < filled + 2 * Lanes::frames; ++i) {
        g[i] = 0.0;
    }
    g[0] = 0.0;
    g[1] = 0.0;
    antiderivatives<Lanes>(curve, both, count + 1, g);
    f_left = g[0];
    f_right = g[1];
    const std::size_t taken = 2 * (count + (Lanes::frames - count % Lanes::frames) % Lanes::frames);
    for (std::size_t i = 0; i < taken; ++i) {
        f[i] = g[i + 2];
    }
}

// The two-channel ADAA loop over one curve's anti-derivative, in passes of adaa_pass_frames.
template <class Lanes, class Curve>
void run_adaa_lanes(const Curve& curve, const FastClipCurve& prepared, float* frames,
                    std::size_t count, float& previous_left, float& previous_right) noexcept {
    using D = typename Lanes::D;
    alignas(32) double f[2 * adaa_pass_frames];
    const float before[2] = {previous_left, previous_right};
    if (count > 0) {
        previous_left = frames[2 * (count - 1)];
        previous_right = frames[2 * (count - 1) + 1];
    }
    // The vector before the first: its last frame is the previous input.
    D x_before =
        Lanes::repeat_frame(static_cast<double>(before[0]), static_cast<double>(before[1]));
    // A short run (a glide changes the curve at every frame, so up to 16 times oversampling
    // its runs are this short) takes the previous input's F in the same packs as its own
    // frames': not one pack more for the one frame.
    if (count <= joined_run_frames) {
        double f_left;
        double f_right;
        antiderivatives_with_previous<Lanes>(curve, before, frames, count, f_left, f_right, f);
        D f_before = Lanes::repeat_frame(f_left, f_right);
        adaa_quotients<Lanes>(prepared, frames, count, f, x_before, f_before);
        return;
    }
    antiderivatives<Lanes>(curve, before, 1, f);
    D f_before = Lanes::repeat_frame(f[0], f[1]);
    for (std::size_t start = 0; start < count; start += adaa_pass_frames) {
        const std::size_t n = count - start < adaa_pass_frames ? count - start : adaa_pass_frames;
        float* pass = frames + 2 * start;
        antiderivatives<Lanes>(curve, pass, n, f);
        adaa_quotients<Lanes>(prepared, pass, n, f, x_before, f_before);
    }
}

// The curves the lanes take.
enum class LaneCurve { hard_clip, knee, slope, straight, curve };

// run_adaa_lanes with the lane curve of `kind` for `prepared`'s settings, on the lane type of
// the file that calls it.
template <class Lanes>
void run_lane_curve(LaneCurve kind, const FastClipCurve& prepared, float* frames, std::size_t count,
                    float& previous_left, float& previous_right) noexcept {
    const auto run = [&](const auto& curve) {
        run_adaa_lanes<Lanes>(curve, prepared, frames, count, previous_left, previous_right);
    };
    switch (kind) {
    case LaneCurve::hard_clip:
        run(HardClipLanes<Lanes>{});
        break;
    case LaneCurve::knee:
        run(KneeLanes<Lanes>(prepared));
        break;
    case LaneCurve::slope:
        run(SlopeLanes<Lanes>(prepared));
        break;
    case LaneCurve::straight:
        run(StraightLanes<Lanes>(prepared));
        break;
    case LaneCurve::curve:
        run(CurveLanes<Lanes>(prepared));
        break;
    }
}

// The longest records, in raised-rate frames, that run_adaa_record_curves takes.
inline constexpr std::size_t record_curves_max_factor = 4;

// The two-channel ADAA loop over `count` frames under records of `factor` frames each (at
// most record_curves_max_factor), each record with a curve of its own: settings that glide,
// at a low factor. Each frame's quotient takes F of x0, the frame before, and of x1 under its
// record's curve, as a stretch of that one record does in run_adaa_lanes, with the same bits.
// A record's F are those of its frames and of the frame before, in vectors of their own; a
// pack holds the vectors of a few records side by side, each with its record's curve, so
// those records share one evaluation of the costly parts instead of each filling a pack
// mostly with unused lanes.
template <class Lanes, template <class, class> class Curve>
void run_adaa_record_curves(const ClipCurveSettings* records, std::size_t factor, float* frames,
                            std::size_t count, float& previous_left,
                            float& previous_right) noexcept {
    using P = Pack<Lanes>;
    using One = Curve<Lanes, double>;
    constexpr std::size_t width = Lanes::width;
    constexpr std::size_t vector_frames = Lanes::frames;
    // The vectors of a group of records, and so the records of a group at most.
    constexpr std::size_t group_vectors = 4 * Lanes::pack;
    if (factor == 0 || factor > record_curves_max_factor) {
        return;
    }
    // A record's vectors: its frames and the one before.
    const std::size_t record_vectors = (factor + vector_frames) / vector_frames;
    const std::size_t group_records = group_vectors / record_vectors;
    const std::size_t record_count = (count + factor - 1) / factor;
    // x0 of the group's first frame, then its frames, then room for the vectors of its last
    // record, which may reach past them.
    float x[2 * (group_vectors * vector_frames + 2 * vector_frames + 1)];
    x[0] = previous_left;
    x[1] = previous_right;
    FastClipCurve prepared[group_vectors];
    One ones[group_vectors];
    alignas(32) double g[group_vectors * width];
    for (std::size_t first_record = 0; first_record < record_count; first_record += group_records) {
        const std::size_t n = record_count - first_record < group_records
                                  ? record_count - first_record
                                  : group_records;
        const std::size_t first = first_record * factor;
        const std::size_t group_frames =
            (count < (first_record + n) * factor ? count : (first_record + n) * factor) - first;
        for (std::size_t i = 0; i < 2 * group_frames; ++i) {
            x[2 + i] = frames[2 * first + i];
        }
        for (std::size_t i = 2 * group_frames; i < 2 * (n * factor + vector_frames); ++i) {
            x[2 + i] = 0.0f;
        }
        for (std::size_t r = 0; r < n; ++r) {
            // Built in place: a copy would read the returned curve back before its stores
            // have landed.
            ::new (static_cast<void*>(&prepared[r]))
                FastClipCurve(prepare_fast_clip_curve(records[first_record + r]));
            ones[r] = One(prepared[r]);
        }
        const std::size_t vectors = n * record_vectors;
        for (std::size_t first_vector = 0; first_vector < vectors; first_vector += Lanes::pack) {
            Curve<Lanes, PerVector<Lanes>> curve;
            P t;
            for (std::size_t p = 0; p < Lanes::pack; ++p) {
                // The vectors past the last repeat it; their results are dropped.
                const std::size_t v = first_vector + p < vectors ? first_vector + p : vectors - 1;
                const std::size_t r = v / record_vectors;
                const std::size_t k = v % record_vectors;
                curve.set_vector(p, ones[r]);
                t.v[p] = Lanes::abs(Lanes::load_frames(x + 2 * (r * factor + k * vector_frames)));
            }
            P f = map<P>([&](std::size_t p) { return curve.cheap(t.v[p], p); });
            // The lanes marked in `in` take part() instead, if there are any.
            const auto replace = [&](const P& in, auto part) {
                int any = 0;
                for (std::size_t p = 0; p < Lanes::pack; ++p) {
                    any |= Lanes::mask(in.v[p]);
                }
                if (any != 0) {
                    f = select(in, part(), f);
                }
            };
            if constexpr (One::has_knee) {
                replace(map<P>([&](std::size_t p) { return curve.in_knee(t.v[p], p); }),
                        [&] { return curve.knee(t); });
            }
            if constexpr (One::has_second) {
                replace(map<P>([&](std::size_t p) { return curve.in_second(t.v[p], p); }),
                        [&] { return curve.second(t); });
            }
            for (std::size_t p = 0; p < Lanes::pack && first_vector + p < vectors; ++p) {
                Lanes::store(g + width * (first_vector + p), f.v[p]);
            }
        }
        // Record r's F: those of x0 (left, right), then of each of its frames.
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t here =
                group_frames - r * factor < factor ? group_frames - r * factor : factor;
            const float* xr = x + 2 * r * factor;
            const double* fr = g + r * record_vectors * width;
            float* out = frames + 2 * (first + r * factor);
            for (std::size_t k = 0; k < 2 * here; ++k) {
                const double x0 = xr[k];
                const double x1 = xr[k + 2];
                const double d = x1 - x0;
                // The ill-conditioned pairs take the curve at the midpoint, as clip_adaa_step.
                out[k] = __builtin_fabs(d) < adaa_min_difference
                             ? fast_clip_sample(prepared[r], static_cast<float>((x0 + x1) * 0.5))
                             : static_cast<float>((fr[k + 2] - fr[k]) / d);
            }
        }
        x[0] = x[2 * group_frames];
        x[1] = x[2 * group_frames + 1];
    }
    previous_left = x[0];
    previous_right = x[1];
}

// run_adaa_record_curves with the lane curve of `kind` (that of every record), on the lane
// type of the file that calls it.
template <class Lanes>
void run_lane_record_curves(LaneCurve kind, const ClipCurveSettings* records, std::size_t factor,
                            float* frames, std::size_t count, float& previous_left,
                            float& previous_right) noexcept {
    const auto run = [&]<template <class, class> class Curve>() {
        run_adaa_record_curves<Lanes, Curve>(records, factor, frames, count, previous_left,
                                             previous_right);
    };
    switch (kind) {
    case LaneCurve::hard_clip:
        run.template operator()<HardClipLanes>();
        break;
    case LaneCurve::knee:
        run.template operator()<KneeLanes>();
        break;
    case LaneCurve::slope:
        run.template operator()<SlopeLanes>();
        break;
    case LaneCurve::straight:
        run.template operator()<StraightLanes>();
        break;
    case LaneCurve::curve:
        run.template operator()<CurveLanes>();
        break;
    }
}

// run_adaa_lanes of `kind` on 256-bit AVX2 vectors, two frames a vector (clip_curve_wide.cpp);
// call it only where wide_curve_lanes_supported().
void run_adaa_lanes_wide(LaneCurve kind, const FastClipCurve& prepared, float* frames,
                         std::size_t count, float& previous_left, float& previous_right) noexcept;
// run_lane_record_curves likewise.
void run_adaa_record_curves_wide(LaneCurve kind, const ClipCurveSettings* records,
                                 std::size_t factor, float* frames, std::size_t count,
                                 float& previous_left, float& previous_right) noexcept;

} // namespace quorvane::detail
