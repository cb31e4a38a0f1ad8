/*
 * Checks the half-band designer by calculation and the stages built from it by running signals
 * through them. Coefficients are compared with an independently computed elliptic design, then put
 * into the transfer function to measure stop-band rejection and pass-band gain. A sine sent
 * through the up stage shows how much of that rejection survives in 32-bit arithmetic, and a last
 * test compares cleared stages with new ones. One table of orders drives the design, stop-band and
 * image tests, whose expected figures are matched to it by position.
 */
#include "quorvane_core_device/half_band.hpp"
#include "quorvane_core_device/oversampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace quorvane {
namespace {

constexpr double pi = std::numbers::pi;

// The transition is in cycles per raised-rate sample and centred on 0.25. For 8 coefficients and
// 0.0343747 the pass band ends near 0.2328 and the stop band begins near 0.2672.
struct Order {
    std::size_t coefficients;
    double transition;
};
// The decibel arrays in the tests below are indexed in step with this table, so a new row or a
// changed order of rows needs the same change in each of them.
constexpr Order orders[] = {{6, 0.0246851}, {8, 0.0343747}, {10, 0.0416368}, {12, 0.0472053}};

// Jacobi sn(u, k) by the descending arithmetic-geometric mean (Abramowitz and Stegun 16.4),
// and K(k) = pi / (2 agm(1, k')): a route to the elliptic design that shares nothing with the
// theta series the designer sums.
double jacobi_sn(double u, double k) {
    // Every a and c is kept because the backward pass needs their ratio at each level; b is needed
    // only for the next step. With k = 0 the loop does not run and the result is plain sin(u).
    std::vector<double> a{1.0};
    std::vector<double> c{k};
    double b = std::sqrt(1.0 - k * k);
    while (std::fabs(c.back()) > 1e-17 && a.size() < 64) {
        const double an = a.back();
        a.push_back((an + b) / 2.0);
        c.push_back((an - b) / 2.0);
        // The geometric mean must use the old a, saved in an, since a.back() is already the new
        // mean.
        b = std::sqrt(an * b);
    }
    const std::size_t last = a.size() - 1;
    double phi = std::ldexp(a[last] * u, static_cast<int>(last));
    // The angle starts scaled by 2 to the power of last and is roughly halved at each level on the
    // way down. Level 0 holds only the starting values, so the loop stops before it.
    for (std::size_t n = last; n > 0; --n) {
        phi = (phi + std::asin(c[n] / a[n] * std::sin(phi))) / 2.0;
    }
    return std::sin(phi);
}

double complete_elliptic_k(double k) {
    double a = 1.0;
    double b = std::sqrt(1.0 - k * k);
    // The cap of 64 is what ends the loop if rounding leaves a and b a last digit apart, a gap
    // larger than 1e-17. With k = 0 both start at 1 and the result is pi / 2.
    for (int i = 0; i < 64 && std::fabs(a - b) > 1e-17; ++i) {
        const double next = (a + b) / 2.0;
        b = std::sqrt(a * b);
        a = next;
    }
    return pi / (2.0 * a);
}

std::vector<double> reference_design(std::size_t count, double transition) {
    // Selectivity: tan^2 of half the pass-band edge, the edge lying tb / 2 below fs / 4.
    const double k = std::pow(std::tan(pi * (0.25 - transition / 2.0)), 2);
    const double quarter_period = complete_elliptic_k(k);
    // This is the filter's order: 6 coefficients give 13. The points 2iK/13 for i from 1 to 6 stay
    // below K, where sn rises, so the coefficients come out in ascending order.
    const double n = static_cast<double>(2 * count + 1);
    std::vector<double> result;
    for (std::size_t i = 1; i <= count; ++i) {
        const double w =
            std::sqrt(k) * jacobi_sn(2.0 * static_cast<double>(i) * quarter_period / n, k);
        const double w2 = w * w;
        // w2 is k times sn squared, so 1 - w2 / k is 1 - sn squared and the root stays real. As w2
        // grows x falls from 1, and the next line turns that into a coefficient rising from 0.
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        result.push_back((1.0 - x) / (1.0 + x));
    }
    return result;
}

// |H| of the prototype 0.5 (A(z^2) + z^-1 B(z^2)) at f cycles per raised-rate sample.
double prototype_magnitude(std::span<const double> a, double f) {
    const std::complex<double> z = std::polar(1.0, 2 * pi * f);
    // Despite its name this is z to the power -2, the delay that each section uses at the raised
    // rate.
    const std::complex<double> z2 = 1.0 / (z * z);
    std::complex<double> path_a = 1.0;
    std::complex<double> path_b = 1.0;
    // Coefficients go to the paths in turn: of six, numbers 0, 2 and 4 form path A and 1, 3 and 5
    // path B. At f = 0 every section equals 1, so the sum gives a gain of exactly 1.
    for (std::size_t j = 0; j < a.size(); ++j) {
        (j % 2 == 0 ? path_a : path_b) *= (a[j] + z2) / (1.0 + a[j] * z2);
    }
    return std::abs(0.5 * (path_a + path_b / z));
}

TEST(HalfBandDesign, CoefficientsMatchTheEllipticDesign) {
    for (const Order& order : orders) {
        const auto design = design_half_band(order.coefficients, order.transition);
        ASSERT_TRUE(design.has_value());
        ASSERT_EQ(design->count, order.coefficients);
        const std::vector<double> expected = reference_design(order.coefficients, order.transition);
        for (std::size_t i = 0; i < order.coefficients; ++i) {
            EXPECT_NEAR(design->coefficients[i], expected[i], 1e-9)
                << "order " << order.coefficients << " coefficient " << i;
            // The strict rise matters because a coefficient's position decides which path it
            // belongs to.
            if (i > 0) {
                EXPECT_GT(design->coefficients[i], design->coefficients[i - 1]);
            }
        }
    }
}

TEST(HalfBandDesign, RejectsCountAndTransitionOutOfRange) {
    struct Case {
        std::size_t count;
        double transition;
        std::string_view error;
    };
    // Both ends of the transition range are excluded, so 0 and 0.5 themselves must fail. NaN has
    // its own case because it compares false with everything and would slip past a plain test for
    // too small or too large.
    const Case cases[] = {
        {0, 0.1, "invalid half-band coefficient count"},
        {13, 0.1, "invalid half-band coefficient count"},
        {6, 0.0, "invalid half-band transition bandwidth"},
        {6, 0.5, "invalid half-band transition bandwidth"},
        {6, -0.1, "invalid half-band transition bandwidth"},
        {6, std::numeric_limits<double>::quiet_NaN(), "invalid half-band transition bandwidth"},
    };
    for (const Case& c : cases) {
        const auto design = design_half_band(c.count, c.transition);
        ASSERT_FALSE(design.has_value()) << c.count << " " << c.transition;
        EXPECT_EQ(design.error(), c.error);
        // The attenuation function has no error to return, so invalid arguments give 0 dB.
        EXPECT_EQ(half_band_stopband_attenuation_db(c.count, c.transition), 0.0);
    }
}

// The 64-bit design reaches its stated stop-band figure, and only just.
TEST(HalfBandDesign, StopBandFigureIsTheDesignsWorstRejection) {
    const double pinned_db[] = {64.65, 94.88, 125.62, 156.69};
    for (std::size_t o = 0; o < std::size(orders); ++o) {
        const Order& order = orders[o];
        const auto design = design_half_band(order.coefficients, order.transition);
        ASSERT_TRUE(design.has_value());
        const double figure =
            half_band_stopband_attenuation_db(order.coefficients, order.transition);
        EXPECT_NEAR(figure, pinned_db[o], 0.01) << "order " << order.coefficients;
        double worst = 0.0;
        // The scan begins at the stop-band edge and takes the largest magnitude, as the rejection
        // ripples across the band. The step of 1e-6 is fine enough to land close to each peak.
        for (double f = 0.25 + order.transition / 2; f <= 0.5; f += 1e-6) {
            worst = std::max(worst, prototype_magnitude(design->view(), f));
        }
        EXPECT_NEAR(-20 * std::log10(worst), figure, 0.01) << "order " << order.coefficients;
        EXPECT_NEAR(prototype_magnitude(design->view(), 0.0), 1.0, 1e-12);
        // The squared magnitudes at two frequencies mirrored about 0.25 add up to 1. With 64.65 dB
        // at the stop-band edge, the pass-band edge loses only about 1.7e-7, inside the tolerance.
        EXPECT_NEAR(prototype_magnitude(design->view(), 0.25 - order.transition / 2), 1.0, 1e-6);
    }
}

// One bin of a Fourier sum, scaled so that a sine of amplitude 0.5 reads 0.5. That holds only if f
// times the length is a whole number; otherwise other components leak into the bin.
double bin_magnitude(std::span<const float> y, double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < y.size(); ++n) {
        sum += static_cast<double>(y[n]) * std::polar(1.0, -2 * pi * f * static_cast<double>(n));
    }
    return 2.0 * std::abs(sum) / static_cast<double>(y.size());
}

