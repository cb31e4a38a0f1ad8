// The adapter's audio path on a thread of its own over many blocks, at the default log level:
// 32-bit, 64-bit, in-place, both widths, a mono host on stereo working buffers, 0 frames and
// exactly the maximum, notes, MIDI and parameter values, more events than the lists hold,
// active flushes, and editor changes arriving from the main thread meanwhile.
//
// Each block is also given to a second processor of the same kind, driven directly with the
// same input and the same events: the host must receive exactly that processor's output (the
// adapter adds nothing and loses nothing). The audio thread must neither allocate nor lock.
// Run once with the product's own device and once with a fake.

#include "vartel_clavo_device_adapter/plugin/audio_processor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

#include "quorvane_core_device/device.hpp"
#include "support/audio_fakes.hpp"
#include "support/audio_harness.hpp"
#include "support/direct_context.hpp"
#include "support/fake_clap_events.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

namespace cdi = core_device_interface;
using namespace vartel::clavo_device_adapter;
using adapter_test::AudioHarness;

// Sizes the host's arrays and is also the maximum both processors are set up with, so no block may
// be longer.
constexpr std::uint32_t k_max_frames = 256;
// With seven shapes taken in turn, 420 blocks give each shape 60 blocks.
constexpr int k_blocks = 420;

// The mono shapes have one host channel while the processor still works on two, and both_widths
// offers float and double pointers at once.
enum class HostShape { stereo32, stereo64, in_place32, in_place64, mono32, mono64, both_widths };
constexpr std::array k_shapes{HostShape::stereo32,   HostShape::stereo64, HostShape::in_place32,
                              HostShape::in_place64, HostShape::mono32,   HostShape::mono64,
                              HostShape::both_widths};

// both_widths counts as 64-bit here, so the expected input and output for it are the doubles, not
// the floats.
bool is_32(HostShape s) {
    return s == HostShape::stereo32 || s == HostShape::in_place32 || s == HostShape::mono32;
}
bool is_in_place(HostShape s) {
    return s == HostShape::in_place32 || s == HostShape::in_place64;
}
std::uint32_t host_channels(HostShape s) {
    return s == HostShape::mono32 || s == HostShape::mono64 ? 1 : 2;
}

// 0 frames, exactly the maximum, and lengths in between.
std::uint32_t frames_of(int block) {
    // The zero case is tested first, so block 77, a multiple of both 11 and 7, has 0 frames. As 11
    // and 7 share no factor, the empty blocks go round all the shapes.
    if (block % 11 == 0) {
        return 0;
    }
    if (block % 7 == 0) {
        return k_max_frames;
    }
    // Block 1 gives 37 frames and block 8 gives 296 % 256 = 40. The remainder stays below the
    // maximum, which is why that length needs its own case above.
    return static_cast<std::uint32_t>((block * 37) % k_max_frames);
}

// The host's port 0 storage in both widths; everything allocated before the audio thread runs.
struct HostBuffers {
    std::array<std::array<float, k_max_frames>, 2> in32{}, out32{};
    std::array<std::array<double, k_max_frames>, 2> in64{}, out64{};
    std::array<std::array<double, k_max_frames>, 2> given{}; // the input as the processor sees it
    std::array<float*, 2> in32_ptrs{}, out32_ptrs{};
    std::array<double*, 2> in64_ptrs{}, out64_ptrs{};
    // The pointer arrays point into this same object, so a copied or moved HostBuffers would still
    // refer to the old one. It has to be built in place and stay there.
    HostBuffers() {
        for (int c = 0; c < 2; ++c) {
            in32_ptrs[c] = in32[c].data();
            out32_ptrs[c] = out32[c].data();
            in64_ptrs[c] = in64[c].data();
            out64_ptrs[c] = out64[c].data();
        }
    }

