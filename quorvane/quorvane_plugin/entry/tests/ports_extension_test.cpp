// Audio and note ports as the host reads them: the records, calls from other threads, and the
// published layout read while the main thread replaces it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "support/kept_log.hpp"
#include "support/params_instance.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/configurable_ports.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/ports_extension.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::adapter_log;
using adapter_test::KeptLog;
using params_test::Instance;

// Checks the port records a host reads, by calling the query functions on a prepared instance and
// then through the host's tables. Audio port queries read a layout published in audio_ports, which
// the tests replace with store or apply_configuration, so a second thread also gets an answer,
// along with a logged warning. Note ports come from the note_inputs list and are answered on the
// main thread only; elsewhere the answer is nothing and an error is recorded.
TEST(AudioPorts, AFreshStereoInstanceListsOneMainPortEachWay) {
    Instance instance;
    EXPECT_EQ(audio_ports_count(instance.main(), true), 1u);
    EXPECT_EQ(audio_ports_count(instance.main(), false), 1u);
    const struct {
        bool is_input;
        const char* name;
    } cases[] = {{true, "In"}, {false, "Out"}};
    for (const auto& c : cases) {
        clap::clap_audio_port_info info{};
        ASSERT_TRUE(audio_ports_get(instance.main(), 0, c.is_input, &info));
        EXPECT_EQ(info.id, 1u);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.flags, clap::CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ(info.channel_count, 2u);
        ASSERT_NE(info.port_type, nullptr);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, clap::CLAP_INVALID_ID);
        EXPECT_FALSE(audio_ports_get(instance.main(), 1, c.is_input, &info));
        EXPECT_FALSE(audio_ports_get(instance.main(), 0xFFFFFFFFu, c.is_input, &info));
        EXPECT_FALSE(audio_ports_get(instance.main(), 0, c.is_input, nullptr));
    }
}

// Ids follow the position in the list, index plus one, and not the stored "a" and "b".
TEST(AudioPorts, RecordsFollowTheStoredListsWhateverTheirCounts) {
    Instance instance;
    AudioPortLayout layout;
    // The first port has one channel and so reads as "mono". The second covers the other cases:
    // six channels have no type name, and a 300-character name is too long for the record.
    layout.inputs = {{"a", "Main", 1}, {"b", std::string(300, 'n'), 6}};
    layout.outputs = {};
    instance.main().audio_ports.store(layout);
    EXPECT_EQ(audio_ports_count(instance.main(), true), 2u);
    EXPECT_EQ(audio_ports_count(instance.main(), false), 0u);
    clap::clap_audio_port_info info{};
    ASSERT_TRUE(audio_ports_get(instance.main(), 0, true, &info));
    EXPECT_STREQ(info.port_type, "mono");
    ASSERT_TRUE(audio_ports_get(instance.main(), 1, true, &info));
    EXPECT_EQ(info.id, 2u);
    // Only the port at index 0 carries the main flag.
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.channel_count, 6u);
    // A null type is a valid answer, so code reading a record must check it before comparing
    // strings.
    EXPECT_EQ(info.port_type, nullptr);
    // The record's name array has 256 bytes, so 300 characters are cut to 255 plus the terminator.
    EXPECT_EQ(std::strlen(info.name), 255u);
    EXPECT_FALSE(audio_ports_get(instance.main(), 0, false, &info));
}

