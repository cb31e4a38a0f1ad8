/*
 * Feeds hand-built CLAP note, parameter and MIDI events to map_clap_input_events and compares the
 * device events that come out. Mapper keeps what has to survive from one audio block to the next,
 * the note-id table and the parameter sync state, so a test can span several blocks by calling
 * map() again. map() empties the event list first and the input last; the span it returns points
 * into that list and must be read before the next call. expect_notes then compares a whole block
 * in order.
 */
#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "support/fake_clap_events.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

using adapter_test::midi;
using adapter_test::note;
using adapter_test::param_value;
using core_device_interface::DeviceEvent;
using core_device_interface::EventList;
using vartel::clavo_device_adapter::map_clap_input_events;
using vartel::clavo_device_adapter::NoteIdTable;
using vartel::clavo_device_adapter::ParamSyncState;

constexpr auto ON = clap::CLAP_EVENT_NOTE_ON;
constexpr auto OFF = clap::CLAP_EVENT_NOTE_OFF;

// One instance's audio-side state, with an event list of the adapter's size.
struct Mapper {
    explicit Mapper(std::uint32_t note_ports)
        : notes(note_ports) {}
    NoteIdTable notes;
    ParamSyncState params{std::array<std::uint32_t, 2>{3, 4}};
    adapter_test::FakeInputEvents in;
    adapter_test::FakeOutputEvents out;
    // The overflow test counts on 256: one editor change and 255 host values fill it.
    EventList<DeviceEvent> events = EventList<DeviceEvent>::with_capacity(256);

    std::span<const DeviceEvent> map() {
        events.clear();
        map_clap_input_events(notes, params, in.get(), out.get(), events);
        in.clear();
        return events.as_slice();
    }
};

// (kind, channel, key, port, id, velocity) of a mapped note event.
struct NoteOut {
    // In the expected lists 0 is a note-on and 1 a note-off.
    std::uint8_t kind;
    std::uint8_t channel, key;
    std::uint16_t port;
    std::int32_t id;
    double velocity;
};

// A failed ASSERT leaves only this helper, and the calling test goes on. The size check comes
// first so that got[i] stays in range.
void expect_notes(std::span<const DeviceEvent> got, std::initializer_list<NoteOut> want) {
    ASSERT_EQ(got.size(), want.size());
    std::size_t i = 0;
    for (const NoteOut& w : want) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(got[i].is_param());
        const auto& n = got[i].note;
        EXPECT_EQ(n.kind, w.kind);
        EXPECT_EQ(n.channel, w.channel);
        EXPECT_EQ(n.key, w.key);
        EXPECT_EQ(n.port_index, w.port);
        EXPECT_EQ(n.note_id, w.id);
        EXPECT_DOUBLE_EQ(n.velocity, w.velocity);
        ++i;
    }
}

TEST(HostEventMapping, NoteIdsAreGivenAndMatchedAcrossBlocks) {
    Mapper m(1);
    // The arguments are type, note id, port, channel, key and velocity. An id of -1 means the host
    // gave none, so the table hands out the next one, starting at 1.
    m.in.add(note(ON, -1, 0, 0, 60, 0.8));
    m.in.add(note(ON, 40, 0, 0, 62, 0.7)); // keeps its id, counter untouched
    m.in.add(note(ON, -1, 0, 1, 60, 0.6));
    expect_notes(m.map(), {{0, 0, 60, 0, 1, 0.8}, {0, 0, 62, 0, 40, 0.7}, {0, 1, 60, 0, 2, 0.6}});

    // Next block: a note-off without id ends the tracked note; a second one finds nothing.
    m.in.add(note(OFF, -1, 0, 0, 60, 0.1));
    m.in.add(note(OFF, -1, 0, 0, 60, 0.1));
    // Explicit id that differs from the entry: passed on, entry kept.
    m.in.add(note(OFF, 99, 0, 0, 62, 0.2));
    // The entry for key 62 still holds id 40, so this note-off without an id goes out with 40
    // although 99 was sent just before.
    m.in.add(note(OFF, -1, 0, 0, 62, 0.3));
    expect_notes(m.map(), {{1, 0, 60, 0, 1, 0.1}, {1, 0, 62, 0, 99, 0.2}, {1, 0, 62, 0, 40, 0.3}});
}

