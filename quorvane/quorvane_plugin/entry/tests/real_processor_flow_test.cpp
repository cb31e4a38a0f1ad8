// The adapter's audio path around the product's own clip processor: host events mapped, port 0
// copied in, the processor run, port 0 copied out, on a thread of its own over many blocks.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "quorvane_core_device/clip_processor.hpp"
#include "support/direct_context.hpp"
#include "support/fake_clap_events.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"
#include "vartel_clavo_device_adapter/plugin/process_flow.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

namespace cdi = core_device_interface;
using namespace vartel::clavo_device_adapter;

// Runs two clip processors over the same input and compares their output bit for bit. One goes
// through the adapter, with map_clap_input_events filling its event list and run_process_flow
// working on the host's buffers, while the reference gets a context built directly on its own
// buffers. An editor thread keeps changing a parameter through the shared ParamSyncState.
// Processors, buffers and lists are all built before the audio thread starts, because that thread
// must finish with no allocation and no lock.
constexpr std::uint64_t k_max_frames = 256;
constexpr std::array<std::uint64_t, 1> k_stereo{2};

// The event lists for one processor, reserved up front so that filling them on the audio thread
// takes no memory. Each processor has its own set, so the output of one cannot mix with that of
// the other.
struct Lists {
    cdi::EventList<cdi::DeviceEvent> input = cdi::EventList<cdi::DeviceEvent>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord24> out24 =
        cdi::EventList<cdi::OutputRecord24>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord16> out16 =
        cdi::EventList<cdi::OutputRecord16>::with_capacity(256);
    cdi::EventList<cdi::ParamChange> params = cdi::EventList<cdi::ParamChange>::with_capacity(256);
    ProcessEventLists view() { return {input, out24, out16, params}; }
};

// Each call makes a fresh parameter block and telemetry state. If the two processors shared them,
// a change made by one run could alter the other and the comparison would mean nothing.
std::unique_ptr<quorvane::ClipProcessor> make_processor() {
    auto processor = std::make_unique<quorvane::ClipProcessor>(
        std::make_shared<quorvane::ParameterBlock>(), std::make_shared<quorvane::TelemetryState>(),
        k_max_frames, 48000.0);
    EXPECT_TRUE(processor->start_processing());
    return processor;
}