    // Fills this block's input and answers port 0's two buffers.
    std::pair<clap::clap_audio_buffer, clap::clap_audio_buffer> prepare(HostShape shape, int block,
                                                                        std::uint32_t frames) {
        const std::uint32_t channels = host_channels(shape);
        for (std::uint32_t c = 0; c < 2; ++c) {
            for (std::uint32_t i = 0; i < k_max_frames; ++i) {
                // The block number shifts the phase so that blocks carry different signals, and
                // adding c keeps the two channels apart, so swapped channels or stale input would
                // show.
                const double x = 1.4 * std::sin(0.013 * (block * 1000.0 + i) + c);
                const float x32 = static_cast<float>(x);
                const bool fed = c < channels && i < frames;
                // For 32-bit shapes the expected input goes through float first, because the
                // host's samples have already lost that precision. Channels the host lacks and
                // frames past the block's length count as silence, so a mono host feeds 0.0 to the
                // second channel.
                given[c][i] = !fed ? 0.0 : is_32(shape) ? static_cast<double>(x32) : x;
                in32[c][i] = x32;
                in64[c][i] = x;
                // In place, the output storage must start out holding the input. Otherwise it
                // holds 5, well outside the input's range of -1.4 to 1.4, so that a frame left
                // unwritten stands out.
                out32[c][i] = is_in_place(shape) ? x32 : 5.0f;
                out64[c][i] = is_in_place(shape) ? x : 5.0;
            }
        }
        clap::clap_audio_buffer in{}, out{};
        in.channel_count = out.channel_count = channels;
        out.constant_mask = 0b11; // the adapter must clear it when it writes
        switch (shape) {
        case HostShape::stereo32:
        case HostShape::mono32:
            in.data32 = in32_ptrs.data();
            out.data32 = out32_ptrs.data();
            break;
        case HostShape::stereo64:
        case HostShape::mono64:
            in.data64 = in64_ptrs.data();
            out.data64 = out64_ptrs.data();
            break;
        // Input and output share one pointer array here, so writing the output overwrites the
        // input. The reference therefore reads `given`, which the adapter cannot reach.
        case HostShape::in_place32:
            in.data32 = out32_ptrs.data();
            out.data32 = out32_ptrs.data();
            break;
        case HostShape::in_place64:
            in.data64 = out64_ptrs.data();
            out.data64 = out64_ptrs.data();
            break;
        case HostShape::both_widths:
            in.data32 = in32_ptrs.data();
            in.data64 = in64_ptrs.data();
            out.data32 = out32_ptrs.data();
            out.data64 = out64_ptrs.data();
            break;
        }
        // The returned buffers only borrow this object's storage, and the next call to prepare
        // overwrites the samples.
        return {in, out};
    }

    // Whether the host's output holds exactly `reference` (narrowed for a 32-bit block).
    bool holds(HostShape shape, const cdi::AudioPortBuffer& reference, std::uint32_t frames) const {
        for (std::uint32_t c = 0; c < host_channels(shape); ++c) {
            const auto* ref = static_cast<const double*>(reference.channels[c].data);
            for (std::uint32_t i = 0; i < frames; ++i) {
                // Comparing bits is stricter than ==: 0.0 and -0.0 differ, while a NaN equals the
                // same NaN. The reference is always double and is narrowed only for 32-bit shapes.
                const bool same = is_32(shape)
                                      ? std::bit_cast<std::uint32_t>(out32[c][i]) ==
                                            std::bit_cast<std::uint32_t>(static_cast<float>(ref[i]))
                                      : std::bit_cast<std::uint64_t>(out64[c][i]) ==
                                            std::bit_cast<std::uint64_t>(ref[i]);
                if (!same) {
                    return false;
                }
            }
        }
        // A block of 0 frames compares nothing and so always passes.
        return true;
    }
};

// The reference processor's own buffers and lists.
struct Reference {
    // Only borrowed: the processor must outlive this object, which the tests ensure by owning it
    // themselves.
    cdi::DeviceProcessor& processor;
    // One input and one output port of two channels each, whatever the host's shape.
    vartel::PortBufferSet buffers = vartel::build_port_buffers(
        std::array<std::uint64_t, 1>{2}, std::array<std::uint64_t, 1>{2}, k_max_frames);
    // 256 matches the length at which the run counts the adapter's list as full, so a full list
    // can be copied without losing events.
    cdi::EventList<cdi::DeviceEvent> events = cdi::EventList<cdi::DeviceEvent>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord24> out24 =
        cdi::EventList<cdi::OutputRecord24>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord16> out16 =
        cdi::EventList<cdi::OutputRecord16>::with_capacity(256);
    cdi::EventList<cdi::ParamChange> changes = cdi::EventList<cdi::ParamChange>::with_capacity(256);
    cdi::EventList<cdi::OutputRecord24> none24;
    cdi::EventList<cdi::OutputRecord16> none16;
    cdi::EventList<cdi::ParamChange> no_changes;

    // Takes the list the adapter built for its own processor, not the host's events. Both
    // processors thus get the same events, including the editor's changes, whose timing the test
    // cannot predict.
    void take_events(const cdi::EventList<cdi::DeviceEvent>& from) {
        events.clear();
        for (const auto& e : from.as_slice()) {
            events.push(e);
        }
    }
    // Runs one block on the prepared input. The output lists are emptied first, or they would fill
    // up over the run; the events must already have been set by take_events.
    std::expected<std::uint8_t, cdi::StaticText> block(const HostBuffers& host,
                                                       std::uint32_t frames) {
        for (int c = 0; c < 2; ++c) {
            auto in = buffers.input_views[0].channel<double>(c);
            for (std::uint32_t i = 0; i < frames; ++i) {
                in[i] = host.given[c][i];
            }
        }
        out24.clear();
        out16.clear();
        changes.clear();
        cdi::ProcessContext context = adapter_test::direct_context(buffers, k_max_frames, frames,
                                                                   events, out24, out16, changes);
        return processor.process(context);
    }
    // Runs the processor for 0 frames with the events last taken, so that its state follows the
    // adapter's processor. The output lists passed here are the ones without reserved capacity.
    void flush() {
        cdi::ProcessContext context = adapter_test::direct_context(
            buffers, k_max_frames, 0, events, none24, none16, no_changes, false);
        (void)processor.process(context);
    }
};