// The two note-ons get ids 1 and 2, and the second overwrites the entry for the key. The first
// note-off therefore carries id 2 and removes the entry, and the second finds none and is dropped:
// four events in, three out.
TEST(HostEventMapping, SecondNoteOnSameKeyReplacesTheFirstInTheTable) {
    Mapper m(1);
    m.in.add(note(ON, -1, 0, 0, 60));
    m.in.add(note(ON, -1, 0, 0, 60));
    m.in.add(note(OFF, -1, 0, 0, 60, 0.0));
    m.in.add(note(OFF, -1, 0, 0, 60, 0.0));
    expect_notes(m.map(), {{0, 0, 60, 0, 1, 0.5}, {0, 0, 60, 0, 2, 0.5}, {1, 0, 60, 0, 2, 0.0}});
}

TEST(HostEventMapping, OutOfRangeAndWildcardFieldsAreSkipped) {
    Mapper m(1);
    m.in.add(note(ON, -1, 0, -1, 60));  // channel wildcard
    m.in.add(note(ON, -1, 0, 0, -1));   // key wildcard
    m.in.add(note(ON, -1, -1, 0, 60));  // port wildcard
    m.in.add(note(ON, -1, 0, 300, 60)); // channel above 255: consumes id 1
    // Gets id 2, which shows that the three wildcard notes were refused before an id was taken,
    // while channel 300 had used up id 1.
    m.in.add(note(ON, -1, 0, 20, 200)); // passed on but not tracked (channel >= 16)
    m.in.add(note(OFF, -1, 0, 20, 200));
    // An explicit id does not help here: channel 256 does not fit the 8-bit channel of a device
    // event.
    m.in.add(note(OFF, 5, 0, 256, 10));
    expect_notes(m.map(), {{0, 20, 200, 0, 2, 0.5}});
}

// A table for zero ports still hands out ids (1 for the first note, 2 for the MIDI note) but
// remembers none, so both note-offs without an id are dropped. The note-off with explicit id 8
// needs no entry and passes, port 2 included.
TEST(HostEventMapping, WithoutNotePortsNothingIsTracked) {
    Mapper m(0);
    m.in.add(note(ON, -1, 0, 0, 60));
    m.in.add(note(ON, 8, 2, 0, 61));
    m.in.add(note(OFF, -1, 0, 0, 60));
    m.in.add(midi(0x90, 60, 100));
    m.in.add(midi(0x80, 60, 0));
    m.in.add(note(OFF, 8, 2, 0, 61));
    expect_notes(m.map(), {{0, 0, 60, 0, 1, 0.5},
                           {0, 0, 61, 2, 8, 0.5},
                           {0, 0, 60, 0, 2, 100 / 127.0},
                           {1, 0, 61, 2, 8, 0.5}});
}

TEST(HostEventMapping, MidiNotesMapWithScaledVelocity) {
    Mapper m(1);
    // The low four bits of the status byte are the channel, so 0x93 is a note-on for channel 3.
    // Velocity is divided by 127, which makes 100 come out as 100 / 127.0.
    m.in.add(midi(0x90, 60, 100));
    m.in.add(midi(0x80, 60, 64));
    m.in.add(midi(0x90, 60, 0));    // note-off form, nothing sounds: skipped
    m.in.add(midi(0x93, 200, 255)); // key clamps to 127, velocity to 1.0
    // Carries id 2, so the note above was stored under its clamped key 127, not under 200.
    m.in.add(midi(0x93, 127, 0));   // 0x90 with velocity 0 ends it
    m.in.add(midi(0xB0, 7, 100));   // control change
    m.in.add(midi(0xE0, 0, 64));    // pitch bend
    expect_notes(m.map(), {{0, 0, 60, 0, 1, 100 / 127.0},
                           {1, 0, 60, 0, 1, 64 / 127.0},
                           {0, 3, 127, 0, 2, 1.0},
                           {1, 3, 127, 0, 2, 0.0}});
}

TEST(HostEventMapping, NoteIdCounterStopsAtTheLargestId) {
    Mapper m(1);
    // Counting past the largest 32-bit value would overflow, and negative numbers are no use as
    // ids because -1 stands for "none". The counter stays put instead, and both notes share the id
    // 2147483647.
    m.notes.set_next_note_id(std::numeric_limits<std::int32_t>::max());
    m.in.add(note(ON, -1, 0, 0, 1));
    m.in.add(note(ON, -1, 0, 0, 2));
    const auto got = m.map();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].note.note_id, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(got[1].note.note_id, std::numeric_limits<std::int32_t>::max());
}

