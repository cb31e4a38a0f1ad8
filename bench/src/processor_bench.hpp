#pragma once
// The benchmark bodies shared by the Google Benchmark program and the Windows runner: a clip
// processor at 48 kHz fed stereo 64-bit blocks of 512 frames (what the host adapter passes),
// for one oversampling factor, curve and anti-aliasing setting.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_device_interface/process_context.hpp"
#include "quorvane_core_device/clip_processor.hpp"

namespace quorvane_bench {

inline constexpr double sample_rate = 48000.0;
inline constexpr std::uint64_t block_frames = 512;
inline constexpr std::uint64_t channels = 2;

struct BenchCase {
    std::uint32_t factor; // 1, 4, 16 or 256
    int curve;            // Type choice index: 0 Hard Clip, 1 Soft Knee, 2 Curve, 3 Linear Slope
    bool adaa;
    // The processor's reference path (plain scalar filters, the C library's maths), timed
    // in the same run so that the fast path's gain shows as a ratio on any machine.
    bool reference = false;
    // Saturation automated: a new value every block, so that it glides through about half of
    // the frames and the curve changes at each of them (otherwise one change every 16 blocks).
    bool gliding = false;

    [[nodiscard]] std::string name() const;
};

// Every combination of factors 1, 4, 16, 256, the four curves and ADAA on and off, and
// "Soft Knee" with ADAA under automation at 1, 4 and 16, each on the fast path and then on
// the reference path.
std::vector<BenchCase> all_cases();

// The case of that name (as `BenchCase::name` spells it), for the runner's untimed mode.
[[nodiscard]] bool find_case(const std::string& name, BenchCase& out);

class ProcessorBench {
public:
    explicit ProcessorBench(const BenchCase& bench_case);

    // Processes one block of 512 stereo frames; the input is a loud sine that keeps the curve
    // busy, and the output feeds the next block's checksum so that nothing is optimised away.
    void run_block() noexcept;

    [[nodiscard]] double checksum() const noexcept { return checksum_; }
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    std::shared_ptr<quorvane::ParameterBlock> block_;
    std::shared_ptr<quorvane::TelemetryState> telemetry_;
    std::unique_ptr<quorvane::ClipProcessor> processor_;
    std::vector<std::vector<double>> input_;
    std::vector<std::vector<double>> output_;
    std::vector<core_device_interface::ChannelSlice> input_slices_;
    std::vector<core_device_interface::ChannelSlice> output_slices_;
    core_device_interface::AudioPortBuffer input_port_;
    core_device_interface::AudioPortBuffer output_port_;
    core_device_interface::EventList<core_device_interface::DeviceEvent> events_;
    core_device_interface::EventList<core_device_interface::OutputRecord24> list_24_;
    core_device_interface::EventList<core_device_interface::OutputRecord16> list_16_;
    core_device_interface::EventList<core_device_interface::ParamChange> changes_;
    std::uint64_t block_index_ = 0;
    bool gliding_ = false;
    double checksum_ = 0.0;
    bool failed_ = false;
};

} // namespace quorvane_bench
