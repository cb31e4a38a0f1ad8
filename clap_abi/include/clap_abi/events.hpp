/*
 * Defines the binary records that carry notes, parameter changes, transport and MIDI between host
 * and plug-in. A reader walks the input list by index, looks at the common header, and uses the
 * space, type and size to choose the record to cast to; a writer fills a record of its own and
 * offers its header to the output list. The casts work because the header is the first member of
 * each event record. The assertions fix each size and offset, so a reordered or resized field
 * stops the build instead of misreading memory across the library boundary.
 */
#pragma once
// Timed events: the common header, the event records of the core space and the host's input
// and output event lists.
//
// Every event starts with clap_event_header; `size` covers the whole record, so a reader must
// check it before casting to the record its `type` names.

#include <cstdint>

#include "clap_abi/version.hpp"

namespace clap {

struct clap_event_header {
    // For a parameter value this is sizeof(clap_event_param_value), 56, and not the 16 bytes of
    // the header alone.
    std::uint32_t size;     // the whole record in bytes
    // Counts from the start of the current block, so 0 is its first frame.
    std::uint32_t time;     // sample offset inside the block
    // Must be compared before `type`: the same type number can mean another record in another
    // space.
    std::uint16_t space_id; // CLAP_CORE_EVENT_SPACE_ID for the records below
    std::uint16_t type;     // one of CLAP_EVENT_*
    std::uint32_t flags;    // CLAP_EVENT_IS_LIVE, CLAP_EVENT_DONT_RECORD
};
// 4 + 4 + 2 + 2 + 4 = 16 bytes without padding, so the records below place their first own field
// at offset 16.
static_assert(sizeof(clap_event_header) == 16 && alignof(clap_event_header) == 4);
static_assert(offsetof(clap_event_header, size) == 0);
static_assert(offsetof(clap_event_header, time) == 4);
static_assert(offsetof(clap_event_header, space_id) == 8);
static_assert(offsetof(clap_event_header, type) == 10);
static_assert(offsetof(clap_event_header, flags) == 12);

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bits of the header's `flags`, which can be set together; both set gives 3.
inline constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1 << 0;
inline constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1 << 1;

// These numbers are part of the binary interface. Several types share one record: 0 to 3 use
// clap_event_note, and 7 and 8 use clap_event_param_gesture.
inline constexpr std::uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_END = 3;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr std::uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr std::uint16_t CLAP_EVENT_MIDI = 10;
inline constexpr std::uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
inline constexpr std::uint16_t CLAP_EVENT_MIDI2 = 12;

// Note on, off, choke and end. -1 in note_id, port_index, channel or key is a wildcard.
struct clap_event_note {
    clap_event_header header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity; // 0..1
};
// The key ends at byte 26, and the double needs a multiple of 8, so 6 bytes of padding put
// velocity at 32.
static_assert(sizeof(clap_event_note) == 40 && alignof(clap_event_note) == 8);
static_assert(offsetof(clap_event_note, header) == 0);
static_assert(offsetof(clap_event_note, note_id) == 16);
static_assert(offsetof(clap_event_note, port_index) == 20);
static_assert(offsetof(clap_event_note, channel) == 22);
static_assert(offsetof(clap_event_note, key) == 24);
static_assert(offsetof(clap_event_note, velocity) == 32);

using clap_note_expression = std::int32_t;
// Values of `expression_id` in the record below; they are a numbering of their own, separate from
// the event types.
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VOLUME = 0;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PAN = 1;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_TUNING = 2;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VIBRATO = 3;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_EXPRESSION = 4;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PRESSURE = 6;

// The note fields come after expression_id, so they sit 4 bytes later than in clap_event_note; the
// two records can't be read through each other although both are 40 bytes long.
struct clap_event_note_expression {
    clap_event_header header;
    clap_note_expression expression_id;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};
// The key ends at byte 30, leaving 2 bytes of padding before value at 32.
static_assert(sizeof(clap_event_note_expression) == 40 && alignof(clap_event_note_expression) == 8);
static_assert(offsetof(clap_event_note_expression, header) == 0);
static_assert(offsetof(clap_event_note_expression, expression_id) == 16);
static_assert(offsetof(clap_event_note_expression, note_id) == 20);
static_assert(offsetof(clap_event_note_expression, port_index) == 24);
static_assert(offsetof(clap_event_note_expression, channel) == 26);
static_assert(offsetof(clap_event_note_expression, key) == 28);
static_assert(offsetof(clap_event_note_expression, value) == 32);

struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    // Handed back as the plug-in supplied it, which can spare a lookup by param_id. As it may be
    // null, the lookup by id must still work.
    void* cookie; // the cookie of clap_param_info, or null
    // As in clap_event_note, -1 in this and the next three fields is a wildcard; with all four at
    // -1 the value addresses the parameter as a whole rather than a single note.
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};
// Two gaps appear: 4 bytes after param_id, to align the pointer at 24, and 6 bytes after key, to
// align the value at 48.
static_assert(sizeof(clap_event_param_value) == 56 && alignof(clap_event_param_value) == 8);
static_assert(offsetof(clap_event_param_value, header) == 0);
static_assert(offsetof(clap_event_param_value, param_id) == 16);
static_assert(offsetof(clap_event_param_value, cookie) == 24);
static_assert(offsetof(clap_event_param_value, note_id) == 32);
static_assert(offsetof(clap_event_param_value, port_index) == 36);
static_assert(offsetof(clap_event_param_value, channel) == 38);
static_assert(offsetof(clap_event_param_value, key) == 40);
static_assert(offsetof(clap_event_param_value, value) == 48);