// Hosts may ask for ports often, so a query must read the published layout without copying it.
TEST(AudioPorts, QueriesOnTheMainThreadAllocateAndLockNothing) {
    Instance instance;
    clap::clap_audio_port_info info{};
    const auto locks = vartel::lock_acquisitions_on_this_thread();
    test_support::AllocationScope scope;
    std::uint32_t total = 0;
    for (int i = 0; i < 100; ++i) {
        total += audio_ports_count(instance.main(), i % 2 == 0);
        total += audio_ports_get(instance.main(), 0, i % 2 == 0, &info) ? 1 : 0;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    // Deallocations count as well: a query that dropped the last hold on a layout would free
    // memory inside the call.
    EXPECT_EQ(scope.deallocations(), 0u);
    EXPECT_EQ(vartel::lock_acquisitions_on_this_thread(), locks);
    // Shows that the loop did real work: 100 counts of one port each plus 100 successful gets make
    // 200.
    EXPECT_EQ(total, 200u);
}

TEST(AudioPorts, AnsweredFromAnotherThreadWithOneWarningPerCall) {
    Instance instance;
    // Empties the log, so that only lines from the calls below are counted.
    adapter_log().take();
    const auto answered = instance.on_worker([&] {
        int n = 0;
        clap::clap_audio_port_info info{};
        for (int i = 0; i < 3; ++i) {
            n += audio_ports_count(instance.main(), true) == 1u ? 1 : 0;
            n += audio_ports_get(instance.main(), 0, false, &info) ? 1 : 0;
        }
        return n;
    });
    // Three rounds of two calls, all answered correctly despite the wrong thread.
    EXPECT_EQ(answered, 6);
    const auto lines = adapter_log().take();
    // Three calls to each function leave one line for it, so the warning is given once per
    // function and not repeated.
    EXPECT_EQ(KeptLog::count(lines, "API 'audio_ports.count'"), 1u);
    EXPECT_EQ(KeptLog::count(lines, "API 'audio_ports.get'"), 1u);
    // Reading audio ports from another thread is only warned about and leaves no pending backend
    // error, unlike the note ports below.
    EXPECT_TRUE((**instance.main().backend_errors->pending.lock()).empty());
}

// A host thread reading the ports while the main thread applies configurations always sees
// one whole layout: a channel count with its own port type.
TEST(AudioPorts, ReadersSeeWholeLayoutsWhileTheMainThreadReplacesThem) {
    Instance instance;
    auto& main = instance.main();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        clap::clap_audio_port_info info{};
        while (!stop.load(std::memory_order_acquire)) {
            // An input port exists in every layout applied here, so a failed get counts as a torn
            // read.
            if (!audio_ports_get(main, 0, true, &info)) {
                ++torn;
                continue;
            }
            // The channel count is tested first, so strcmp runs only for one or two channels,
            // where a type name is present.
            const bool whole =
                (info.channel_count == 1 && std::strcmp(info.port_type, "mono") == 0) ||
                (info.channel_count == 2 && std::strcmp(info.port_type, "stereo") == 0);
            torn += whole ? 0 : 1;
            ++reads;
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Even rounds apply mono and odd rounds stereo, so each round really replaces the layout
        // of the one before.
        const std::uint32_t channels = round % 2 == 0 ? 1 : 2;
        const clap::clap_audio_port_configuration_request requests[] = {
            {true, 0, channels, nullptr, nullptr}, {false, 0, channels, nullptr, nullptr}};
        ASSERT_TRUE(apply_configuration(main, requests, 2));
    }
    // The 200 rounds may end before the reader has run much; waiting for 100 reads keeps the test
    // from passing with hardly anything checked.
    while (reads.load() < 100) {
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(NotePorts, NoneForThisDeviceAndRecordsForStoredOnes) {
    Instance instance;
    EXPECT_EQ(note_ports_count(instance.main(), true), 0u);
    EXPECT_EQ(note_ports_count(instance.main(), false), 0u);
    clap::clap_note_port_info info{};
    EXPECT_FALSE(note_ports_get(instance.main(), 0, true, &info));

    // 256 characters is the shortest name that no longer fits beside its terminator, so exactly
    // one is cut.
    instance.main().note_inputs = {{"notes", std::string(256, 'x'), 0}};
    EXPECT_EQ(note_ports_count(instance.main(), true), 1u);
    ASSERT_TRUE(note_ports_get(instance.main(), 0, true, &info));
    EXPECT_EQ(info.id, 1u);
    // The value 3 joins the CLAP and MIDI dialect bits, 1 and 2; the preferred dialect below is
    // the CLAP one.
    EXPECT_EQ(info.supported_dialects, 3u);
    EXPECT_EQ(info.preferred_dialect, 1u);
    EXPECT_EQ(std::strlen(info.name), 255u);
    EXPECT_FALSE(note_ports_get(instance.main(), 0, false, &info));
}

TEST(NotePorts, FromAnotherThreadTheyAnswerNothingAndReportEveryTime) {
    Instance instance;
    // With a port stored, the zero counts below can only come from the refusal.
    instance.main().note_inputs = {{"notes", "Notes", 0}};
    adapter_log().take();
    instance.on_worker([&] {
        clap::clap_note_port_info info{};
        EXPECT_EQ(note_ports_count(instance.main(), true), 0u);
        EXPECT_EQ(note_ports_count(instance.main(), true), 0u);
        EXPECT_FALSE(note_ports_get(instance.main(), 0, true, &info));
        return 0;
    });
    const auto lines = adapter_log().take();
    EXPECT_EQ(KeptLog::count(lines, "API 'note_ports.count'"), 2u);
    EXPECT_EQ(KeptLog::count(lines, "API 'note_ports.get'"), 1u);
    // Three refused calls log three lines but leave two pending entries, one for each function
    // called.
    EXPECT_EQ((**instance.main().backend_errors->pending.lock()).size(), 2u);
}

TEST(PortTables, TheHostsTablesReachTheInstance) {
    Instance instance;
    // Created without init, so it has no main-thread record yet and the table must answer zero
    // ports.
    const clap::clap_plugin* plugin = create_plugin_instance(nullptr, nullptr, PluginShared{});
    PluginInstance* owner = plugin_instance(plugin);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(audio_ports_extension()->count(plugin, true), 0u); // before init
    // Lends the prepared instance's record to the plug-in, which stands in for running init.
    owner->main_thread = std::move(instance.main_thread);
    EXPECT_EQ(audio_ports_extension()->count(plugin, true), 1u);
    clap::clap_audio_port_info info{};
    EXPECT_TRUE(audio_ports_extension()->get(plugin, 0, false, &info));
    EXPECT_EQ(note_ports_extension()->count(plugin, true), 0u);
    EXPECT_EQ(audio_ports_extension()->count(nullptr, true), 0u);
    // Returns the record before destroy, so the prepared instance keeps ownership and cleans it up
    // itself.
    instance.main_thread = std::move(owner->main_thread);
    plugin->destroy(plugin);
}

} // namespace