TEST(RealProcessorFlow, AdapterAddsAndLosesNothingAndTheAudioThreadNeverAllocatesOrLocks) {
    auto through_adapter = make_processor();
    auto reference = make_processor();
    auto adapter_buffers = vartel::build_port_buffers(k_stereo, k_stereo, k_max_frames);
    auto reference_buffers = vartel::build_port_buffers(k_stereo, k_stereo, k_max_frames);
    Lists adapter_lists, reference_lists;
    NoteIdTable notes(0);
    ParamSyncState params(std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9});

    // The host's 64-bit port 0, in place; refilled every block.
    std::array<std::vector<double>, 2> host;
    std::array<double*, 2> host_ptrs{};
    for (int c = 0; c < 2; ++c) {
        host[c].resize(k_max_frames);
        host_ptrs[c] = host[c].data();
    }
    // The 32-bit pointer is null and the 64-bit one set, so the flow has to take the double path.
    clap::clap_audio_buffer host_buffer{nullptr, host_ptrs.data(), 2, 0, 0};
    adapter_test::FakeInputEvents in;
    // With the note and the MIDI event this makes 302 events for a list of 256, so the overflow
    // case runs on the audio thread too. Offsets reach 63, although the first block has no frames.
    for (std::uint32_t i = 0; i < 300; ++i) { // more than the list holds
        in.add(adapter_test::param_value(4, 0.001 * i, i % 64));
    }
    in.add(adapter_test::note(clap::CLAP_EVENT_NOTE_ON, -1, 0, 0, 60));
    in.add(adapter_test::midi(0x90, 60, 100));
    adapter_test::FakeOutputEvents out(1 << 16);

    std::atomic<bool> stop_editor{false};
    std::thread editor([&] { // the editor's changes arrive from the main thread meanwhile
        for (int i = 0; !stop_editor; ++i) {
            // The value is set between gesture begin and end, as in a drag. It uses parameter 2,
            // while the host's events use 4.
            params.mark_gesture_begin(2);
            params.set_gui_pending_value(2, 0.5 + 0.001 * (i % 100));
            params.mark_gesture_end(2);
            std::this_thread::yield();
        }
    });

    // Both start at 1, so the checks for zero fail if the audio thread never stores its counts.
    std::uint64_t allocations = 1, locks = 1;
    bool all_equal = true;
    int blocks_with_events = 0;
    std::thread audio([&] {
        test_support::AllocationScope scope;
        const auto locks_before = vartel::lock_acquisitions_on_this_thread();
        for (int block = 0; block < 400; ++block) {
            // Block lengths jump about: 0, 37, 74 and so on, with block 7 giving 259 % 257 = 2. As
            // 257 is prime, the 400 blocks cover every length from 0 to 256.
            const std::uint32_t frames =
                static_cast<std::uint32_t>((block * 37) % (k_max_frames + 1));
            for (int c = 0; c < 2; ++c) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // The channel number shifts the phase, so swapped channels would show as a
                    // difference.
                    host[c][i] = 0.9 * std::sin(0.01 * (block * 1000 + i) + c);
                }
            }
            // The reference sees the same input in its own working buffers.
            for (int c = 0; c < 2; ++c) {
                // Copied before the flow runs, because the flow overwrites the host's buffer with
                // its output.
                auto* dst = static_cast<double*>(reference_buffers.input_views[0].channels[c].data);
                for (std::uint32_t i = 0; i < frames; ++i)
                    dst[i] = host[c][i];
            }
            adapter_lists.input.clear();
            // Host events come on every 50th block, eight in all (0 to 350). The other blocks pass
            // null and can only pick up the editor's changes.
            map_clap_input_events(notes, params, block % 50 == 0 ? in.get() : nullptr, out.get(),
                                  adapter_lists.input);
            blocks_with_events += adapter_lists.input.empty() ? 0 : 1;
            reference_lists.input.clear();
            // The mapped events are copied, not mapped a second time, since the editor may have
            // set another value by then.
            for (const auto& e : adapter_lists.input.as_slice())
                reference_lists.input.push(e);

            // The same buffer is passed as input and output, which makes this in-place processing.
            const auto port0 = vartel::port0_channels(&host_buffer, &host_buffer, frames);
            const auto status = run_process_flow(*through_adapter, adapter_buffers, true, true,
                                                 adapter_lists.view(), *port0, frames);
            cdi::ProcessContext context = adapter_test::direct_context(
                reference_buffers, k_max_frames, frames, reference_lists.input,
                reference_lists.out24, reference_lists.out16, reference_lists.params);
            const auto reference_status = reference->process(context);
            all_equal = all_equal && status.has_value() && reference_status.has_value() &&
                        *status == *reference_status;
            for (int c = 0; c < 2 && all_equal; ++c) {
                auto* ref =
                    static_cast<const double*>(reference_buffers.output_views[0].channels[c].data);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // Comparing bits tells 0.0 from -0.0 and lets identical NaNs match; == would
                    // do the opposite in both cases.
                    if (std::bit_cast<std::uint64_t>(ref[i]) !=
                        std::bit_cast<std::uint64_t>(host[c][i])) {
                        all_equal = false;
                        break;
                    }
                }
            }
        }
        // Read while the scope is open. The counts cover the reference run and the list copies as
        // well as the adapter.
        allocations = scope.allocations();
        locks = vartel::lock_acquisitions_on_this_thread() - locks_before;
    });
    audio.join();
    // The editor is stopped only after the audio thread has ended, so its changes can arrive up to
    // the last block.
    stop_editor = true;
    editor.join();

    EXPECT_TRUE(all_equal);
    // Host events account for eight blocks, so a ninth proves that at least one editor change came
    // through.
    EXPECT_GT(blocks_with_events, 8);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

} // namespace
