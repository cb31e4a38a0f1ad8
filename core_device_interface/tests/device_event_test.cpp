/*
 * Checks that an event's time can be read and replaced whichever form the event takes: long note,
 * short note or parameter. Sample events carry time 17, are moved to 0 and then moved back, and
 * must end up byte for byte as they began. Two further tests check the fields by name after a
 * rewrite.
 */
#include "core_device_interface/device_event.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace cdi = core_device_interface;

namespace {

// The arguments after kind are channel, key, port index, time, note id and velocity.
cdi::DeviceEvent note(std::uint8_t kind) {
    return cdi::DeviceEvent::note_event(cdi::NoteEvent{kind, 3, 64, 2, 17, -5, 0.75});
}

// Uses the same tag as a long note, so the kind has to tell the two forms apart.
cdi::DeviceEvent short_note(std::uint8_t kind) {
    cdi::DeviceEvent e{};
    e.tag = cdi::DeviceEventTag::note;
    e.short_note = cdi::ShortNoteEvent{kind, 0x1234, 17};
    return e;
}

struct TimeCase {
    const char* name;
    cdi::DeviceEvent event;
};

class EventTime : public testing::TestWithParam<TimeCase> {};

TEST_P(EventTime, ReadsAndRewritesTheTimeOfEachForm) {
    const cdi::DeviceEvent original = GetParam().event;
    EXPECT_EQ(cdi::event_time(original), 17u);

    const cdi::DeviceEvent moved = cdi::event_with_time(original, 0);
    EXPECT_EQ(cdi::event_time(moved), 0u);
    // Everything but the time survives: putting the old time back gives the original bytes.
    const cdi::DeviceEvent restored = cdi::event_with_time(moved, 17);
    // Compares the whole object, so a stray write outside the time field shows up even in bytes
    // that no accessor reads.
    EXPECT_EQ(std::memcmp(&restored, &original, sizeof original), 0);
}

// Every entry must carry time 17, which the test body expects. Kinds 5 and 6 are neighbours on
// either side of the split between long and short notes.
INSTANTIATE_TEST_SUITE_P(
    Forms, EventTime,
    testing::Values(TimeCase{"note_on", note(cdi::note_event_on)},
                    TimeCase{"note_off", note(cdi::note_event_off)},
                    TimeCase{"note_kind_5_long_form", note(5)},
                    TimeCase{"short_note_kind_6", short_note(6)},
                    TimeCase{"short_note_kind_200", short_note(200)},
                    TimeCase{"param_value", cdi::DeviceEvent::param_event(0, 17, 4, 0.3)},
                    TimeCase{"gesture_begin", cdi::DeviceEvent::param_event(2, 17, 4, 0.0)},
                    TimeCase{"gesture_end", cdi::DeviceEvent::param_event(3, 17, 9, 0.0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventTime, NoteFieldsKeptByRewrite) {
    const cdi::DeviceEvent moved = cdi::event_with_time(note(cdi::note_event_on), 0);
    EXPECT_EQ(moved.note.kind, cdi::note_event_on);
    EXPECT_EQ(moved.note.channel, 3);
    EXPECT_EQ(moved.note.key, 64);
    EXPECT_EQ(moved.note.port_index, 2);
    EXPECT_EQ(moved.note.note_id, -5);
    EXPECT_EQ(moved.note.velocity, 0.75);
}

TEST(EventTime, ParamFieldsKeptByRewrite) {
    // The arguments are kind, time, parameter id and value, so 300 is the time being replaced.
    const cdi::DeviceEvent moved =
        cdi::event_with_time(cdi::DeviceEvent::param_event(0, 300, 7, 0.625), 0);
    EXPECT_TRUE(moved.is_param());
    EXPECT_EQ(moved.param.kind, 0u);
    EXPECT_EQ(moved.param.param_id, 7u);
    EXPECT_EQ(moved.param.value, 0.625);
}

} // namespace
