/*
 * Drives run_process_flow with a fake processor and hand-built stereo host buffers, then checks
 * what reaches the host and when a block is refused. A block starts with port0_channels, which
 * pairs the host's input and output for a frame count; the flow then runs the processor on the
 * port buffers and carries its output back to the host. The port buffers, event lists and host
 * memory are set up before the block and must outlive it. A processor error or a missing buffer
 * comes back as an error text in the returned status.
 */
#include "vartel_clavo_device_adapter/plugin/process_flow.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "support/write_outputs.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

namespace cdi = core_device_interface;
using vartel::clavo_device_adapter::ProcessEventLists;
using vartel::clavo_device_adapter::run_process_flow;

// Writes output = 0.5 × input + channel on every output channel it is given and remembers
// what the context carried.
class HalvingProcessor final : public cdi::DeviceProcessor {
public:
    std::expected<void, cdi::StaticText> start_processing() override { return {}; }
    void stop_processing() override {}
    std::expected<std::uint8_t, cdi::StaticText> process(cdi::ProcessContext& c) noexcept override {
        // Counted before the failure check, so a failing call still counts as one and a refusal
        // ahead of the processor leaves zero.
        ++calls;
        frames = c.frames;
        sample_format = c.sample_format;
        original_block_size = c.original_block_size;
        reserved_value = c.reserved_value;
        is_audio_block = c.is_audio_block;
        if (fail) {
            return std::unexpected(cdi::StaticText("clip stage broke"));
        }
        // The channel number added to each sample makes swapped channels visible: an input of 0.5
        // gives 0.25 on channel 0 and 1.25 on channel 1.
        adapter_test::write_outputs(
            c, [](double x, std::uint64_t ch) { return 0.5 * x + static_cast<double>(ch); });
        return std::uint8_t{1};
    }
    int calls = 0;
    bool fail = false;
    std::uint64_t frames = 0, original_block_size = 0;
    std::uint32_t sample_format = 0;
    float reserved_value = 0;
    std::uint8_t is_audio_block = 0;
};

// Owns the event lists a block needs, with their capacity reserved at construction, so the
// audio-thread test sets them up before it starts counting allocations.
struct Lists {
    cdi::EventList<cdi::DeviceEvent> input = cdi::EventList<cdi::DeviceEvent>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord24> out24 =
        cdi::EventList<cdi::OutputRecord24>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord16> out16 =
        cdi::EventList<cdi::OutputRecord16>::with_capacity(256);
    cdi::EventList<cdi::ParamChange> params = cdi::EventList<cdi::ParamChange>::with_capacity(256);
    ProcessEventLists view() { return {input, out24, out16, params}; }
};

// The clap buffers point into this object's own pointer arrays, so a copy would still refer to the
// original's memory; keep it in place while a block uses it.
struct HostStereo32 {
    std::array<std::vector<float>, 2> in, out;
    std::array<float*, 2> in_ptrs{}, out_ptrs{};
    clap::clap_audio_buffer in_buffer{}, out_buffer{};
    explicit HostStereo32(std::uint32_t frames) {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(frames, 0.0f);
            // Marks samples nobody wrote. The processor's results for these inputs are never
            // negative, so -1 can be mistaken neither for output nor for silence.
            out[c].assign(frames, -1.0f);
            for (std::uint32_t i = 0; i < frames; ++i) {
                in[c][i] = 0.01f * static_cast<float>(i) - 0.3f * static_cast<float>(c);
            }
            in_ptrs[c] = in[c].data();
            out_ptrs[c] = out[c].data();
        }
        // Only the 32-bit channel pointers are set; the 64-bit ones stay null.
        in_buffer = {in_ptrs.data(), nullptr, 2, 0, 0};
        out_buffer = {out_ptrs.data(), nullptr, 2, 0, 0};
    }
};

constexpr std::array<std::uint64_t, 1> k_stereo{2};

TEST(ProcessFlow, TheHostGetsExactlyTheProcessorsOutput) {
    auto buffers = vartel::build_port_buffers(k_stereo, k_stereo, 64);
    HalvingProcessor processor;
    Lists lists;
    HostStereo32 host(64);
    const auto port0 = vartel::port0_channels(&host.in_buffer, &host.out_buffer, 64);
    ASSERT_TRUE(port0);
    const auto status = run_process_flow(processor, buffers, true, true, lists.view(), *port0, 64);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 1);
    // The host side is 32-bit, yet the processor must see 64-bit samples, so the flow converts in
    // both directions.
    EXPECT_EQ(processor.sample_format, cdi::sample_format_f64);
    EXPECT_EQ(processor.original_block_size, 64u);
    EXPECT_EQ(processor.reserved_value, 120.0f);
    EXPECT_EQ(processor.is_audio_block, 1);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i) {
            // Computed in double and narrowed to float once, the same path the sample takes, which
            // is why exact equality can be demanded.
            const double expected = 0.5 * static_cast<double>(host.in[c][i]) + c;
            ASSERT_EQ(host.out[c][i], static_cast<float>(expected));
        }
    }
}

