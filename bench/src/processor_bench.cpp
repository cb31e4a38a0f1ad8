/*
 * Builds the list of benchmark cases and drives one of them, block after block, through a clip
 * processor. A case supplies the name that the lookup compares and the settings that the
 * constructor stores in the shared parameter block before it creates the processor. The
 * constructor also fills the input once, so later blocks process the same samples and differ only
 * in their parameter events and in the state the processor carries over.
 */
#include "processor_bench.hpp"

#include <cmath>
#include <numbers>

namespace quorvane_bench {

namespace cdi = core_device_interface;

// Each field adds its own part, so cases that differ get different names: {4, 1, true, true, true}
// gives "x4/soft_knee/adaa/glide/ref". The curve indexes the table directly and must be 0 to 3.
std::string BenchCase::name() const {
    static const char* const curves[] = {"hard_clip", "soft_knee", "curve", "linear_slope"};
    std::string name = "x";
    name += std::to_string(factor);
    name += "/";
    name += curves[curve];
    name += adaa ? "/adaa" : "/plain";
    name += gliding ? "/glide" : "";
    name += reference ? "/ref" : "";
    return name;
}

// The first loops give 4 × 4 × 2 × 2 = 64 cases and the last adds 6. Each reference case directly
// follows its fast twin, an order that a ratio computed from the previous fast result depends on.
std::vector<BenchCase> all_cases() {
    std::vector<BenchCase> cases;
    for (const std::uint32_t factor : {1u, 4u, 16u, 256u}) {
        for (int curve = 0; curve < 4; ++curve) {
            for (const bool adaa : {true, false}) {
                cases.push_back({factor, curve, adaa, false});
                cases.push_back({factor, curve, adaa, true});
            }
        }
    }
    for (const std::uint32_t factor : {1u, 4u, 16u}) {
        for (const bool reference : {false, true}) {
            cases.push_back({factor, 1, true, reference, true});
        }
    }
    return cases;
}

bool find_case(const std::string& name, BenchCase& out) {
    // Builds the whole list on each call; without a match, `out` keeps its old value.
    for (const BenchCase& c : all_cases()) {
        if (c.name() == name) {
            out = c;
            return true;
        }
    }
    return false;
}

ProcessorBench::ProcessorBench(const BenchCase& bench_case)
    : block_(std::make_shared<quorvane::ParameterBlock>())
    , telemetry_(std::make_shared<quorvane::TelemetryState>())
    , input_(channels, std::vector<double>(block_frames))
    , output_(channels, std::vector<double>(block_frames))
    , events_(cdi::EventList<cdi::DeviceEvent>::with_capacity(256))
    , list_24_(cdi::EventList<cdi::OutputRecord24>::with_capacity(256))
    , list_16_(cdi::EventList<cdi::OutputRecord16>::with_capacity(256))
    , changes_(cdi::EventList<cdi::ParamChange>::with_capacity(256))
    , gliding_(bench_case.gliding) {
    switch (bench_case.factor) {
    case 1:
        block_->oversampling_mode.store(0);
        break;
    case 4:
        block_->oversampling_mode.store(1);
        break;
    case 16:
        block_->oversampling_mode.store(2);
        break;
    default:
        block_->oversampling_mode.store(3);
        block_->custom_factor.store(bench_case.factor);
        break;
    }
    block_->adaa_enabled.store(bench_case.adaa);
    // Spreads the index over 0 to 1: curve 1 is stored as 1/3 and curve 3 as 1.
    block_->curve_type.store(bench_case.curve / 3.0);
    block_->saturation.store(0.5);   // +6 dB
    block_->threshold.store(0.5);    // −12 dB
    block_->input_gain.store(0.375); // +6 dB
    processor_ =
        std::make_unique<quorvane::ClipProcessor>(block_, telemetry_, block_frames, sample_rate);
    processor_->set_reference_path(bench_case.reference);
    for (std::uint64_t c = 0; c < channels; ++c) {
        for (std::uint64_t i = 0; i < block_frames; ++i) {
            // The second channel runs 7 frames ahead, so the two channels carry different samples.
            input_[c][i] = 0.9 * std::sin(2.0 * std::numbers::pi * 997.0 *
                                          static_cast<double>(i + 7 * c) / sample_rate);
        }
        // The slices point into the vectors' storage, which must not be resized from here on.
        input_slices_.push_back({input_[c].data(), block_frames});
        output_slices_.push_back({output_[c].data(), block_frames});
    }
    input_port_ = cdi::AudioPortBuffer::over(input_slices_, block_frames);
    output_port_ = cdi::AudioPortBuffer::over(output_slices_, block_frames);
}

void ProcessorBench::run_block() noexcept {
    events_.clear();
    // One parameter change every 16 blocks keeps the smoothing path in the measurement;
    // under automation there is one every block.
    const std::uint64_t every = gliding_ ? 1 : 16;
    // Counting starts at 1, so without gliding the first event comes at block 16 with 0.55 (16 /
    // 16 is odd) and the next at block 32 with 0.5.
    if (++block_index_ % every == 0) {
        events_.push(cdi::DeviceEvent::param_event(cdi::param_event_value, 100, 4,
                                                   (block_index_ / every) % 2 == 0 ? 0.5 : 0.55));
    }
    changes_.clear();
    cdi::ProcessContext context{
        .sample_format = cdi::sample_format_f64,
        .inputs = {&input_port_, 1},
        .outputs = {&output_port_, 1},
        .original_block_size = block_frames,
        .frames = block_frames,
        .input_events = events_,
        .output_list_24 = list_24_,
        .output_list_16 = list_16_,
        .param_changes = changes_,
    };
    // The flag stays set, so one failed block marks the whole run.
    if (!processor_->process(context)) {
        failed_ = true;
    }
    checksum_ += output_[0][block_index_ % block_frames] + output_[1][0];
}

} // namespace quorvane_bench