// Both totals start at 1 and are overwritten only at the end of the audio thread, so a run that
// never got there cannot pass as free of allocations and locks.
struct RunResult {
    std::uint64_t allocations = 1;
    std::uint64_t locks = 1;
    int mismatched_blocks = 0;
    int failed_blocks = 0;
    int masks_left_set = 0;
    int blocks_with_events = 0;
    int blocks_with_full_list = 0;
    int flushes_run = 0;
};

// The host's event lists, built before the audio thread starts.
struct HostEvents {
    adapter_test::FakeInputEvents few;
    adapter_test::FakeInputEvents many; // more than the lists hold
    adapter_test::FakeOutputEvents to_host{4096};
    HostEvents() {
        few.add(adapter_test::note(clap::CLAP_EVENT_NOTE_ON, -1, 0, 0, 60, 0.8, 2));
        few.add(adapter_test::midi(0x90, 62, 100, 0, 5));
        few.add(adapter_test::param_value(5, 0.4, 3));
        few.add(adapter_test::midi(0x80, 62, 0, 0, 9));
        few.add(adapter_test::note(clap::CLAP_EVENT_NOTE_OFF, -1, 0, 0, 60, 0.0, 11));
        // 300 events are more than the 256 a list holds; the values climb from 0.2 to 0.798.
        for (std::uint32_t i = 0; i < 300; ++i) {
            many.add(adapter_test::param_value(4, 0.2 + 0.002 * i, i % 200));
        }
    }
};

// Drives the adapter and the reference side by side on a new thread while this thread, as the
// editor on the main thread, keeps parameter changes pending.
RunResult run_blocks(AudioHarness& harness, PluginAudioProcessor& audio,
                     cdi::DeviceProcessor& reference_processor) {
    // Everything large is built here, before the counted section starts on the other thread. The
    // heap also gives HostBuffers the fixed address its inner pointers need.
    auto host = std::make_unique<HostBuffers>();
    auto reference = std::make_unique<Reference>(Reference{reference_processor});
    HostEvents events;
    RunResult result;
    std::atomic<bool> audio_done{false};

    std::thread audio_thread([&] {
        // Opened inside the audio thread, and the lock count is read there too, so starting the
        // thread stays outside both measurements.
        test_support::AllocationScope scope;
        const std::uint64_t locks_before = vartel::lock_acquisitions_on_this_thread();
        for (int block = 0; block < k_blocks; ++block) {
            const HostShape shape = k_shapes[static_cast<std::size_t>(block) % k_shapes.size()];
            const std::uint32_t frames = frames_of(block);
            auto [in, out] = host->prepare(shape, block, frames);
            // Blocks 3, 53 and so on up to 403, nine in all, carry the long list; the 84 multiples
            // of 5 carry the short one. The two sets never meet, and the other blocks pass a null
            // list.
            const clap::clap_input_events* from_host = block % 50 == 3  ? events.many.get()
                                                       : block % 5 == 0 ? events.few.get()
                                                                        : nullptr;
            // Emptied for each block so that output from many blocks cannot pile up in the list.
            events.to_host.clear();
            const clap::clap_process process{
                block, frames, nullptr, &in, &out, 1, 1, from_host, events.to_host.get()};
            const auto status = audio_processor_process(audio, process);

            result.blocks_with_events += audio.input_events.empty() ? 0 : 1;
            result.blocks_with_full_list += audio.input_events.len() == 256 ? 1 : 0;
            // Must follow the adapter's call, since only then does its list hold this block's
            // events.
            reference->take_events(audio.input_events);
            const auto expected = reference->block(*host, frames);
            // The adapter's status is one above the processor's, because CLAP reserves 0 for an
            // error and starts its normal answers at 1. A failed block is not compared as well, so
            // it counts once.
            if (!status || !expected || *status != *expected + 1) {
                ++result.failed_blocks;
            } else if (!host->holds(shape, reference->buffers.output_views[0], frames)) {
                ++result.mismatched_blocks;
            }
            // prepare set both bits, so anything still set means the adapter left the host
            // believing that a channel is constant.
            result.masks_left_set += out.constant_mask != 0 ? 1 : 0;

            // The flush runs on the audio thread between two blocks, as CLAP allows for an active
            // plug-in, so its allocations and locks count towards the same totals.
            if (block % 9 == 4) { // the host flushes parameters between blocks
                audio_processor_flush(audio, events.few.get(), events.to_host.get());
                if (!audio.input_events.empty()) {
                    reference->take_events(audio.flush_input_events);
                    reference->flush();
                    ++result.flushes_run;
                }
            }
        }
        result.allocations = scope.allocations();
        result.locks = vartel::lock_acquisitions_on_this_thread() - locks_before;
        // Stored last, because it ends the editor loop on the other thread.
        audio_done = true;
    });

    // The editor's changes, made on the main thread while the blocks run.
    auto loop = vartel::run_loop::RunLoop::current();
    // Keeps making whole gestures until the audio thread is done, the value cycling from 0.3 to
    // 0.696. Each value lies between a begin and an end, as a host expects of a user's edit.
    for (int i = 0; !audio_done; ++i) {
        harness.main.param_sync->mark_gesture_begin(2);
        harness.main.param_sync->set_gui_pending_value(2, 0.3 + 0.004 * (i % 100));
        harness.main.param_sync->mark_gesture_end(2);
        loop->pump_once();
    }
    // The join makes the thread's writes to `result`, which are plain integers, visible here
    // before they are returned.
    audio_thread.join();
    return result;
}

