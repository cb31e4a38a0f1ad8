// One block and one active flush through the adapter: the status the host receives, every
// refusal and its text, the events the processor is given, and the flush's lists.

#include "vartel_clavo_device_adapter/plugin/audio_processor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/audio_fakes.hpp"
#include "support/audio_harness.hpp"
#include "support/fake_clap_events.hpp"
#include "support/kept_log.hpp"
#include "vartel_utils/port0_channels.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::audio_processor_log;
using adapter_test::AudioFakeDevice;
using adapter_test::AudioHarness;
using adapter_test::KeptLog;

// Given to audio_processor_activate as the largest block, so 65 frames is the smallest count
// refused for size. The flush test expects the same 64 back as original_block_size.
constexpr std::uint32_t k_max_frames = 64;
// A value that float and double both hold exactly, so the plain != comparisons below work in
// either width. It also differs from the 0.25 input, so input copied through to the output counts
// as a write.
constexpr float k_untouched = -7.0f;

// The host's port 0 in both widths, separate input and output channels.
struct HostPort0 {
    // Each channel has one element more than the largest block, so the 65-frame case still has
    // host memory behind every frame it announces.
    std::array<std::array<float, k_max_frames + 1>, 2> in32{}, out32{};
    std::array<std::array<double, k_max_frames + 1>, 2> in64{}, out64{};
    // These point into this object's own sample arrays, and the buffers made below point at these
    // pointer arrays. A copied HostPort0 would therefore still lead to the original's samples, so
    // the object has to stay in place until the block is done.
    std::array<float*, 2> in32_ptrs{}, out32_ptrs{};
    std::array<double*, 2> in64_ptrs{}, out64_ptrs{};
    HostPort0() {
        for (int c = 0; c < 2; ++c) {
            for (std::uint32_t i = 0; i <= k_max_frames; ++i) {
                in32[c][i] = 0.25f;
                in64[c][i] = 0.25;
                out32[c][i] = k_untouched;
                out64[c][i] = k_untouched;
            }
            in32_ptrs[c] = in32[c].data();
            out32_ptrs[c] = out32[c].data();
            in64_ptrs[c] = in64[c].data();
            out64_ptrs[c] = out64[c].data();
        }
    }
    // The first two fields are the 32-bit and the 64-bit channel pointers. Setting just one of
    // them is how a CLAP host states the sample width of a port.
    clap::clap_audio_buffer in_64() { return {nullptr, in64_ptrs.data(), 2, 0, 0}; }
    clap::clap_audio_buffer out_64() { return {nullptr, out64_ptrs.data(), 2, 0, 0}; }
    clap::clap_audio_buffer in_32() { return {in32_ptrs.data(), nullptr, 2, 0, 0}; }
    // Scans both widths and the extra element too, so a write in the wrong width or past the block
    // is also found.
    bool outputs_untouched() const {
        for (int c = 0; c < 2; ++c) {
            for (std::uint32_t i = 0; i <= k_max_frames; ++i) {
                if (out64[c][i] != k_untouched || out32[c][i] != k_untouched) {
                    return false;
                }
            }
        }
        return true;
    }
};

// One activated processor over a fake device. The test keeps its own shared ownership of the log
// because the device itself moves into the harness, and the log is how a test learns what the
// processor was given.
struct Active {
    std::shared_ptr<AudioFakeDevice::Calls> calls = std::make_shared<AudioFakeDevice::Calls>();
    std::shared_ptr<adapter_test::ProcessorLog> log =
        std::make_shared<adapter_test::ProcessorLog>();
    std::unique_ptr<AudioHarness> harness;
    std::unique_ptr<PluginAudioProcessor> audio;

    explicit Active(bool processor_fails = false) {
        auto device = std::make_unique<AudioFakeDevice>(calls, log);
        if (processor_fails) {
            // Has to be set before the device moves into the harness below. The text shows up
            // again in the flush path's log line, while a failed block answers only
            // k_device_process_failed.
            device->fail_process = "clip stage broke";
        }
        harness = std::make_unique<AudioHarness>(std::move(device));
        auto made = audio_processor_activate(harness->main, *harness->main.shared, 48000.0, 1,
                                             k_max_frames);
        // EXPECT rather than ASSERT, because a failing ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(made.has_value());
        audio = std::move(*made);
    }
    // The body runs before the members are destroyed, so the harness is still alive while its
    // main-thread record is used for deactivation.
    ~Active() { audio_processor_deactivate(std::move(audio), harness->main); }

    // An editor change waiting for the next block: gesture begin, value, gesture end.
    void editor_change(std::uint32_t id, double value) {
        harness->main.param_sync->mark_gesture_begin(id);
        harness->main.param_sync->set_gui_pending_value(id, value);
        harness->main.param_sync->mark_gesture_end(id);
    }
};

