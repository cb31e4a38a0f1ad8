// Activation and deactivation of the audio side: on the main thread, from another thread while
// the main thread pumps the run loop, with the device lent to the editor, with device and
// processor failures, after the run loop is gone, and while the main thread waits inside a
// device call.

#include "vartel_clavo_device_adapter/plugin/audio_processor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "run_loop/promise.hpp"
#include "support/audio_fakes.hpp"
#include "support/audio_harness.hpp"
#include "support/fake_clap_events.hpp"
#include "support/kept_log.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::audio_processor_log;
using adapter_test::AudioFakeDevice;
using adapter_test::AudioHarness;
using adapter_test::KeptLog;

// The full texts that both tables expect while the device is out of its slot. They differ in the
// leading operation name, which tells the two calls apart in a result or a log.
constexpr char k_busy_activate[] = "activate failed: device is busy with an async GUI command";
constexpr char k_busy_deactivate[] = "deactivate failed: device is busy with an async GUI command";

// Holds the counters that a fake device and its processor write to. They are shared because the
// device moves into the harness and the processor is destroyed during a test, while the checks
// still read the counts afterwards.
struct DeviceUnderTest {
    std::shared_ptr<AudioFakeDevice::Calls> calls = std::make_shared<AudioFakeDevice::Calls>();
    std::shared_ptr<adapter_test::ProcessorLog> log =
        std::make_shared<adapter_test::ProcessorLog>();
    std::unique_ptr<AudioFakeDevice> make() {
        return std::make_unique<AudioFakeDevice>(calls, log);
    }
};

quorvane::DeviceError device_error(std::string message) {
    return core_device_interface::new_device_error(
        std::move(message), core_device_interface::DeviceErrorCode::FAILED_PRECONDITION);
}

// What a table row sets up before the call under test. A lent device is taken out of its slot, and
// device_error makes activation fail in the first table and deactivation in the second;
// start_fails appears in the activation table alone.
enum class Arrange { none, device_lent, device_error, start_fails };

// Runs activation through each arrangement, on the main thread and from another one, and checks
// the answer, the thread each step ran on and the cleanup. The expected text is the same on both
// threads, so marshalling must not alter an error.
TEST(AudioProcessorActivation, AnswersAndThreadsOfEveryPath) {
    const quorvane::DeviceError error = device_error("Failed to build the clip processor");
    struct Case {
        const char* name;
        Arrange setup;
        bool from_other_thread;
        std::string error; // empty: success
        // Counts calls that reached the device, not successes: a lent device gives 0, while a
        // device that fails, or a processor that fails to start later, still gives 1.
        int device_activations;
    };
    const std::vector<Case> cases = {
        {"main thread", Arrange::none, false, "", 1},
        {"other thread, main thread pumping", Arrange::none, true, "", 1},
        {"device lent", Arrange::device_lent, false, k_busy_activate, 0},
        {"device lent, other thread", Arrange::device_lent, true, k_busy_activate, 0},
        {"device error", Arrange::device_error, false, "activate failed: " + error.display(), 1},
        {"device error, other thread", Arrange::device_error, true,
         "activate failed: " + error.display(), 1},
        {"start failure", Arrange::start_fails, false,
         "start_processing failed: oversampler not ready", 1},
        {"start failure, other thread", Arrange::start_fails, true,
         "start_processing failed: oversampler not ready", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_processor_log().take();
        DeviceUnderTest fake;
        auto device = fake.make();
        // The failures are set here because the device moves into the harness right after.
        if (c.setup == Arrange::device_error) {
            device->fail_activate = error;
        }
        if (c.setup == Arrange::start_fails) {
            device->fail_start = "oversampler not ready";
        }
        AudioHarness harness(std::move(device));
        std::unique_ptr<quorvane::Device> lent;
        if (c.setup == Arrange::device_lent) {
            // Empties the slot as an async editor command would. The test owns the device until it
            // restores it at the end of the pass.
            lent = std::move(*harness.main.device_slot->take_device());
        }

        // A placeholder error, so an activation that never ran shows up as "not run" and is not
        // mistaken for a real answer.
        std::expected<std::unique_ptr<PluginAudioProcessor>, std::string> result =
            std::unexpected(std::string("not run"));
        std::thread::id caller;
        const auto activate = [&] {
            // Noted inside the call, because the thread that starts the processor must be this
            // one, whichever thread the row uses.
            caller = std::this_thread::get_id();
            result = audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 32, 256);
        };
        if (c.from_other_thread) {
            // The main thread has to keep pumping its run loop meanwhile, since the device part of
            // the activation is sent there and the caller waits for the answer.
            harness.run_elsewhere(activate);
        } else {
            activate();
        }

        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_NE((*result)->processor, nullptr);
            EXPECT_EQ(fake.log->start_calls, 1);
            EXPECT_EQ(fake.log->start_thread, caller) << "started on the activating thread";
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
        EXPECT_EQ(fake.calls->activate, c.device_activations);
        if (c.device_activations > 0) {
            // Holds for the rows from another thread too: the device call moves to the main
            // thread, while starting the processor stays with the caller.
            EXPECT_EQ(fake.calls->activate_thread, harness.main.main_thread_id)
                << "the device runs on the main thread only";
            // The call passes 32 and 256 as its frame bounds; the device is told the upper one.
            EXPECT_EQ(fake.calls->max_frames, 256u);
            EXPECT_EQ(fake.calls->sample_rate, 48000.0);
        }
        if (c.setup == Arrange::start_fails) {
            // Released at once on the activating thread, never handed back to the device.
            EXPECT_EQ(fake.log->destroyed, 1);
            EXPECT_EQ(fake.log->destroy_thread, caller);
            EXPECT_EQ(fake.calls->deactivate, 0);
        }
        const auto lines = audio_processor_log().take();
        // The record naming the marshalled call is written once when the request crosses threads
        // and not at all when the caller is already on the main thread.
        EXPECT_EQ(KeptLog::matching(lines, "'audio_processor.activate'").size(),
                  c.from_other_thread ? 1u : 0u);

        // The failing rows have nothing to deactivate; for the others this ends the activation
        // while the harness still exists.
        if (result) {
            audio_processor_deactivate(std::move(*result), harness.main);
        }
        // Gives the device back before the harness goes, and checks that the slot accepts it.
        if (lent) {
            EXPECT_TRUE(harness.main.device_slot->restore_device(std::move(lent)));
        }
    }
}

