#pragma once
// Power spectrum of a real signal whose length is a power of two (rectangular window: the
// sound check only analyses signals that are exactly periodic in the analysed length, so
// every component falls on one bin and nothing leaks).

#include <cstddef>
#include <span>
#include <vector>

namespace sound_check {

// Power per bin 0 .. n/2 (|X[k]|², one-sided, not normalised). n must be a power of two.
std::vector<double> power_spectrum(std::span<const double> signal);

} // namespace sound_check