TEST(HostEventMapping, ParameterValuesFeedTheSyncStateClampedAndTheDeviceUnclamped) {
    Mapper m(0);
    m.in.add(param_value(clap::CLAP_INVALID_ID, 0.5));
    // The same event ends in two values: the device gets 1.7 as sent, the sync state stores 1.0.
    // The last argument, 12, is the event time and is passed on.
    m.in.add(param_value(3, 1.7, 12));
    const auto got = m.map();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].is_param());
    EXPECT_EQ(got[0].param.kind, core_device_interface::param_event_value);
    EXPECT_EQ(got[0].param.param_id, 3u);
    EXPECT_EQ(got[0].param.time, 12u);
    EXPECT_EQ(got[0].param.value, 1.7);
    EXPECT_EQ(m.params.current_value(3), 1.0);
}

TEST(HostEventMapping, OtherSpacesTypesAndShortRecordsAreSkipped) {
    Mapper m(1);
    auto foreign = note(ON, -1, 0, 0, 60);
    // CLAP's own events live in space 0. In another space the same type number means something
    // else, so the record must not be read as a note.
    foreign.header.space_id = 1;
    m.in.add(foreign);
    auto choke = note(clap::CLAP_EVENT_NOTE_CHOKE, -1, 0, 0, 60);
    m.in.add(choke);
    auto gesture = param_value(3, 0.2);
    gesture.header.type = clap::CLAP_EVENT_PARAM_GESTURE_BEGIN;
    m.in.add(gesture);
    // A record whose size is smaller than its type's record is never read past its end.
    auto truncated = param_value(3, 0.2);
    // 20 bytes cover the header and the parameter id, but the value lies near the end of the full
    // 56-byte record.
    truncated.header.size = sizeof(clap::clap_event_header) + 4;
    m.in.add(truncated);
    EXPECT_TRUE(m.map().empty());
    EXPECT_EQ(m.params.current_value(3), 0.0);
}

TEST(HostEventMapping, EditorChangesComeFirstAndAFullListDropsTheRest) {
    Mapper m(0);
    m.params.set_gui_pending_value(4, 0.25);
    for (int i = 0; i < 300; ++i) {
        m.in.add(param_value(3, 0.001 * i, static_cast<std::uint32_t>(i)));
    }
    const auto got = m.map();
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[0].param.param_id, 4u);
    EXPECT_EQ(got[0].param.time, 0u);
    EXPECT_EQ(got[1].param.param_id, 3u);
    // Slot 0 holds the editor change, so slots 1 to 255 take the host values with times 0 to 254.
    // The other 45 of the 300 find no room.
    EXPECT_EQ(got[255].param.time, 254u);
    // Only the editor change is sent to the host; values that came from the host are not echoed
    // back.
    ASSERT_EQ(m.out.kept().size(), 1u);
    EXPECT_EQ(m.out.kept()[0].param_id, 4u);
    // Every host value still reached the sync state, including the dropped ones.
    EXPECT_DOUBLE_EQ(m.params.current_value(3), 0.299);
}

TEST(HostEventMapping, NullHostListsMapOnlyTheEditorChanges) {
    Mapper m(0);
    m.params.set_gui_pending_value(3, 0.5);
    // Calls the mapping directly because map() would pass real lists.
    m.events.clear();
    map_clap_input_events(m.notes, m.params, nullptr, nullptr, m.events);
    EXPECT_EQ(m.events.len(), 1u);
}

TEST(HostEventMapping, AudioThreadBlocksAllocateAndLockNothing) {
    Mapper m(1);
    for (int i = 0; i < 100; ++i) {
        m.in.add(note(ON, -1, 0, 0, static_cast<std::int16_t>(i % 128)));
        m.in.add(param_value(3, 0.01 * i, 1));
        m.in.add(midi(0x90, static_cast<std::uint8_t>(i % 128), 90));
        m.in.add(midi(0x80, static_cast<std::uint8_t>(i % 128), 10));
    }
    // Starts after the input is built, so only the blocks are counted. The input is not cleared
    // between blocks: 400 events plus one editor change meet a list of 256, so the full-list path
    // is measured too.
    test_support::AllocationScope scope;
    const auto locks = vartel::lock_acquisitions_on_this_thread();
    for (int block = 0; block < 50; ++block) {
        m.params.set_gui_pending_value(4, 0.5);
        m.events.clear();
        map_clap_input_events(m.notes, m.params, m.in.get(), m.out.get(), m.events);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(vartel::lock_acquisitions_on_this_thread(), locks);
}

} // namespace