TEST(AudioProcessorProcess, StatusAndRefusalsOfOneBlock) {
    enum class Shape {
        stereo64,
        no_ports,
        ports_without_buffers,
        null_sample_pointers,
        mixed_widths,
        above_maximum,
        processor_fails
    };
    struct Case {
        const char* name;
        Shape shape;
        std::string error; // empty: success
        // Tells a refusal made before the processor is called from a failure inside it: in the
        // last case the processor runs once and the block still answers an error.
        bool processor_runs;
    };
    const std::vector<Case> cases = {
        {"64-bit stereo block", Shape::stereo64, "", true},
        {"no audio port at all", Shape::no_ports, "missing audio port 0", false},
        {"port counts without buffers", Shape::ports_without_buffers, "missing audio port 0",
         false},
        {"neither sample pointer", Shape::null_sample_pointers,
         std::string(vartel::k_both_pointers_null_text), false},
        {"32-bit input, 64-bit output", Shape::mixed_widths,
         std::string(vartel::k_mixed_width_text), false},
        {"one frame above the maximum", Shape::above_maximum, std::string(k_block_too_large),
         false},
        {"processor failure", Shape::processor_fails, std::string(k_device_process_failed), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new instance and new host buffers, so the call count starts from zero
        // and no sample or event carries over.
        Active active(c.shape == Shape::processor_fails);
        HostPort0 host;
        clap::clap_audio_buffer in = host.in_64(), out = host.out_64();
        std::uint32_t frames = 48;
        std::uint32_t in_count = 1, out_count = 1;
        const clap::clap_audio_buffer* in_ptr = &in;
        clap::clap_audio_buffer* out_ptr = &out;
        switch (c.shape) {
        case Shape::no_ports:
            // The buffer pointers stay valid here and only the counts are zero. The next shape is
            // the reverse, a count of one with null pointers, and both must give the same text.
            in_count = out_count = 0;
            break;
        case Shape::ports_without_buffers:
            in_ptr = nullptr;
            out_ptr = nullptr;
            break;
        case Shape::null_sample_pointers:
            // in_64() already left the 32-bit pointer null, so after this the port has no samples
            // in either width.
            in.data64 = nullptr;
            break;
        // Only the input changes to 32-bit. The output stays 64-bit, so the two sides of port 0
        // disagree.
        case Shape::mixed_widths:
            in = host.in_32();
            break;
        case Shape::above_maximum:
            frames = k_max_frames + 1;
            break;
        default:
            break;
        }
        // A mark in the working input buffer shows whether the block touched it.
        auto working_in = active.audio->port_buffers.input_views[0].channel<double>(0);
        // Differs from the host's 0.25, so copying the host's input into the working buffer would
        // overwrite it.
        working_in[0] = 99.0;

        active.editor_change(2, 0.75);
        adapter_test::FakeOutputEvents to_host;
        // The steady time of -1 means the host has none to give. The input event list is null, so
        // whatever reaches to_host comes from the editor's change.
        const clap::clap_process block{-1,       frames,    nullptr, in_ptr,       out_ptr,
                                       in_count, out_count, nullptr, to_host.get()};
        const auto status = audio_processor_process(*active.audio, block);

        if (c.error.empty()) {
            // Stops the case here on failure, since the next line dereferences the status and that
            // needs a value.
            ASSERT_TRUE(status.has_value()) << status.error();
            EXPECT_EQ(*status, clap::CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
            // Index 47 is the last of the 48 frames, and checking the second channel shows that
            // the block reached both its end and its last channel.
            EXPECT_NE(host.out64[1][47], k_untouched);
            EXPECT_EQ(host.out64[1][48], k_untouched) << "only the block's frames are written";
        } else {
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(status.error(), c.error);
        }
        EXPECT_EQ(active.log->process_calls, c.processor_runs ? 1 : 0);
        if (!c.error.empty()) {
            // This covers the processor failure too: although the processor ran, nothing of that
            // block may reach the host's output.
            EXPECT_TRUE(host.outputs_untouched());
        }
        if (c.shape == Shape::above_maximum) {
            EXPECT_EQ(working_in[0], 99.0) << "refused before any working buffer is touched";
        }
        // The editor's change reached the host whatever became of the audio.
        ASSERT_EQ(to_host.kept().size(), 3u);
        EXPECT_EQ(to_host.kept()[0].type, clap::CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(to_host.kept()[1].type, clap::CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(to_host.kept()[1].value, 0.75);
        EXPECT_EQ(to_host.kept()[2].type, clap::CLAP_EVENT_PARAM_GESTURE_END);
    }
}

// The three editor events and 300 host events make 303 for 256 places, so the last 47 host events
// are lost and the block still succeeds.
TEST(AudioProcessorProcess, EventsBeyondTheListCapacityAreDropped) {
    Active active;
    HostPort0 host;
    clap::clap_audio_buffer in = host.in_64(), out = host.out_64();
    adapter_test::FakeInputEvents from_host;
    for (std::uint32_t i = 0; i < 300; ++i) {
        // The remainder keeps every time inside the 64-frame block, and the time recorded at an
        // index then shows which host event landed there.
        from_host.add(adapter_test::param_value(4, 0.001 * i, i % k_max_frames));
    }
    active.editor_change(2, 0.5);
    adapter_test::FakeOutputEvents to_host;
    const clap::clap_process block{-1, k_max_frames,    nullptr,      &in, &out, 1,
                                   1,  from_host.get(), to_host.get()};
    ASSERT_TRUE(audio_processor_process(*active.audio, block).has_value());

    ASSERT_EQ(active.log->event_count, 256u);
    // The editor's three come first (time 0), then the host's in their order.
    EXPECT_EQ(active.log->event_params[0], 2u);
    EXPECT_EQ(active.log->event_params[2], 2u);
    EXPECT_EQ(active.log->event_params[3], 4u);
    EXPECT_EQ(active.log->event_times[3], 0u);
    // With three editor events in front, index 255 holds host event 252, whose time is 252 % 64 =
    // 60.
    EXPECT_EQ(active.log->event_times[255], 252u % k_max_frames);
    // The list still holds its events after the block, at exactly the capacity: it did not grow to
    // take the rest.
    EXPECT_EQ(active.audio->input_events.len(), 256u);
}

TEST(AudioProcessorFlush, RunsTheProcessorOnTheMappedEventsAloneAtTimeZero) {
    struct Case {
        const char* name;
        bool host_event; // a parameter value at time 500
        bool editor_change;
        int expected_calls;
        // An editor change counts three (begin, value, end) and the host's value one, which gives
        // four for both.
        std::size_t expected_events;
    };
    const std::vector<Case> cases = {
        {"nothing to flush", false, false, 0, 0},
        {"a host value at time 500", true, false, 1, 1},
        {"an editor change", false, true, 1, 3},
        {"both", true, true, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Active active;
        adapter_test::FakeInputEvents from_host;
        if (c.host_event) {
            from_host.add(adapter_test::param_value(5, 0.3, 500));
        }
        if (c.editor_change) {
            active.editor_change(1, 0.6);
        }
        adapter_test::FakeOutputEvents to_host;
        audio_processor_flush(*active.audio, from_host.get(), to_host.get());

        EXPECT_EQ(active.log->process_calls, c.expected_calls);
        // Only the editor's events go out. The host's own value is not echoed back to it.
        EXPECT_EQ(to_host.kept().size(), c.editor_change ? 3u : 0u);
        // With no events the processor must not be called at all, so there is no call whose
        // arguments could be checked.
        if (c.expected_calls == 0) {
            continue;
        }
        // A flush carries no audio: zero frames and the audio-block flag off, while the block size
        // reported is still the activated maximum.
        EXPECT_EQ(active.log->frames, 0u);
        EXPECT_EQ(active.log->is_audio_block, 0u);
        EXPECT_EQ(active.log->original_block_size, k_max_frames);
        ASSERT_EQ(active.log->event_count, c.expected_events);
        for (std::size_t i = 0; i < c.expected_events; ++i) {
            // The host's event came in at time 500, beyond even a full 64-frame block, so it has
            // to be moved to 0 as well.
            EXPECT_EQ(active.log->event_times[i], 0u);
        }
        if (c.host_event) {
            // The host's event comes last, after any editor events, the same order as in a block.
            EXPECT_EQ(active.log->event_params[c.expected_events - 1], 5u);
        }
        // What the processor reports from a flush is dropped.
        EXPECT_EQ(active.log->param_change_capacity, 0u);
        EXPECT_FALSE(active.log->param_change_stored);
    }
}

TEST(AudioProcessorFlush, AProcessorFailureIsLoggedAndNothingElse) {
    Active active(true);
    // Discards what was logged before, so the count of one below covers this flush alone.
    audio_processor_log().take();
    adapter_test::FakeInputEvents from_host;
    from_host.add(adapter_test::param_value(5, 0.3, 0));
    // There is no output event list here, and the flush must still run the processor once.
    audio_processor_flush(*active.audio, from_host.get(), nullptr);
    EXPECT_EQ(active.log->process_calls, 1);
    const auto lines = audio_processor_log().take();
    EXPECT_EQ(KeptLog::matching(lines, "ERROR vartel_clavo_device_adapter::plugin::"
                                       "audio_processor] processor.process failed in "
                                       "flush path: clip stage broke\n")
                  .size(),
              1u);
}

} // namespace
