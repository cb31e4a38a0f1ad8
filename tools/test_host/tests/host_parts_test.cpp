// The host's parts: levels, streams, event lists, the host record and its worker threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "test_host/audio_levels.hpp"
#include "test_host/event_lists.hpp"
#include "test_host/memory_streams.hpp"
#include "test_host/test_host.hpp"
#include "test_host/worker_thread.hpp"

namespace quorvane::test_host {
namespace {

// The signal is 1000 whole periods of 48 samples. Sample 12 of a period falls on the crest, so the
// peak is 0.5 without any error from sampling.
TEST(AudioLevels, SineSilenceAndEmptyAudio) {
    WavAudio sine;
    sine.channels.assign(2, std::vector<float>(48000));
    for (std::size_t i = 0; i < 48000; ++i) {
        sine.channels[0][i] = sine.channels[1][i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
    }
    const auto levels = measure_levels(sine);
    EXPECT_NEAR(levels.peak_dbfs, 20.0 * std::log10(0.5), 0.01);
    // The RMS value of a sine is its peak divided by the square root of two, which is 3.0103 dB
    // lower. That holds here because the signal contains whole periods only.
    EXPECT_NEAR(levels.rms_dbfs, 20.0 * std::log10(0.5) - 3.0103, 0.01);

    WavAudio silence;
    silence.channels.assign(1, std::vector<float>(100, 0.0f));
    EXPECT_EQ(measure_levels(silence).peak_dbfs, -120.0);
    EXPECT_EQ(measure_levels(silence).rms_dbfs, -120.0);
    // Audio without channels or frames gives the floor as well, where a mean over zero samples
    // would be undefined.
    EXPECT_EQ(measure_levels(WavAudio{}).rms_dbfs, -120.0);
    // 1e-9 would be -180 dBFS and is raised to the floor of -120. NaN ends there too and does not
    // spread into reports.
    EXPECT_EQ(amplitude_to_dbfs(1e-9), -120.0);
    EXPECT_EQ(amplitude_to_dbfs(std::nan("")), -120.0);
}

TEST(AudioLevels, DemoSignalIsStereoAndDrivesPastFullScale) {
    const WavAudio demo = make_demo_signal(48000, 2.0);
    ASSERT_EQ(demo.channel_count(), 2u);
    EXPECT_EQ(demo.frame_count(), 96000u);
    EXPECT_EQ(demo.channels[0], demo.channels[1]);
    const auto levels = measure_levels(demo);
    // Between 2 and 3 dBFS means a peak amplitude of about 1.26 to 1.41, beyond full scale.
    EXPECT_GT(levels.peak_dbfs, 2.0);
    EXPECT_LT(levels.peak_dbfs, 3.0);
    EXPECT_EQ(demo.channels[0].front(), 0.0f); // faded in
    EXPECT_EQ(demo.channels[0].back(), 0.0f);  // faded out
}

std::vector<std::byte> bytes_of(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// Both streams move fewer bytes than asked for, as the CLAP stream interface allows, so that
// plug-ins have to loop over the rest.
TEST(MemoryStreams, ShortChunksEndAndFailures) {
    MemoryOStream out(3);
    const char text[] = "abcdefgh";
    // Eight bytes are offered and three are taken. The return value tells the caller how far to
    // advance, which is why the next call starts at text + 3 with five bytes left.
    EXPECT_EQ(out.stream()->write(out.stream(), text, 8), 3);
    EXPECT_EQ(out.stream()->write(out.stream(), text + 3, 5), 3);
    EXPECT_EQ(out.bytes(), bytes_of("abcdef"));
    out.fail_writes();
    EXPECT_EQ(out.stream()->write(out.stream(), text, 1), -1);
    // The failed write is counted as a call too, but it adds nothing to the bytes.
    EXPECT_EQ(out.write_calls(), 3u);

    MemoryIStream in(bytes_of("hello"), 2);
    char buffer[8] = {};
    EXPECT_EQ(in.stream()->read(in.stream(), buffer, 8), 2);
    EXPECT_EQ(in.stream()->read(in.stream(), buffer + 2, 8), 2);
    // Five bytes in chunks of two arrive as 2, 2 and 1. After that 0 marks the end, which is
    // different from the -1 for an error.
    EXPECT_EQ(in.stream()->read(in.stream(), buffer + 4, 8), 1);
    EXPECT_EQ(in.stream()->read(in.stream(), buffer + 5, 8), 0);
    // The buffer started out zeroed, so the five characters are followed by a null.
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(in.stream()->read(in.stream(), nullptr, 4), -1);
}

TEST(EventLists, InputListHandsOutWhatWasPushedAndOutputListKeepsCopies) {
    InputEventList in(4);
    in.push_param_value(7, 3, 0.25);
    in.push_param_value(9, 4, 1.0);
    // The pointer is fetched once and used again after later pushes and after clear, so the list
    // reports its current content and not a snapshot.
    const auto* list = in.list();
    ASSERT_EQ(list->size(list), 2u);
    // The list hands out pointers to headers. The header is the first member of the event, so the
    // cast back to the full type is valid for an event of this type.
    const auto* second = reinterpret_cast<const clap::clap_event_param_value*>(list->get(list, 1));
    EXPECT_EQ(second->header.time, 9u);
    EXPECT_EQ(second->header.type, clap::CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(second->param_id, 4u);
    EXPECT_EQ(second->value, 1.0);
    EXPECT_EQ(second->note_id, -1);
    EXPECT_EQ(list->get(list, 2), nullptr);
    in.push_param_value(0, 1, 0.0);
    in.push_param_value(0, 1, 0.0);
    // The capacity of four is used up, and the fifth push throws. This is an error in the caller's
    // code, whereas the output list answers a plug-in with false.
    EXPECT_THROW(in.push_param_value(0, 1, 0.0), std::length_error);
    in.clear();
    EXPECT_EQ(list->size(list), 0u);

    OutputEventList out(2);
    clap::clap_event_param_gesture gesture{};
    // A plug-in fills in the size of the whole event, not of the header, so that the receiver
    // knows how many bytes belong to it.
    gesture.header = {sizeof(gesture), 0, clap::CLAP_CORE_EVENT_SPACE_ID,
                      clap::CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
    gesture.param_id = 5;
    clap::clap_event_param_value value{};
    value.header = {sizeof(value), 3, clap::CLAP_CORE_EVENT_SPACE_ID, clap::CLAP_EVENT_PARAM_VALUE,
                    0};
    value.param_id = 5;
    value.value = 0.75;
    ASSERT_TRUE(out.list()->try_push(out.list(), &gesture.header));
    ASSERT_TRUE(out.list()->try_push(out.list(), &value.header));
    EXPECT_FALSE(out.list()->try_push(out.list(), &value.header)); // full: refused, not grown
    ASSERT_EQ(out.events().size(), 2u);
    // Gesture and value events are kept in one form, so the parameter id is read the same way for
    // both.
    EXPECT_EQ(out.events()[0].param_id, 5u);
    EXPECT_EQ(out.events()[1].value, 0.75);
    EXPECT_EQ(out.events()[1].header.time, 3u);
}

TEST(TestHostRecord, OffersOnlyTheChosenExtensions) {
    TestHostOptions options;
    options.offer_gui = false;
    options.offer_state = false;
    TestHost host(options);
    const auto* record = host.clap_host();
    EXPECT_NE(record->get_extension(record, "clap.log"), nullptr);
    EXPECT_NE(record->get_extension(record, "clap.thread-check"), nullptr);
    EXPECT_NE(record->get_extension(record, "clap.params"), nullptr);
    EXPECT_EQ(record->get_extension(record, "clap.state"), nullptr);
    EXPECT_EQ(record->get_extension(record, "clap.gui"), nullptr);
    // Extension names must match in full; a known name with something added to it is not enough.
    EXPECT_EQ(record->get_extension(record, "clap.log.extra"), nullptr);
    EXPECT_STREQ(record->name, "Quorvane Test Host");
    // A foreign host pointer is answered as nobody's.
    clap::clap_host copy = *record;
    // The copy has the same content as the real record, so only its address can give it away.
    EXPECT_EQ(record->get_extension(&copy, "clap.log"), nullptr);
}

TEST(TestHostRecord, CollectsLogLinesAndCountsRequests) {
    TestHost host;
    const auto* record = host.clap_host();
    const auto* log =
        static_cast<const clap::clap_host_log*>(record->get_extension(record, "clap.log"));
    log->log(record, clap::CLAP_LOG_ERROR, "first failure");
    // A null message must not crash the host. It still makes a log line, as the count of two
    // shows.
    log->log(record, clap::CLAP_LOG_WARNING, nullptr);
    ASSERT_EQ(host.log_lines().size(), 2u);
    EXPECT_EQ(host.log_lines()[0].severity, clap::CLAP_LOG_ERROR);
    EXPECT_TRUE(host.log_contains("failure"));
    // The empty text is contained in every string, so this counts all lines.
    EXPECT_EQ(host.log_count_containing(""), 2u);

    const auto* params =
        static_cast<const clap::clap_host_params*>(record->get_extension(record, "clap.params"));
    const auto* state =
        static_cast<const clap::clap_host_state*>(record->get_extension(record, "clap.state"));
    const auto* gui =
        static_cast<const clap::clap_host_gui*>(record->get_extension(record, "clap.gui"));
    params->request_flush(record);
    params->rescan(record, clap::CLAP_PARAM_RESCAN_VALUES);
    state->mark_dirty(record);
    state->mark_dirty(record);
    // The host refuses the resize and counts the request all the same.
    EXPECT_FALSE(gui->request_resize(record, 100, 100));
    record->request_callback(record);
    EXPECT_EQ(host.request_flush_calls(), 1);
    EXPECT_EQ(host.params_rescan_calls(), 1);
    EXPECT_EQ(host.mark_dirty_calls(), 2);
    EXPECT_EQ(host.gui_calls(), 1);
    EXPECT_EQ(host.request_callback_calls(), 1);
}

TEST(TestHostRecord, ThreadCheckAnswersFromTheRecordedThreads) {
    TestHost host;
    const auto* record = host.clap_host();
    const auto* check = static_cast<const clap::clap_host_thread_check*>(
        record->get_extension(record, "clap.thread-check"));
    EXPECT_TRUE(check->is_main_thread(record));
    EXPECT_FALSE(check->is_audio_thread(record));
    WorkerThread audio;
    host.set_audio_thread(audio.id());
    // Both flags start with the opposite of the expected answer, so a job that did not run would
    // fail the test.
    bool worker_is_main = true;
    bool worker_is_audio = false;
    audio.run([&] {
        worker_is_main = check->is_main_thread(record);
        worker_is_audio = check->is_audio_thread(record);
    });
    EXPECT_FALSE(worker_is_main);
    EXPECT_TRUE(worker_is_audio);
    // An audio thread is recorded by now, but the question is about the calling thread, and that
    // is the main thread again.
    EXPECT_FALSE(check->is_audio_thread(record));
}

TEST(WorkerThreadTest, RunsJobsInOrderOnItsOwnThreadAndRethrows) {
    WorkerThread worker;
    std::vector<int> order;
    std::thread::id seen;
    // run waits for its job, so seen and order can be shared with the worker without a lock.
    worker.run([&] {
        seen = std::this_thread::get_id();
        order.push_back(1);
    });
    worker.run([&] { order.push_back(2); });
    EXPECT_EQ(seen, worker.id());
    EXPECT_NE(seen, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // The exception is thrown on the worker and arrives in the thread that called run. The worker
    // must survive it, as the next job shows.
    EXPECT_THROW(worker.run([] { throw std::runtime_error("job failed"); }), std::runtime_error);
    worker.run([&] { order.push_back(3); }); // still usable
    EXPECT_EQ(order.size(), 3u);
}

} // namespace
} // namespace quorvane::test_host
