#pragma once
// Peak and RMS levels of rendered audio, and the demo signal the render command can feed in.
#include <cstdint>

#include "test_host/wav_file.hpp"

namespace quorvane::test_host {

// Levels in dBFS: 20·log10 of the amplitude, floored at -120 dB (silence and empty audio
// give -120).
struct AudioLevels {
    double peak_dbfs = -120.0;
    double rms_dbfs = -120.0;
};

double amplitude_to_dbfs(double amplitude) noexcept;

// Peak over every sample of every channel; RMS over all samples of all channels together.
AudioLevels measure_levels(const WavAudio& audio) noexcept;

// The demo signal: stereo, a 110 Hz sine at 0.9 plus a 1 kHz sine at 0.5 (so its peaks reach
// about +2.9 dBFS and the clipper has work to do), with 10 ms fades at both ends.
WavAudio make_demo_signal(std::uint32_t sample_rate = 48000, double seconds = 2.0);

} // namespace quorvane::test_host
