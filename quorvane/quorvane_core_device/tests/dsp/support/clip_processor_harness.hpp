#pragma once
// A host adapter in miniature for driving a `ClipProcessor` in tests: owns the channel
// buffers, port views, event lists and shared records, and runs blocks through `process`.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core_device_interface/process_context.hpp"
#include "quorvane_core_device/clip_processor.hpp"

namespace quorvane::testing_support {

namespace cdi = core_device_interface;

template <class Sample>
class ClipProcessorHarness {
public:
    struct Options {
        std::uint64_t max_frames = 512;
        double sample_rate = 48000.0;
        std::size_t input_channels = 2;
        std::size_t output_channels = 2;
        // Oversampling and anti-aliasing settings written before the processor is built.
        std::uint32_t oversampling_mode = 1;
        bool adaa = true;
        // Configures the parameter block before construction (may be empty).
        std::function<void(ParameterBlock&)> configure;
    };

    explicit ClipProcessorHarness(Options options)
        : options_(options)
        , block(std::make_shared<ParameterBlock>())
        , telemetry(std::make_shared<TelemetryState>())
        , input(options.input_channels, std::vector<Sample>(options.max_frames + 1, Sample{0}))
        , output(options.output_channels, std::vector<Sample>(options.max_frames + 1, Sample{0})) {
        block->oversampling_mode.store(options.oversampling_mode);
        block->adaa_enabled.store(options.adaa);
        if (options.configure) {
            options.configure(*block);
        }
        processor = std::make_unique<ClipProcessor>(block, telemetry, options.max_frames,
                                                    options.sample_rate);
        for (auto& channel : input) {
            input_slices_.push_back({channel.data(), channel.size()});
        }
        for (auto& channel : output) {
            output_slices_.push_back({channel.data(), channel.size()});
        }
        // The views hold one sample more than the processor's maximum, so that a block of
        // max_frames + 1 frames reaches the processor's own size check.
        input_ports_.push_back(cdi::AudioPortBuffer::over(input_slices_, options.max_frames + 1));
        output_ports_.push_back(cdi::AudioPortBuffer::over(output_slices_, options.max_frames + 1));
    }

    ClipProcessorHarness()
        : ClipProcessorHarness(Options{}) {}

    // Skips a channel by giving it no storage, as a host may.
    void drop_input_channel(std::size_t c) { input_slices_[c] = {}; }

    void push_param(std::uint32_t time, std::uint32_t id, double value,
                    std::uint32_t kind = cdi::param_event_value) {
        events.push(cdi::DeviceEvent::param_event(kind, time, id, value));
    }

    // Runs one block of `frames` frames (0 for a flush) with the events pushed so far, then
    // empties the input events; `param_changes` keeps what the call reported.
    std::expected<std::uint8_t, cdi::StaticText> run(std::uint64_t frames,
                                                     std::uint32_t sample_format = format()) {
        param_changes.clear();
        cdi::ProcessContext context{
            .sample_format = sample_format,
            .inputs = input_ports_,
            .outputs = output_ports_,
            .original_block_size = options_.max_frames + 1,
            .frames = frames,
            .offset = 0,
            .input_events = events,
            .output_list_24 = list_24_,
            .output_list_16 = list_16_,
            .param_changes = param_changes,
        };
        auto result = processor->process(context);
        events.clear();
        return result;
    }

    static constexpr std::uint32_t format() {
        return sizeof(Sample) == 8 ? cdi::sample_format_f64 : cdi::sample_format_f32;
    }

    Options options_;
    std::shared_ptr<ParameterBlock> block;
    std::shared_ptr<TelemetryState> telemetry;
    std::unique_ptr<ClipProcessor> processor;
    std::vector<std::vector<Sample>> input;
    std::vector<std::vector<Sample>> output;
    cdi::EventList<cdi::DeviceEvent> events = cdi::EventList<cdi::DeviceEvent>::with_capacity(256);
    cdi::EventList<cdi::ParamChange> param_changes =
        cdi::EventList<cdi::ParamChange>::with_capacity(256);

private:
    std::vector<cdi::ChannelSlice> input_slices_;
    std::vector<cdi::ChannelSlice> output_slices_;
    std::vector<cdi::AudioPortBuffer> input_ports_;
    std::vector<cdi::AudioPortBuffer> output_ports_;
    cdi::EventList<cdi::OutputRecord24> list_24_ =
        cdi::EventList<cdi::OutputRecord24>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord16> list_16_ =
        cdi::EventList<cdi::OutputRecord16>::with_capacity(256);
};

} // namespace quorvane::testing_support