// Checks that the buffers and lists are sized at activation, before any block is processed, and
// that exactly one debug record describes the configuration.
TEST(AudioProcessorActivation, AllocatesEverythingForTheMaximumAndLogsTheConfiguration) {
    audio_processor_log().take();
    DeviceUnderTest fake;
    AudioHarness harness(fake.make(), adapter_test::stereo_layout(2, 2), {1, 2}, 1);
    auto audio = audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 1, 512);
    ASSERT_TRUE(audio.has_value()) << audio.error();
    PluginAudioProcessor& a = **audio;

    // The bounds passed are 1 and 512, so the buffers follow the upper one.
    EXPECT_EQ(a.port_buffers.max_frames, 512u);
    ASSERT_EQ(a.port_buffers.input_views.size(), 1u);
    ASSERT_EQ(a.port_buffers.output_views.size(), 1u);
    EXPECT_EQ(a.port_buffers.input_views[0].channel_count, 2u);
    EXPECT_EQ(a.port_buffers.output_views[0].block_size, 512u);
    // The event lists have a fixed capacity of 256, which does not follow the 512 frames of the
    // block.
    for (const auto capacity :
         {a.input_events.capacity(), a.output_list_24.capacity(), a.output_list_16.capacity(),
          a.param_changes.capacity(), a.flush_input_events.capacity()}) {
        EXPECT_EQ(capacity, 256u);
    }
    // These flush lists start without any storage, unlike flush_input_events above.
    EXPECT_EQ(a.flush_output_list_24.capacity(), 0u);
    EXPECT_EQ(a.flush_output_list_16.capacity(), 0u);
    EXPECT_EQ(a.flush_param_changes.capacity(), 0u);
    EXPECT_EQ(a.note_input_port_count, 1u);
    EXPECT_EQ(a.note_id_table.note_input_port_count(), 1u);
    EXPECT_EQ(a.note_id_table.next_note_id(), 1);
    EXPECT_TRUE(a.has_input_ports);
    EXPECT_TRUE(a.has_output_ports);
    // Compares the pointers: the processor must share the instance's parameter state and not work
    // on a copy, or editor changes would not reach it.
    EXPECT_EQ(a.param_sync, harness.main.param_sync);

    const auto lines = audio_processor_log().take();
    // The pattern includes the closing bracket of the logger's name and the start of the message,
    // so other records that merely mention activation do not match.
    const auto activate_lines = KeptLog::matching(
        lines, "vartel_clavo_device_adapter::plugin::audio_processor] activate [");
    ASSERT_EQ(activate_lines.size(), 1u);
    EXPECT_NE(activate_lines[0].find("DEBUG"), std::string::npos);
    // The newline at the end of the expected text makes sure nothing follows the sample rate in
    // the record.
    EXPECT_NE(activate_lines[0].find("activate [com.briso-made.quorvane:quorvane.v1]: in_ports=1, "
                                     "out_ports=1, max_frames=512, sample_rate=48000\n"),
              std::string::npos)
        << activate_lines[0];
    audio_processor_deactivate(std::move(*audio), harness.main);
}

