#pragma once
// Half-band 2x up- and down-samplers: two-path polyphase all-pass IIR filters with the
// elliptic half-band design for a coefficient count and a transition bandwidth.
//
// The prototype low-pass at the raised rate is
//     H(z) = 0.5 * (A(z^2) + z^-1 * B(z^2)),
// where each path is a cascade of sections (a + z^-2) / (1 + a z^-2). The coefficients come
// out of the design in ascending order; path A takes those with even index (0, 2, 4, ...),
// path B those with odd index. At the low rate each section is the first-order all-pass
// (a + z^-1) / (1 + a z^-1).
//
// Path convention, and the delay that follows from it:
//   - Up-sampling one low-rate sample x[m] gives the raised-rate pair
//       out[2m] = A(x)[m], out[2m + 1] = B(x)[m],
//     which is 2 * H applied to x with zeros between its samples.
//   - Down-sampling the raised-rate pair (in[2m], in[2m + 1]) gives
//       out[m] = 0.5 * (A(in[2m + 1]) + B(in[2m])),
//     which is (H in)[2m + 1]: the filtered signal taken on the odd samples, one raised-rate
//     sample earlier than taking it on the even ones.
//   The two paths are all-pass and in phase in the pass band, so H's phase there is the mean
//   of theirs and its group delay at DC is tau = 0.5 + sum over all coefficients of
//   (1 - a) / (1 + a) raised-rate samples. An up stage followed by a down stage therefore
//   delays low frequencies by tau - 0.5 = `half_band_round_trip_delay` low-rate samples.
//
// Stop-band rejection of the oversampler's designs (coefficients, transition bandwidth):
//   6, 0.0246851: 64.6 dB     8, 0.0343747: 94.9 dB
//   10, 0.0416368: 125.6 dB   12, 0.0472053: 156.7 dB
// Rounding the coefficients to 32 bits moves the zeros a little; the stages as built reach
// at least 64.6, 94.8, 124.4 and 145.4 dB.
//
// Design: [any thread], 64-bit, may be used at construction only (it is not real-time
// work, though it allocates nothing). Stages: [audio-thread] no allocation, no lock;
// coefficients held and filtered in 32-bit floats.
//
// Two ways through a stage give the same samples bit for bit: `process` runs both paths as
// two lanes of one SSE vector with the filter state held in registers through the block
// (half_band_kernel.cpp); `process_scalar` runs the paths one section at a time, storing the
// state every sample. The scalar way is the reference the fast one is tested and timed
// against. Both use the same operations in the same order (no fused multiply-add), so they
// round alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace quorvane {

inline constexpr std::size_t max_half_band_coefficients = 12;

struct HalfBandDesign {
    std::array<double, max_half_band_coefficients> coefficients{}; // ascending, unused are 0
    std::size_t count = 0;

    [[nodiscard]] std::span<const double> view() const noexcept {
        return {coefficients.data(), count};
    }
};

// The elliptic half-band design for `coefficient_count` (1..12) all-pass coefficients and a
// normalised transition bandwidth strictly between 0 and 0.5 (the width of the transition
// band as a fraction of the raised sample rate, centred on a quarter of it). Fails with
// "invalid half-band coefficient count" or "invalid half-band transition bandwidth".
[[nodiscard]] std::expected<HalfBandDesign, std::string_view>
design_half_band(std::size_t coefficient_count, double transition_bandwidth) noexcept;

// The design's stop-band attenuation in dB (positive), from the same elliptic parameters:
// the smallest rejection anywhere from a quarter of the raised rate plus half the
// transition bandwidth up to half the raised rate. Same preconditions; 0 when they fail.
[[nodiscard]] double half_band_stopband_attenuation_db(std::size_t coefficient_count,
                                                       double transition_bandwidth) noexcept;

// Low-rate delay of an up stage followed by a down stage with these coefficients, at DC
// (see the path convention above).
[[nodiscard]] double half_band_round_trip_delay(std::span<const double> coefficients) noexcept;

class AllpassUpsampler2x;
class AllpassDownsampler2x;

namespace detail {

struct HalfBandKernelAccess;

// One path: a cascade of first-order all-pass sections at the low rate.
class AllpassPath {
public:
    void set_coefficients(std::span<const float> coefficients) noexcept;
    void clear() noexcept;
    [[nodiscard]] float process(float x) noexcept;

    [[nodiscard]] std::size_t size() const noexcept { return count_; }

    static constexpr std::size_t max_sections = (max_half_band_coefficients + 1) / 2;

private:
    friend struct HalfBandKernelAccess;
    std::array<float, max_sections> coefficients_{};
    std::array<float, max_sections> previous_input_{};
    std::array<float, max_sections> previous_output_{};
    std::size_t count_ = 0;
};

} // namespace detail

// 2x up-sampler. A default-built one has no coefficients and passes each sample twice.
class AllpassUpsampler2x {
public:
    AllpassUpsampler2x() = default;
    explicit AllpassUpsampler2x(const HalfBandDesign& design) noexcept;

    // [audio-thread] Turns input.size() samples into exactly twice as many.
    // Precondition: output.size() == 2 * input.size(); the two must not overlap.
    void process(std::span<const float> input, std::span<float> output) noexcept;
    // [audio-thread] The same, one path and one section at a time (the reference).
    void process_scalar(std::span<const float> input, std::span<float> output) noexcept;
    // [audio-thread] Forgets the filter state.
    void clear() noexcept;

private:
    friend struct detail::HalfBandKernelAccess;
    detail::AllpassPath path_a_;
    detail::AllpassPath path_b_;
};

// 2x down-sampler. A default-built one has no coefficients and averages each pair.
class AllpassDownsampler2x {
public:
    AllpassDownsampler2x() = default;
    explicit AllpassDownsampler2x(const HalfBandDesign& design) noexcept;

    // [audio-thread] Turns input.size() samples (an even count) into exactly half as many.
    // Precondition: input.size() == 2 * output.size(); output may start where input starts.
    void process(std::span<const float> input, std::span<float> output) noexcept;
    // [audio-thread] The same, one path and one section at a time (the reference).
    void process_scalar(std::span<const float> input, std::span<float> output) noexcept;
    // [audio-thread] Forgets the filter state.
    void clear() noexcept;

private:
    friend struct detail::HalfBandKernelAccess;
    detail::AllpassPath path_a_;
    detail::AllpassPath path_b_;
};

} // namespace quorvane