void expect_clean_run(const RunResult& r) {
    EXPECT_EQ(r.allocations, 0u);
    EXPECT_EQ(r.locks, 0u);
    EXPECT_EQ(r.failed_blocks, 0);
    EXPECT_EQ(r.mismatched_blocks, 0);
    EXPECT_EQ(r.masks_left_set, 0);
    // The lower bounds guard against a run that passes because nothing happened. The host's lists
    // alone offer 84 + 9 = 93 blocks with events, and more than 84 are required.
    EXPECT_GT(r.blocks_with_events, k_blocks / 5);
    // At least 8 full lists are required, and the schedule sends nine long ones.
    EXPECT_GE(r.blocks_with_full_list, k_blocks / 50);
    EXPECT_GE(r.flushes_run, k_blocks / 9);
}

TEST(AudioProcessorAudioThread, FakeProcessorOutputReachesTheHostUnchangedWithoutAllocOrLock) {
    auto log = std::make_shared<adapter_test::ProcessorLog>();
    AudioHarness harness(std::make_unique<adapter_test::AudioFakeDevice>(
                             std::make_shared<adapter_test::AudioFakeDevice::Calls>(), log),
                         adapter_test::stereo_layout(), {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1);
    auto audio =
        audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 16, k_max_frames);
    ASSERT_TRUE(audio.has_value()) << audio.error();
    adapter_test::StatefulProcessor reference;

    expect_clean_run(run_blocks(harness, **audio, reference));
    // One call for each of the 420 blocks would not be enough: active flushes must reach the
    // processor as well.
    EXPECT_GT(log->process_calls, k_blocks);
    audio_processor_deactivate(std::move(*audio), harness.main);
}

// Drops every notification; creating a device takes a sink, and this test has no use for what it
// reports.
class NullSink final : public cdi::DeviceEventSink {
public:
    void notify(cdi::DeviceNotification) override {}
};

TEST(AudioProcessorAudioThread, ProductProcessorOutputReachesTheHostUnchangedWithoutAllocOrLock) {
    // Starts without a device, because the product's own comes from the registry and is installed
    // below.
    AudioHarness harness(nullptr, adapter_test::stereo_layout(), {1, 2, 4, 5, 7, 9}, 1);
    const auto registry = quorvane::make_quorvane_device_registry(std::nullopt);
    auto device =
        registry->create_device(quorvane::standard_device_type, 1, std::make_shared<NullSink>());
    ASSERT_TRUE(device.has_value());
    harness.install_device(std::move(*device));
    // A second device of the same edition builds the reference processor.
    auto twin =
        registry->create_device(quorvane::standard_device_type, 2, std::make_shared<NullSink>());
    ASSERT_TRUE(twin.has_value());
    // Uses the same maximum and sample rate as the adapter's activation below; with other settings
    // the outputs could not be expected to agree bit for bit.
    auto reference = (*twin)->activate(k_max_frames, 48000.0);
    ASSERT_TRUE(reference.has_value());
    // No adapter drives the reference, so the test itself must start it before the run and stop it
    // afterwards.
    ASSERT_TRUE((*reference)->start_processing().has_value());

    auto audio =
        audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 16, k_max_frames);
    ASSERT_TRUE(audio.has_value()) << audio.error();

    expect_clean_run(run_blocks(harness, **audio, **reference));
    audio_processor_deactivate(std::move(*audio), harness.main);
    (*reference)->stop_processing();
    // The processor goes back to the device that made it, and only after it has been stopped and
    // run_blocks no longer borrows it.
    ASSERT_TRUE((*twin)->deactivate(std::move(*reference)).has_value());
}

} // namespace