// Uses up a note id in one activation and checks that the next one starts from a clean table and
// the first id again.
TEST(AudioProcessorActivation, ReactivationStartsNoteIdsAndBuffersAfresh) {
    DeviceUnderTest fake;
    AudioHarness harness(fake.make(), adapter_test::stereo_layout(), {1}, 1);
    std::array<double, 64> left{}, right{};
    std::array<double*, 2> channels{left.data(), right.data()};
    // The 32-bit pointer is null and the 64-bit one is set, so this buffer carries double samples.
    // The same buffer serves as input and output below, which makes the block an in-place one.
    clap::clap_audio_buffer buffer{nullptr, channels.data(), 2, 0, 0};
    adapter_test::FakeInputEvents in;
    in.add(adapter_test::note(clap::CLAP_EVENT_NOTE_ON, -1, 0, 3, 64)); // an id is made for it
    // A steady time of -1 means that it is not available, and the null transport means a
    // free-running host. The last null leaves the block without an output event list.
    const clap::clap_process block{-1, 64, nullptr, &buffer, &buffer, 1, 1, in.get(), nullptr};

    auto first = audio_processor_activate(harness.main, *harness.main.shared, 44100.0, 1, 64);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(audio_processor_process(**first, block).has_value());
    // The note-on came with id -1, meaning none given, so the table hands out 1 and moves its
    // counter to 2. The id is filed under port 0, channel 3, key 64, as in the event.
    EXPECT_EQ((*first)->note_id_table.next_note_id(), 2);
    EXPECT_EQ((*first)->note_id_table.entry(0, 3, 64), 1);
    audio_processor_deactivate(std::move(*first), harness.main);
    EXPECT_EQ(fake.calls->deactivate, 1);

    auto second = audio_processor_activate(harness.main, *harness.main.shared, 44100.0, 1, 64);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)->note_id_table.next_note_id(), 1);
    for (std::uint32_t channel = 0; channel < NoteIdTable::k_channels; ++channel) {
        for (std::uint32_t key = 0; key < NoteIdTable::k_keys; ++key) {
            // Looks at each channel and key and not just the one used before. The assertion stops
            // at the first stale entry instead of reporting thousands.
            ASSERT_EQ((*second)->note_id_table.entry(0, channel, key), NoteIdTable::k_no_note);
        }
    }
    EXPECT_EQ(fake.calls->activate, 2);
    audio_processor_deactivate(std::move(*second), harness.main);
}