// Has the layout of clap_event_param_value but another meaning, so only the header's type tells
// the two apart.
struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    // An offset on top of the parameter's value, not a replacement for it: a value of 0.5 with an
    // amount of 0.2 acts as 0.7.
    double amount;
};
static_assert(sizeof(clap_event_param_mod) == 56 && alignof(clap_event_param_mod) == 8);
static_assert(offsetof(clap_event_param_mod, header) == 0);
static_assert(offsetof(clap_event_param_mod, param_id) == 16);
static_assert(offsetof(clap_event_param_mod, cookie) == 24);
static_assert(offsetof(clap_event_param_mod, note_id) == 32);
static_assert(offsetof(clap_event_param_mod, port_index) == 36);
static_assert(offsetof(clap_event_param_mod, channel) == 38);
static_assert(offsetof(clap_event_param_mod, key) == 40);
static_assert(offsetof(clap_event_param_mod, amount) == 48);

// Gesture begin and end share this record.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};
// With no 8-byte field the record needs only 4-byte alignment and ends at 20 without tail padding.
static_assert(sizeof(clap_event_param_gesture) == 20 && alignof(clap_event_param_gesture) == 4);
static_assert(offsetof(clap_event_param_gesture, header) == 0);
static_assert(offsetof(clap_event_param_gesture, param_id) == 16);

// Fixed-point musical and real time: value / CLAP_*_FACTOR beats or seconds.
using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
// One unit is 2^-31 of a beat, so 1.5 beats is stored as 3221225472. The 64-bit literal matters,
// since 2^31 doesn't fit in a 32-bit int.
inline constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t{1} << 31;
inline constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t{1} << 31;

// The HAS bits say which fields of the transport record hold information; without
// CLAP_TRANSPORT_HAS_TEMPO, for example, tempo must not be used. The remaining bits describe the
// playback state.
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1 << 0;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_PLAYING = 1 << 4;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_RECORDING = 1 << 5;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7;

struct clap_event_transport {
    clap_event_header header;
    // Separate from header.flags, which holds the CLAP_EVENT_* bits; the two sets reuse the same
    // bit values.
    std::uint32_t flags; // CLAP_TRANSPORT_*
    // Divide by CLAP_BEATTIME_FACTOR as a double: integer division would drop the fraction of a
    // beat.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     // beats per minute
    // A ramp: from tempo 120 with an increment of 0.001, the tempo 100 samples later is 120.1.
    double tempo_inc; // tempo change per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // A position in beats, in the same fixed-point form as song_pos_beats, whereas bar_number
    // counts bars.
    clap_beattime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};
