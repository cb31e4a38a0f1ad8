#pragma once
// The clip processor's per-sample loops around its oversamplers: reading a channel in (made
// finite, and times the input gain for the wet path) and writing it out (dry/wet blend,
// output gain, ceiling, bypass blend).
//
// Each loop has a plain form, the processor's reference, a four-lane SSE form and an eight-lane
// AVX form (processor_io_wide.cpp), with the same operations on every lane in the same order,
// so all give the same bits.
//
// [audio-thread] no allocation, no lock.

#include <cstddef>

namespace quorvane {

// Which form of the loops runs; `eight` only where wide_io_supported().
enum class IoLanes { plain, four, eight };

// Whether the processor and the system run AVX, for the eight-lane loops.
[[nodiscard]] bool wide_io_supported() noexcept;

// in[i] → dry[i] (0 where not finite, also where a 64-bit value is too large for 32 bits)
// and wet[i] (dry times input_gains[i], in 64 bits for 64-bit input, then made finite).
template <class Sample>
void read_channel(const Sample* in, const float* input_gains, float* dry, float* wet,
                  std::size_t count, IoLanes lanes) noexcept;

struct OutputLevels {
    const float* dry_wet; // 1 is the wet path only
    const float* output_gain;
    const float* ceiling; // nullptr when the ceiling is off
    const float* bypass;  // 1 is the input itself
};

// The final samples from the paths' outputs: into `wet_then_result` (read as the wet output,
// then holding the results for the meters) and into `out`. Every result is finite: where the
// mix is not (a path's filters or the output gain overflowed near the float maximum), the
// sample is the bypass amount of the input alone.
template <class Sample>
void write_channel(const float* dry_out, float* wet_then_result, const float* dry_in,
                   const OutputLevels& levels, Sample* out, std::size_t count,
                   IoLanes lanes) noexcept;

namespace detail {
// The eight-lane loops over the whole steps of `count`; they answer the samples done.
std::size_t read_channel_eight(const float* in, const float* gains, float* dry, float* wet,
                               std::size_t count) noexcept;
std::size_t read_channel_eight(const double* in, const float* gains, float* dry, float* wet,
                               std::size_t count) noexcept;
std::size_t write_channel_eight(const float* dry_out, float* mixed, const float* dry_in,
                                const OutputLevels& levels, float* out, std::size_t count) noexcept;
std::size_t write_channel_eight(const float* dry_out, float* mixed, const float* dry_in,
                                const OutputLevels& levels, double* out,
                                std::size_t count) noexcept;
} // namespace detail

} // namespace quorvane