// Runs deactivation through each arrangement on both threads. It returns nothing, so failures are
// visible in the log alone; in each row the processor must be stopped on the caller's thread and
// destroyed.
TEST(AudioProcessorDeactivation, StopsFirstThenHandsBackOnTheMainThreadAndLogsFailures) {
    const quorvane::DeviceError error = device_error("Failed to release the clip processor");
    struct Case {
        const char* name;
        Arrange setup;
        bool from_other_thread;
        std::string error_record; // empty: none
        // Whether the device received the processor, not whether it succeeded: a device that
        // reports an error was still called, while a lent one could not be.
        bool handed_back;
    };
    const std::vector<Case> cases = {
        {"main thread", Arrange::none, false, "", true},
        {"other thread, main thread pumping", Arrange::none, true, "", true},
        {"device lent", Arrange::device_lent, false, k_busy_deactivate, false},
        {"device lent, other thread", Arrange::device_lent, true, k_busy_deactivate, false},
        {"device error", Arrange::device_error, false, "deactivate failed: " + error.display(),
         true},
        {"device error, other thread", Arrange::device_error, true,
         "deactivate failed: " + error.display(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceUnderTest fake;
        auto device = fake.make();
        // Kept because the failure is set after the device has moved into the harness, which then
        // owns it.
        AudioFakeDevice* raw = device.get();
        AudioHarness harness(std::move(device));
        auto audio = audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 1, 128);
        ASSERT_TRUE(audio.has_value());
        if (c.setup == Arrange::device_error) {
            raw->fail_deactivate = error;
        }
        std::unique_ptr<quorvane::Device> lent;
        if (c.setup == Arrange::device_lent) {
            // Taken after the activation, which itself needs the device in its slot.
            lent = std::move(*harness.main.device_slot->take_device());
        }
        // Drops the records of the activation, so the counts below belong to the deactivation.
        audio_processor_log().take();

        std::thread::id caller;
        const auto deactivate = [&] {
            caller = std::this_thread::get_id();
            audio_processor_deactivate(std::move(*audio), harness.main);
        };
        if (c.from_other_thread) {
            harness.run_elsewhere(deactivate);
        } else {
            deactivate();
        }

        EXPECT_EQ(fake.log->stop_calls, 1);
        EXPECT_EQ(fake.log->stop_thread, caller) << "stopped on the deactivating thread";
        // Expected even when the device is lent and cannot take the processor back; it is then
        // released without the device.
        EXPECT_EQ(fake.log->destroyed, 1) << "the processor never outlives the deactivation";
        EXPECT_EQ(fake.calls->deactivate, c.handed_back ? 1 : 0);
        if (c.handed_back) {
            EXPECT_TRUE(fake.calls->deactivate_got_processor);
            // The fake notes how many stops it had seen when it was called. A 1 proves the order:
            // stopped first, handed back second.
            EXPECT_EQ(fake.calls->stops_before_deactivate, 1);
            EXPECT_EQ(fake.calls->deactivate_thread, harness.main.main_thread_id);
        }
        const auto lines = audio_processor_log().take();
        const auto errors = KeptLog::matching(
            lines, "ERROR vartel_clavo_device_adapter::plugin::audio_processor] ");
        if (c.error_record.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            // The logger indents the lines after the first of a record: each line is there.
            std::size_t from = 0;
            while (from < c.error_record.size()) {
                // Without a further newline, find gives npos and min cuts it to the length. For
                // "ab\ncd" the first pass takes "ab" and sets from to 3, the second takes "cd" up
                // to 5 and sets from to 6, which ends the loop.
                const std::size_t end =
                    std::min(c.error_record.find('\n', from), c.error_record.size());
                const std::string line = c.error_record.substr(from, end - from);
                EXPECT_NE(errors[0].find(line), std::string::npos) << line << "\n" << errors[0];
                from = end + 1;
            }
        }
        EXPECT_EQ(KeptLog::matching(lines, "'audio_processor.deactivate'").size(),
                  c.from_other_thread ? 1u : 0u);
        if (lent) {
            EXPECT_TRUE(harness.main.device_slot->restore_device(std::move(lent)));
        }
    }
}

// The instance's sender belongs to a loop that is gone: the request is released unrun, and the
// waiting host thread learns it at once instead of waiting for ever.
TEST(AudioProcessorMarshalling, ALoopThatIsGoneAnswersTheChannelClosedTexts) {
    DeviceUnderTest fake;
    AudioHarness harness(fake.make());
    auto active = audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 1, 64);
    ASSERT_TRUE(active.has_value());
    // Copied before the shutdown, so the instance can go on holding a sender whose loop no longer
    // exists.
    const vartel::run_loop::RunLoopSender old_sender = harness.main.sender;
    vartel::run_loop::RunLoop::shutdown();                      // the harness's own loop goes ...
    // The main thread still needs a live loop to pump while the other thread works; the old sender
    // does not lead to this one.
    ASSERT_TRUE(vartel::run_loop::RunLoop::init().has_value()); // ... and a new one comes
    harness.main.sender = old_sender;
    audio_processor_log().take();

    std::expected<std::unique_ptr<PluginAudioProcessor>, std::string> second =
        std::unexpected(std::string("not run"));
    harness.run_elsewhere([&] {
        // Both requests go through the dead sender. The activation reports the closed channel in
        // its result, the deactivation can only log it.
        second = audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 1, 64);
        audio_processor_deactivate(std::move(*active), harness.main);
    });
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "activate failed: run loop marshal response channel closed");
    // The count from before the shutdown is unchanged, so the second request never reached the
    // device.
    EXPECT_EQ(fake.calls->activate, 1) << "only the first, main-thread activation";
    EXPECT_EQ(fake.calls->deactivate, 0);
    // The processor had moved into the deactivation, so its destruction shows that the unrun
    // request was released and did not leak it.
    EXPECT_EQ(fake.log->destroyed, 1) << "released with the request that never ran";
    const auto lines = audio_processor_log().take();
    EXPECT_EQ(KeptLog::matching(lines, "ERROR vartel_clavo_device_adapter::plugin::"
                                       "audio_processor] deactivate failed: run loop "
                                       "marshal response channel closed")
                  .size(),
              1u);
}

