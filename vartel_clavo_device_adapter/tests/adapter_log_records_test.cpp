// The adapter's log records, seen through a logger that keeps its lines. This executable
// installs a logger with debug enabled for the adapter; the other test executables keep the
// default level, where the audio path formats nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_clap_events.hpp"
#include "support/kept_log.hpp"
#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"
#include "vartel_log/logger.hpp"

namespace {

namespace cdi = core_device_interface;
using namespace vartel::clavo_device_adapter;

using adapter_test::adapter_debug_log;
using adapter_test::KeptLog;

// Runs the mapping twice, first with a mix of host and editor events and then with no host events,
// and checks that the count record covers stored host events and is left out when there are none.
TEST(AdapterLogRecords, EventMappingDebugRecordsCountOnlyStoredHostEvents) {
    // Taking the lines also empties the log, so records left by earlier tests cannot satisfy or
    // spoil the checks below.
    adapter_debug_log().take();
    NoteIdTable notes(0);
    ParamSyncState params(std::vector<std::uint32_t>{3});
    params.set_gui_pending_value(3, 0.5); // the editor's event is not counted
    adapter_test::FakeInputEvents in;
    adapter_test::FakeOutputEvents out;
    // The value lies above 1 on purpose: the record is expected to show 1.7 as the host sent it.
    in.add(adapter_test::param_value(3, 1.7, 12));
    in.add(adapter_test::note(clap::CLAP_EVENT_NOTE_ON, -1, 0, 0, 60));
    in.add(adapter_test::midi(0xB0, 1, 1)); // skipped, not counted
    auto events = cdi::EventList<cdi::DeviceEvent>::with_capacity(256);
    map_clap_input_events(notes, params, in.get(), out.get(), events);
    const auto lines = adapter_debug_log().take();
    EXPECT_TRUE(KeptLog::contains(
        lines, "Mapped CLAP ParamValue: param_id=3, value=1.7, sample_offset=12"));
    // Of the three host events, the parameter value and the note-on are stored and the MIDI
    // message is not, which gives 2. Counting the editor's pending value as well would give 3.
    EXPECT_TRUE(KeptLog::contains(lines, "Mapped 2 CLAP input events into DeviceEvent"));

    // Nothing stored from the host: no count record.
    in.clear();
    // Empties the list that the first mapping filled, so the second run starts from no events at
    // all.
    events.clear();
    map_clap_input_events(notes, params, in.get(), out.get(), events);
    EXPECT_FALSE(
        KeptLog::contains(adapter_debug_log().take(), "CLAP input events into DeviceEvent"));
}

// Drains one complete editor gesture into an output that refuses events, and expects a separate
// record for each of the three pushes.
TEST(AdapterLogRecords, RefusedHostPushesLogOneRecordEach) {
    adapter_debug_log().take();
    ParamSyncState params(std::vector<std::uint32_t>{3});
    // Begin, value and end are queued in the order an editor makes them, so the drain has three
    // different events to push.
    params.mark_gesture_begin(3);
    params.set_gui_pending_value(3, 0.5);
    params.mark_gesture_end(3);
    adapter_test::FakeOutputEvents out;
    out.refuse = true;
    auto events = cdi::EventList<cdi::DeviceEvent>::with_capacity(8);
    params.drain_gui_param_changes(out.get(), events);
    const auto lines = adapter_debug_log().take();
    // The exact count matters as much as the texts: one refused push must not stop the later ones,
    // and no further record may be added.
    EXPECT_EQ(lines.size(), 3u);
    for (const char* text : {"Failed to push CLAP gesture begin event: Failed to push event into "
                             "output event buffer",
                             "Failed to push CLAP parameter value event: Failed to push event into "
                             "output event buffer",
                             "Failed to push CLAP gesture end event: Failed to push event into "
                             "output event buffer"}) {
        EXPECT_TRUE(KeptLog::contains(lines, text)) << text;
    }
}

// Breaks one listener list and then notifies, unsubscribes and subscribes on it; each of the three
// operations has its own text in the log.
TEST(AdapterLogRecords, BrokenHubListsLogTheirTexts) {
    adapter_debug_log().take();
    auto hub = ParameterEventHub::create();
    // Subscribed before the lock is broken, so there is a real subscription to remove afterwards.
    auto sub = hub->subscribe_custom_property_listener([](std::string) {});
    // Breaks the custom property list, the one that the three operations below go through.
    hub->break_lock_for_testing(ListenerKind::CustomProperties);
    hub->notify(cdi::CustomPropertyChanged{"k"});
    sub->unsubscribe();
    (void)hub->subscribe_custom_property_listener([](std::string) {});
    const auto lines = adapter_debug_log().take();
    EXPECT_TRUE(
        KeptLog::contains(lines, "custom property listeners mutex poisoned while notifying"));
    EXPECT_TRUE(
        KeptLog::contains(lines, "custom property listeners mutex poisoned while unsubscribing"));
    // This text belongs to the second subscription, made after the lock was broken; its result is
    // discarded because the log record is what counts here.
    EXPECT_TRUE(KeptLog::contains(lines, "custom property listeners mutex must not be poisoned"));
}

} // namespace
