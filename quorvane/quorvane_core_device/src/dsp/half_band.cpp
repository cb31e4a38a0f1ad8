/*
 * Designs half-band filters from elliptic theta series and runs them as 2x up- and downsamplers
 * made of two parallel all-pass chains. A design holds its coefficients in double precision; the
 * resampler constructors deal them out alternately to the two paths as floats. Each process call
 * offers the block to a vector kernel and falls back to the scalar loop when that declines. Filter
 * history lives in the paths and carries over between calls, so blocks of one signal must arrive
 * in order, with clear() before an unrelated one.
 */
#include "quorvane_core_device/half_band.hpp"

#include "half_band_kernel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane {
namespace {

constexpr double pi = std::numbers::pi;
constexpr std::string_view bad_count_text = "invalid half-band coefficient count";
constexpr std::string_view bad_transition_text = "invalid half-band transition bandwidth";

// Terms of the theta series below this size no longer change a double.
constexpr double negligible_term = 1e-100;
// Both series converge within a few terms (the nome stays below 0.2 for every accepted
// transition bandwidth); the cap only guards against a runaway loop.
constexpr int max_series_terms = 200;

struct EllipticParameters {
    double modulus = 0; // selectivity k: tan^2 of a quarter of the pass-band edge angle
    double nome = 0;    // q of that modulus
};

// The selectivity of a half-band filter with this transition bandwidth and its nome,
// q = e + 2e^5 + 15e^9 + 150e^13 with e = (1 - sqrt(k')) / (2 (1 + sqrt(k'))).
EllipticParameters elliptic_parameters(double transition_bandwidth) noexcept {
    // A narrower transition gives a k nearer 1 and a larger nome. For a bandwidth of 0.25 the
    // angle is pi / 8, its tangent 0.4142, k 0.1716 and q about 0.00187.
    double k = std::tan((1.0 - transition_bandwidth * 2.0) * pi / 4.0);
    k *= k;
    const double sqrt_complement = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - sqrt_complement) / (1.0 + sqrt_complement);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    return {k, q};
}

// Both ends are excluded: 0.5 would make k and q zero, so that w2 / k in the design becomes 0 / 0.
// NaN fails the comparisons and is rejected as well.
bool valid_transition(double transition_bandwidth) noexcept {
    return transition_bandwidth > 0.0 && transition_bandwidth < 0.5;
}

// Numerator and denominator theta series of sqrt(k) sn(2cK/N, k), with N = 2 count + 1.
double theta_odd(double q, double order, double c) noexcept {
    double sum = 0.0;
    double sign = 1.0;
    for (int i = 0; i < max_series_terms; ++i) {
        const double term = std::pow(q, i * (i + 1)) * std::sin((i * 2 + 1) * c * pi / order);
        sum += sign * term;
        sign = -sign;
        if (std::fabs(term) <= negligible_term) {
            break;
        }
    }
    // The exponents of this series are (i + 1/2)^2 = i (i + 1) + 1/4, so the common q^(1/4) is
    // multiplied in once here.
    return sum * std::pow(q, 0.25);
}

// The loop starts at i = 1 because the constant term is the 0.5 added at the end. This is half the
// usual series 1 + 2 (...), and theta_odd leaves out the same factor of 2, so change the two
// together: only their ratio is used.
double theta_even(double q, double order, double c) noexcept {
    double sum = 0.0;
    double sign = -1.0;
    for (int i = 1; i < max_series_terms; ++i) {
        const double term = std::pow(q, i * i) * std::cos(i * 2 * c * pi / order);
        sum += sign * term;
        sign = -sign;
        if (std::fabs(term) <= negligible_term) {
            break;
        }
    }
    return sum + 0.5;
}

} // namespace

std::expected<HalfBandDesign, std::string_view>
design_half_band(std::size_t coefficient_count, double transition_bandwidth) noexcept {
    if (coefficient_count < 1 || coefficient_count > max_half_band_coefficients) {
        return std::unexpected(bad_count_text);
    }
    if (!valid_transition(transition_bandwidth)) {
        return std::unexpected(bad_transition_text);
    }
    const auto [k, q] = elliptic_parameters(transition_bandwidth);
    const double order = static_cast<double>(coefficient_count * 2 + 1);
    HalfBandDesign design;
    design.count = coefficient_count;
    for (std::size_t index = 0; index < coefficient_count; ++index) {
        const double c = static_cast<double>(index + 1);
        const double w = theta_odd(q, order, c) / theta_even(q, order, c);
        const double w2 = w * w;
        // w2 / k is sn^2, below 1 because c stays under half the order, so x lies between 0 and 1
        // and so does the coefficient, which keeps each section stable. One coefficient at
        // bandwidth 0.25 gives w2 = 0.129, x = 0.435 and a coefficient of 0.393. Coefficients rise
        // with the index.
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        design.coefficients[index] = (1.0 - x) / (1.0 + x);
    }
    return design;
}

