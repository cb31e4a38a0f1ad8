#pragma once
// One audio block as the host hands it to process: buffers, events and transport.

#include <cstdint>

#include "clap_abi/events.hpp"

namespace clap {

// One port's channels. Exactly one of data32 and data64 is set, as agreed through the port's
// flags; constant_mask bit n says channel n holds one value over the whole block.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency; // latency from or to the audio interface, in samples
    std::uint64_t constant_mask;
};
static_assert(sizeof(clap_audio_buffer) == 32 && alignof(clap_audio_buffer) == 8);
static_assert(offsetof(clap_audio_buffer, data32) == 0);
static_assert(offsetof(clap_audio_buffer, data64) == 8);
static_assert(offsetof(clap_audio_buffer, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer, latency) == 20);
static_assert(offsetof(clap_audio_buffer, constant_mask) == 24);

struct clap_process {
    std::int64_t steady_time; // running sample count, -1 when the host has none
    std::uint32_t frames_count;
    const clap_event_transport* transport; // null for a free-running host
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};
static_assert(sizeof(clap_process) == 64 && alignof(clap_process) == 8);
static_assert(offsetof(clap_process, steady_time) == 0);
static_assert(offsetof(clap_process, frames_count) == 8);
static_assert(offsetof(clap_process, transport) == 16);
static_assert(offsetof(clap_process, audio_inputs) == 24);
static_assert(offsetof(clap_process, audio_outputs) == 32);
static_assert(offsetof(clap_process, audio_inputs_count) == 40);
static_assert(offsetof(clap_process, audio_outputs_count) == 44);
static_assert(offsetof(clap_process, in_events) == 48);
static_assert(offsetof(clap_process, out_events) == 56);

} // namespace clap