TEST(ProcessFlow, RefusalsAndTheirTexts) {
    struct Case {
        const char* what;
        std::uint64_t frames;
        bool has_inputs, has_outputs, fail;
        std::string_view text;
        int processor_calls;
        bool host_output_written;
    };
    // The buffers are built for 64 frames, so 65 is refused with no processor call. In the second
    // case the processor runs once, and the caller gets a general text instead of the processor's
    // own.
    const Case cases[] = {
        {"longer than the activation allows", 65, true, true, false,
         vartel::clavo_device_adapter::k_block_too_large, 0, false},
        {"processor failure", 64, true, true, true, "device process failed", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buffers = vartel::build_port_buffers(k_stereo, k_stereo, 64);
        HalvingProcessor processor;
        processor.fail = c.fail;
        Lists lists;
        // Room for 80 frames keeps the 65-frame request inside host memory, so the limit being
        // tested is the one of the port buffers.
        HostStereo32 host(80);
        const auto port0 = vartel::port0_channels(&host.in_buffer, &host.out_buffer,
                                                  static_cast<std::uint32_t>(c.frames));
        ASSERT_TRUE(port0);
        const auto status = run_process_flow(processor, buffers, c.has_inputs, c.has_outputs,
                                             lists.view(), *port0, c.frames);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.text);
        EXPECT_EQ(processor.calls, c.processor_calls);
        EXPECT_EQ(host.out[0][0] != -1.0f, c.host_output_written);
    }

    // Ports declared but no views: the input side refuses before the processor runs.
    auto no_views = vartel::build_port_buffers({}, {}, 64);
    HalvingProcessor processor;
    Lists lists;
    HostStereo32 host(8);
    const auto port0 = vartel::port0_channels(&host.in_buffer, &host.out_buffer, 8);
    auto status = run_process_flow(processor, no_views, true, true, lists.view(), *port0, 8);
    EXPECT_EQ(status.error(), "missing input buffer");
    EXPECT_EQ(processor.calls, 0);
    // With the input side switched off the processor does run, and the missing output is noticed
    // only afterwards, hence one call in total.
    status = run_process_flow(processor, no_views, false, true, lists.view(), *port0, 8);
    EXPECT_EQ(status.error(), "missing output buffer");
    EXPECT_EQ(processor.calls, 1);
}

TEST(ProcessFlow, WithoutOutputPortsTheHostOutputIsSilenced) {
    auto buffers = vartel::build_port_buffers(k_stereo, {}, 32);
    HalvingProcessor processor;
    Lists lists;
    HostStereo32 host(32);
    const auto port0 = vartel::port0_channels(&host.in_buffer, &host.out_buffer, 32);
    ASSERT_TRUE(run_process_flow(processor, buffers, true, false, lists.view(), *port0, 32));
    for (int c = 0; c < 2; ++c) {
        for (float s : host.out[c]) {
            ASSERT_EQ(s, 0.0f);
        }
    }
}

// Many blocks on a thread of their own, as a host's audio thread runs them.
TEST(ProcessFlow, BlocksOnAnAudioThreadAllocateAndLockNothing) {
    auto buffers = vartel::build_port_buffers(k_stereo, k_stereo, 128);
    HalvingProcessor processor;
    Lists lists;
    HostStereo32 host(128);
    // Starting at 1 makes the checks fail unless the thread really stores its results.
    std::uint64_t allocations = 1, locks = 1;
    std::thread audio([&] {
        test_support::AllocationScope scope;
        // The lock count belongs to the calling thread and keeps growing, so the baseline has to
        // be read here, on the audio thread.
        const auto locks_before = vartel::lock_acquisitions_on_this_thread();
        for (int block = 0; block < 500; ++block) {
            // Block 128 has 128 frames and block 129 wraps to 0, so empty blocks are run as well.
            const auto frames = static_cast<std::uint32_t>(block % 129); // 0 .. exactly the maximum
            const auto port0 = vartel::port0_channels(&host.in_buffer, &host.out_buffer, frames);
            (void)run_process_flow(processor, buffers, true, true, lists.view(), *port0, frames);
        }
        allocations = scope.allocations();
        locks = vartel::lock_acquisitions_on_this_thread() - locks_before;
    });
    audio.join();
    // Equal to the number of blocks, so none was refused before the processor, not even the empty
    // ones.
    EXPECT_EQ(processor.calls, 500);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

} // namespace