// A host thread activates while the main thread is inside a device call that waits in
// `block_on` with the device borrowed (as a state load does). The activation must not run
// inside that wait (it would borrow the device a second time and answer busy, or start a
// nested wait): it is held back and runs once the wait is over and the borrow released.
TEST(AudioProcessorMarshalling, RequestsArrivingDuringAWaitRunAfterItEnds) {
    DeviceUnderTest fake;
    AudioHarness harness(fake.make());
    audio_processor_log().take();
    // The same loop serves both passes: it waits in block_on and is pumped afterwards.
    auto loop = vartel::run_loop::RunLoop::current();

    // The order matters for the totals checked below, since the calls add up over both passes.
    for (const bool activating : {true, false}) {
        SCOPED_TRACE(activating ? "activate" : "deactivate");
        std::unique_ptr<PluginAudioProcessor> active;
        // The deactivating pass needs a live processor first. It is made here on the main thread,
        // before the device is borrowed, so it neither waits nor leaves a marshalling record.
        if (!activating) {
            auto made =
                audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 1, 64);
            ASSERT_TRUE(made.has_value());
            active = std::move(*made);
        }
        // The quoted name in the marshalling record, which tells the releaser that the host
        // thread's call has begun. The log is not emptied between passes, but the names differ, so
        // the first pass cannot trigger the second.
        const char* api =
            activating ? "'audio_processor.activate'" : "'audio_processor.deactivate'";
        // Taken as a baseline because earlier calls count too: 0 in the first pass, and 3 in the
        // second after two activations and one deactivation.
        const int device_calls_before = fake.calls->activate + fake.calls->deactivate;
        std::atomic<bool> host_call_done{false};
        std::expected<std::unique_ptr<PluginAudioProcessor>, std::string> activated =
            std::unexpected(std::string("not run"));
        std::thread host_thread([&] {
            if (activating) {
                activated =
                    audio_processor_activate(harness.main, *harness.main.shared, 48000.0, 1, 64);
            } else {
                audio_processor_deactivate(std::move(active), harness.main);
            }
            // Set last, so once the main thread sees it the host call has returned and its result
            // is written.
            host_call_done = true;
        });

        // Ends the main thread's wait once the host thread has reported its call and had
        // time to post its request.
        auto [wait_done, wait_future] = vartel::run_loop::make_promise<vartel::Unit>();
        std::thread releaser([&, wait_done = std::move(wait_done)]() mutable {
            // Bounds the wait for the record. If it never comes, the promise is still fulfilled
            // and the main thread does not hang in block_on.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!audio_processor_log().contains(api) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            wait_done.set_value(vartel::Unit{});
        });

        // Starts at a value no count can have, so a pass that never took the count cannot match
        // the baseline.
        int device_calls_during_wait = -1;
        {
            // The borrow lives until the end of this block. Pumping starts after it, because a
            // request run while the device is borrowed would be answered as busy.
            const DeviceSlot::Borrow borrow = harness.main.device_slot->borrow_in_place();
            ASSERT_NE(borrow.device(), nullptr);
            (void)loop->block_on(std::move(wait_future));
            // Counted while the borrow is still held, so a request that ran during the wait would
            // show up as a difference.
            device_calls_during_wait = fake.calls->activate + fake.calls->deactivate;
        }
        releaser.join();
        EXPECT_EQ(device_calls_during_wait, device_calls_before) << "nothing reached the device";

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!host_call_done && std::chrono::steady_clock::now() < deadline) {
            // The request held back runs in here, on the main thread, and its answer releases the
            // host thread.
            loop->pump_once();
        }
        ASSERT_TRUE(host_call_done);
        host_thread.join();
        if (activating) {
            ASSERT_TRUE(activated.has_value()) << activated.error();
            // A held-back request must run once and not be repeated.
            EXPECT_EQ(fake.calls->activate, 1);
            EXPECT_EQ(fake.calls->activate_thread, harness.main.main_thread_id);
            audio_processor_deactivate(std::move(*activated), harness.main);
        } else {
            // One comes from the cleanup at the end of the activating pass and one from this pass.
            // A refusal as busy would have left the count at 1.
            EXPECT_EQ(fake.calls->deactivate, 2) << "handed back, not refused as busy";
            EXPECT_EQ(fake.calls->deactivate_thread, harness.main.main_thread_id);
            EXPECT_TRUE(
                KeptLog::matching(audio_processor_log().take(), "deactivate failed").empty());
        }
    }
}

} // namespace
