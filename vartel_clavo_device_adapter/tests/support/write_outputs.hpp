#pragma once
// The output loop of the fake processors: every output channel they are given is written,
// port by port, channel by channel, frame by frame, from the same port and channel of the
// input (0 where the input has no such port or channel).

#include <cstdint>
#include <utility>

#include "core_device_interface/process_context.hpp"

namespace adapter_test {

// [audio-thread] no allocation, no lock. o[i] = sample(x, channel) for every output sample;
// a stateful `sample` sees the frames of each channel in turn.
template <class Sample>
void write_outputs(core_device_interface::ProcessContext& c, Sample&& sample) noexcept {
    for (std::size_t port = 0; port < c.outputs.size(); ++port) {
        const auto& out = c.outputs[port];
        for (std::uint64_t ch = 0; ch < out.channel_count; ++ch) {
            auto o = out.channel<double>(ch);
            const bool has_in = port < c.inputs.size() && ch < c.inputs[port].channel_count;
            for (std::uint64_t i = 0; i < c.frames; ++i) {
                const double x = has_in ? c.inputs[port].channel<double>(ch)[i] : 0.0;
                o[i] = sample(x, ch);
            }
        }
    }
}

} // namespace adapter_test
