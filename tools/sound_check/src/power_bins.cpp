/*
 * Computes the one-sided power spectrum with a radix-2 Fourier transform, done in place on a
 * complex copy of the signal. Samples are first moved to bit-reversed positions, then combined in
 * blocks of 2, 4 and so on up to n, each stage building on the one before.
 */
#include "sound_check/power_bins.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace sound_check {

std::vector<double> power_spectrum(std::span<const double> signal) {
    const std::size_t n = signal.size();
    if (n < 2 || !std::has_single_bit(n)) {
        throw std::invalid_argument("power_spectrum needs a power-of-two length");
    }
    std::vector<std::complex<double>> x(signal.begin(), signal.end());

    // Iterative radix-2 FFT: bit-reversal permutation, then butterflies.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // Adds one to j with the carry running from the top bit down. For n = 8, i = 1, 2, 3 gives
        // j = 4, 2, 6.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Swaps each pair once; without the test the second visit would undo the first.
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                // Twiddles computed directly rather than by repeated multiplication, so that
                // their error does not grow along the butterfly.
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> a = x[start + k];
                const std::complex<double> b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
            }
        }
    }

    // For real input the bins above n/2 mirror those below and are left out.
    std::vector<double> power(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        power[k] = std::norm(x[k]);
    }
    return power;
}

} // namespace sound_check