// After 4 bytes of padding at 20, nine 8-byte fields fill 24 to 96, and the last three fields end
// exactly at 104.
static_assert(sizeof(clap_event_transport) == 104 && alignof(clap_event_transport) == 8);
static_assert(offsetof(clap_event_transport, header) == 0);
static_assert(offsetof(clap_event_transport, flags) == 16);
static_assert(offsetof(clap_event_transport, song_pos_beats) == 24);
static_assert(offsetof(clap_event_transport, song_pos_seconds) == 32);
static_assert(offsetof(clap_event_transport, tempo) == 40);
static_assert(offsetof(clap_event_transport, tempo_inc) == 48);
static_assert(offsetof(clap_event_transport, loop_start_beats) == 56);
static_assert(offsetof(clap_event_transport, loop_end_beats) == 64);
static_assert(offsetof(clap_event_transport, loop_start_seconds) == 72);
static_assert(offsetof(clap_event_transport, loop_end_seconds) == 80);
static_assert(offsetof(clap_event_transport, bar_start) == 88);
static_assert(offsetof(clap_event_transport, bar_number) == 96);
static_assert(offsetof(clap_event_transport, tsig_num) == 100);
static_assert(offsetof(clap_event_transport, tsig_denom) == 102);

struct clap_event_midi {
    clap_event_header header;
    std::uint16_t port_index;
    // Three bytes hold one short message; longer system exclusive data travels in
    // clap_event_midi_sysex.
    std::uint8_t data[3];
};
// The fields end at 16 + 2 + 3 = 21, and the 4-byte alignment of the header rounds the record up
// to 24.
static_assert(sizeof(clap_event_midi) == 24 && alignof(clap_event_midi) == 4);
static_assert(offsetof(clap_event_midi, header) == 0);
static_assert(offsetof(clap_event_midi, port_index) == 16);
static_assert(offsetof(clap_event_midi, data) == 18);

// The buffer is owned by the host and valid only during the process call.
struct clap_event_midi_sysex {
    clap_event_header header;
    std::uint16_t port_index;
    // The record holds only the pointer, so copying the record doesn't copy the bytes; keeping
    // them past the call needs a copy of the buffer too.
    const std::uint8_t* buffer;
    // Length of `buffer` in bytes. header.size covers only this 40-byte record, so a 1000-byte
    // message has 40 there and 1000 here.
    std::uint32_t size;
};
static_assert(sizeof(clap_event_midi_sysex) == 40 && alignof(clap_event_midi_sysex) == 8);
static_assert(offsetof(clap_event_midi_sysex, header) == 0);
static_assert(offsetof(clap_event_midi_sysex, port_index) == 16);
static_assert(offsetof(clap_event_midi_sysex, buffer) == 24);
static_assert(offsetof(clap_event_midi_sysex, size) == 32);

struct clap_event_midi2 {
    clap_event_header header;
    std::uint16_t port_index;
    // Four 32-bit words, room for a packet of up to 128 bits.
    std::uint32_t data[4];
};
// Two bytes of padding after port_index align the words at 20; 20 + 16 = 36 needs no tail padding.
static_assert(sizeof(clap_event_midi2) == 36 && alignof(clap_event_midi2) == 4);
static_assert(offsetof(clap_event_midi2, header) == 0);
static_assert(offsetof(clap_event_midi2, port_index) == 16);
static_assert(offsetof(clap_event_midi2, data) == 20);

// Input events, sorted by time. [audio-thread] (or [main-thread] in params.flush)
struct clap_input_events {
    void* ctx; // reserved for the host
    // The function takes the list itself, so the host can reach its own data through ctx; pass on
    // the pointer that was received, not a copy of the struct.
    std::uint32_t (*size)(const clap_input_events* list);
    // Never null for an index below size(); the record stays valid until the call returns.
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};
static_assert(sizeof(clap_input_events) == 24 && alignof(clap_input_events) == 8);
static_assert(offsetof(clap_input_events, ctx) == 0);
static_assert(offsetof(clap_input_events, size) == 8);
static_assert(offsetof(clap_input_events, get) == 16);

// Output events, pushed in time order. The host copies the record; false means it refused.
struct clap_output_events {
    void* ctx; // reserved for the host
    // Takes the header's address, while the host's copy covers header.size bytes, so size must be
    // set to the full record before the push. The record may live on the caller's stack, and a
    // refused one isn't queued.
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};
static_assert(sizeof(clap_output_events) == 16 && alignof(clap_output_events) == 8);
static_assert(offsetof(clap_output_events, ctx) == 0);
static_assert(offsetof(clap_output_events, try_push) == 8);

} // namespace clap