// A sine at the low rate comes out of an up stage with its image mirrored about a quarter
// of the raised rate. For every input up to the pass-band edge the image stays below the
// stage's stop-band figure. The stage holds its coefficients in 32 bits, which costs the
// longer designs some of their rejection; the figures here are the 32-bit ones.
TEST(AllpassUpsampler2x, ImageRejectionReachesTheStopBand) {
    const double stopband_32_bit_db[] = {64.6, 94.8, 124.4, 145.4};
    // The first 4096 input samples are left out of the measurement, so that the response to the
    // sine's sudden start has died away.
    constexpr std::size_t settle = 4096;
    constexpr std::size_t length = 8192; // low-rate samples analysed; bins are exact
    for (std::size_t o = 0; o < std::size(orders); ++o) {
        const Order& order = orders[o];
        const auto design = design_half_band(order.coefficients, order.transition);
        ASSERT_TRUE(design.has_value());
        // This edge is in cycles per low-rate sample, twice the raised-rate figure: 2 * (0.25 -
        // transition / 2).
        const double edge = 0.5 - order.transition;
        for (const double wanted : {0.02, 0.1, 0.2, 0.3, 0.4, 0.44, 0.45, edge}) {
            if (wanted > edge) {
                continue;
            }
            // Rounding down to a whole bin keeps leakage from hiding the image. For 0.1 the bin is
            // 819, so the 16384 raised samples hold exactly 819 cycles of the signal and 7373 of
            // the image.
            const double bin = std::floor(wanted * length);
            const double f = bin / length;
            std::vector<float> x(settle + length);
            for (std::size_t n = 0; n < x.size(); ++n) {
                x[n] = static_cast<float>(0.5 * std::sin(2 * pi * f * static_cast<double>(n)));
            }
            std::vector<float> y(2 * x.size());
            AllpassUpsampler2x up(*design);
            up.process(x, y);
            // Skipping 4096 input samples means skipping twice as many raised ones.
            const std::span<const float> steady = std::span<const float>(y).subspan(2 * settle);
            const double signal = bin_magnitude(steady, f / 2);
            const double image = bin_magnitude(steady, 0.5 - f / 2);
            EXPECT_NEAR(signal, 0.5, 1e-4);
            EXPECT_GE(20 * std::log10(signal / image), stopband_32_bit_db[o])
                << "order " << order.coefficients << " f " << f;
        }
    }
}

