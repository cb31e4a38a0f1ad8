#pragma once
// The 32-byte input event the host adapter hands to a processor: a note or a parameter event.

#include <cstdint>
#include <type_traits>

namespace core_device_interface {

enum class DeviceEventTag : std::uint8_t { note = 0, param = 1 };

// Parameter event kinds.
inline constexpr std::uint32_t param_event_value = 0;
inline constexpr std::uint32_t param_event_gesture_begin = 2;
inline constexpr std::uint32_t param_event_gesture_end = 3;

// Note event kinds produced by this system; kinds from `first_short_note_kind` upward use the
// short form.
inline constexpr std::uint8_t note_event_on = 0;
inline constexpr std::uint8_t note_event_off = 1;
inline constexpr std::uint8_t first_short_note_kind = 6;

struct ParamEvent {
    std::uint32_t kind;     // 0 value, 2 gesture begin, 3 gesture end
    std::uint32_t time;     // sample offset in the block
    std::uint32_t param_id; // the device's parameter id
    double value;           // normalised 0..1 for kind 0, 0.0 otherwise
};

struct NoteEvent {
    std::uint8_t kind; // 0 note on, 1 note off
    std::uint8_t channel;
    std::uint8_t key;
    std::uint16_t port_index;
    std::uint32_t time;
    std::int32_t note_id; // pairs a note's on and off events
    double velocity;      // 0..1
};

// Note kinds 6 and above carry only the kind, one 16-bit field and the time.
struct ShortNoteEvent {
    std::uint8_t kind;
    std::uint16_t value;
    std::uint32_t time;
};

struct DeviceEvent {
    DeviceEventTag tag;
    union {
        NoteEvent note;
        ShortNoteEvent short_note;
        ParamEvent param;
    };

    static constexpr DeviceEvent param_event(std::uint32_t kind, std::uint32_t time,
                                             std::uint32_t param_id, double value) noexcept {
        DeviceEvent e{};
        e.tag = DeviceEventTag::param;
        e.param = ParamEvent{kind, time, param_id, value};
        return e;
    }

    static constexpr DeviceEvent note_event(const NoteEvent& note) noexcept {
        DeviceEvent e{};
        e.tag = DeviceEventTag::note;
        e.note = note;
        return e;
    }

    [[nodiscard]] constexpr bool is_param() const noexcept { return tag == DeviceEventTag::param; }
    [[nodiscard]] constexpr bool is_short_note() const noexcept {
        return tag == DeviceEventTag::note && note.kind >= first_short_note_kind;
    }
};

static_assert(sizeof(DeviceEvent) == 32);
static_assert(std::is_trivially_copyable_v<DeviceEvent>);

// The sample time of any event, whatever its variant and kind.
constexpr std::uint32_t event_time(const DeviceEvent& event) noexcept {
    if (event.is_param()) {
        return event.param.time;
    }
    return event.is_short_note() ? event.short_note.time : event.note.time;
}

// A copy of `event` with its sample time replaced; every other field is kept.
constexpr DeviceEvent event_with_time(const DeviceEvent& event, std::uint32_t time) noexcept {
    DeviceEvent copy = event;
    if (copy.is_param()) {
        copy.param.time = time;
    } else if (copy.is_short_note()) {
        copy.short_note.time = time;
    } else {
        copy.note.time = time;
    }
    return copy;
}

} // namespace core_device_interface