double half_band_stopband_attenuation_db(std::size_t coefficient_count,
                                         double transition_bandwidth) noexcept {
    if (coefficient_count < 1 || coefficient_count > max_half_band_coefficients ||
        !valid_transition(transition_bandwidth)) {
        return 0.0;
    }
    // The discrimination modulus k1 has the nome q^N; k1 = (theta2 / theta3)^2 of that nome,
    // and a half-band elliptic filter's stop band reaches 1 / (1 + 1 / k1) in power.
    const double q1 =
        std::pow(elliptic_parameters(transition_bandwidth).nome, coefficient_count * 2 + 1);
    double theta2 = 0.0;
    double theta3 = 1.0;
    for (int n = 0; n < 8; ++n) {
        theta2 += 2.0 * std::pow(q1, (n + 0.5) * (n + 0.5));
        theta3 += 2.0 * std::pow(q1, (n + 1.0) * (n + 1.0));
    }
    const double k1 = (theta2 * theta2) / (theta3 * theta3);
    // One coefficient at bandwidth 0.25 has q1 = 6.5e-9 and k1 = 3.2e-4, which gives about 35 dB.
    return 10.0 * std::log10(1.0 + 1.0 / k1);
}

double half_band_round_trip_delay(std::span<const double> coefficients) noexcept {
    double delay = 0.0;
    for (const double a : coefficients) {
        delay += (1.0 - a) / (1.0 + a);
    }
    return delay;
}

namespace detail {

void AllpassPath::set_coefficients(std::span<const float> coefficients) noexcept {
    count_ = std::min(coefficients.size(), max_sections);
    std::copy_n(coefficients.begin(), count_, coefficients_.begin());
    // History made with the old coefficients would not fit the new ones.
    clear();
}

void AllpassPath::clear() noexcept {
    previous_input_.fill(0.0f);
    previous_output_.fill(0.0f);
}

float AllpassPath::process(float x) noexcept {
    // Each section's output is the next one's input; a path without sections returns x unchanged.
    for (std::size_t j = 0; j < count_; ++j) {
        // y[m] = a (x[m] - y[m-1]) + x[m-1]
        const float y = coefficients_[j] * (x - previous_output_[j]) + previous_input_[j];
        previous_input_[j] = x;
        previous_output_[j] = y;
        x = y;
    }
    return x;
}

} // namespace detail

namespace {

// Splits a design into its two paths, rounded to 32 bits.
void assign_paths(const HalfBandDesign& design, detail::AllpassPath& a,
                  detail::AllpassPath& b) noexcept {
    std::array<float, max_half_band_coefficients> even{};
    std::array<float, max_half_band_coefficients> odd{};
    std::size_t even_count = 0;
    std::size_t odd_count = 0;
    for (std::size_t i = 0; i < std::min(design.count, max_half_band_coefficients); ++i) {
        const auto value = static_cast<float>(design.coefficients[i]);
        // The split relies on the design's rising order. Three coefficients give path a the first
        // and third and path b the second; a single one leaves path b empty.
        if (i % 2 == 0) {
            even[even_count++] = value;
        } else {
            odd[odd_count++] = value;
        }
    }
    a.set_coefficients({even.data(), even_count});
    b.set_coefficients({odd.data(), odd_count});
}

} // namespace

AllpassUpsampler2x::AllpassUpsampler2x(const HalfBandDesign& design) noexcept {
    assign_paths(design, path_a_, path_b_);
}

void AllpassUpsampler2x::process(std::span<const float> input, std::span<float> output) noexcept {
    const std::size_t count = std::min(input.size(), output.size() / 2);
    // A false result must mean that neither the output nor the path state was touched, since the
    // scalar loop then runs the whole block.
    if (!detail::HalfBandKernelAccess::upsample(*this, input.data(), output.data(), count)) {
        process_scalar(input.first(count), output.first(2 * count));
    }
}

void AllpassUpsampler2x::process_scalar(std::span<const float> input,
                                        std::span<float> output) noexcept {
    const std::size_t count = std::min(input.size(), output.size() / 2);
    for (std::size_t m = 0; m < count; ++m) {
        const float x = input[m];
        // Two samples are written for each one read, so output must not start at input's memory:
        // the first step would overwrite input[1] before it is read.
        output[2 * m] = path_a_.process(x);
        output[2 * m + 1] = path_b_.process(x);
    }
}

void AllpassUpsampler2x::clear() noexcept {
    path_a_.clear();
    path_b_.clear();
}

AllpassDownsampler2x::AllpassDownsampler2x(const HalfBandDesign& design) noexcept {
    assign_paths(design, path_a_, path_b_);
}

void AllpassDownsampler2x::process(std::span<const float> input, std::span<float> output) noexcept {
    // An unpaired last input sample is dropped, not kept for the next call, so blocks need an even
    // length to stay continuous.
    const std::size_t count = std::min(input.size() / 2, output.size());
    if (!detail::HalfBandKernelAccess::downsample(*this, input.data(), output.data(), count)) {
        process_scalar(input.first(2 * count), output.first(count));
    }
}

void AllpassDownsampler2x::process_scalar(std::span<const float> input,
                                          std::span<float> output) noexcept {
    const std::size_t count = std::min(input.size() / 2, output.size());
    for (std::size_t m = 0; m < count; ++m) {
        const float even = input[2 * m];
        const float odd = input[2 * m + 1];
        // The paths are crossed relative to the upsampler, which writes path a to even samples and
        // path b to odd ones. After a round trip both terms have thus passed through a and b, and
        // their mean is an all-pass of the original.
        output[m] = 0.5f * (path_a_.process(odd) + path_b_.process(even));
    }
}

void AllpassDownsampler2x::clear() noexcept {
    path_a_.clear();
    path_b_.clear();
}

} // namespace quorvane