TEST(AllpassStages, ClearForgetsTheHistory) {
    const auto design = design_half_band(8, 0.0343747);
    ASSERT_TRUE(design.has_value());
    std::vector<float> x(64);
    for (std::size_t n = 0; n < x.size(); ++n) {
        x[n] = static_cast<float>(std::sin(0.3 * static_cast<double>(n)));
    }
    AllpassUpsampler2x used(*design);
    AllpassUpsampler2x fresh(*design);
    AllpassDownsampler2x used_down(*design);
    AllpassDownsampler2x fresh_down(*design);
    std::vector<float> up_a(128), up_b(128), down_a(64), down_b(64);
    used.process(x, up_a);
    used_down.process(up_a, down_a);
    // Clearing comes between two passes over the same input. The second pass overwrites the first
    // one's output, so any history left behind would show as a difference from the fresh stages.
    used.clear();
    used_down.clear();
    used.process(x, up_a);
    used_down.process(up_a, down_a);
    fresh.process(x, up_b);
    fresh_down.process(up_b, down_b);
    // Vector equality allows no tolerance: a cleared stage has to give the same values as a new
    // one from the first sample on.
    EXPECT_EQ(up_a, up_b);
    EXPECT_EQ(down_a, down_b);
}

} // namespace
} // namespace quorvane
