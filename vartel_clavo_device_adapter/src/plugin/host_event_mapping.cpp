/*
 * Turns the host's CLAP note, MIDI and parameter events into device events. Parameter edits
 * waiting from the editor are drained first, then the host's events are mapped in the order they
 * are visited. The note table links the two ends of a note: a note-on stores its id under port,
 * channel and key, and a note-off that carries no id looks it up there. Host parameter values go
 * both to the shared sync state and into the device event list.
 */
#include "vartel_clavo_device_adapter/plugin/host_event_mapping.hpp"

#include <algorithm>
#include <utility>

#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {
namespace {

using core_device_interface::DeviceEvent;
using core_device_interface::EventList;
using core_device_interface::NoteEvent;

// Narrows channel and key to 8 bits and port to 16, so callers must have range-checked them: a key
// of 256 would arrive as 0.
void push_note(EventList<DeviceEvent>& events, std::uint8_t kind, std::uint32_t channel,
               std::uint32_t key, std::uint32_t port, std::uint32_t time, std::int32_t id,
               double velocity) noexcept {
    events.push(DeviceEvent::note_event(
        NoteEvent{kind, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(key),
                  static_cast<std::uint16_t>(port), time, id, velocity}));
}

void map_note_on(NoteIdTable& notes, const clap::clap_event_note& e,
                 EventList<DeviceEvent>& events) noexcept {
    if (e.port_index < 0 || e.channel < 0 || e.key < 0) {
        return;
    }
    // A negative note id means the host gave none, so the table's counter supplies one. This comes
    // before the upper range check, so a note rejected there has still used up an id.
    const std::int32_t id = e.note_id < 0 ? notes.take_next_id() : e.note_id;
    if (e.channel > 255 || e.key > 255) {
        return;
    }
    const auto port = static_cast<std::uint32_t>(e.port_index);
    const auto channel = static_cast<std::uint32_t>(e.channel);
    const auto key = static_cast<std::uint32_t>(e.key);
    // A newer note on the same key overwrites the stored id. Outside the table the note is still
    // sent, but a later note-off without an id finds nothing to match.
    if (notes.tracks(port, channel, key)) {
        notes.entry(port, channel, key) = id;
    }
    push_note(events, core_device_interface::note_event_on, channel, key, port, e.header.time, id,
              e.velocity);
}

void map_note_off(NoteIdTable& notes, const clap::clap_event_note& e,
                  EventList<DeviceEvent>& events) noexcept {
    if (e.port_index < 0 || e.channel < 0 || e.key < 0 || e.channel > 255 || e.key > 255) {
        return;
    }
    const auto port = static_cast<std::uint32_t>(e.port_index);
    const auto channel = static_cast<std::uint32_t>(e.channel);
    const auto key = static_cast<std::uint32_t>(e.key);
    const bool tracked = notes.tracks(port, channel, key);
    // With an id the note-off is forwarded even when the table does not know it. The entry is
    // cleared only if it still holds that id: after notes 5 and 6 on the same key, an off for 5
    // must leave 6 stored, or a later off without an id could not end note 6.
    if (e.note_id >= 0) {
        if (tracked && notes.entry(port, channel, key) == e.note_id) {
            notes.entry(port, channel, key) = NoteIdTable::k_no_note;
        }
        push_note(events, core_device_interface::note_event_off, channel, key, port, e.header.time,
                  e.note_id, e.velocity);
        return;
    }
    // Without an id there must be a stored note to name, so a second note-off for the same key
    // sends nothing.
    if (!tracked || notes.entry(port, channel, key) == NoteIdTable::k_no_note) {
        return;
    }
    const std::int32_t id = std::exchange(notes.entry(port, channel, key), NoteIdTable::k_no_note);
    push_note(events, core_device_interface::note_event_off, channel, key, port, e.header.time, id,
              e.velocity);
}

void map_midi(NoteIdTable& notes, const clap::clap_event_midi& e,
              EventList<DeviceEvent>& events) noexcept {
    // The status byte holds the message kind in its high half and the channel in its low half:
    // 0x93 splits into 0x90, note-on, and channel 3.
    const std::uint32_t status = e.data[0] & 0xF0u;
    const std::uint32_t channel = e.data[0] & 0x0Fu;
    const std::uint32_t key = std::min<std::uint32_t>(e.data[1], 127);
    const std::uint32_t port = e.port_index;
    const double velocity = static_cast<double>(std::min<std::uint32_t>(e.data[2], 127)) / 127.0;
    if (status == 0x90 && e.data[2] != 0) {
        const std::int32_t id = notes.take_next_id();
        if (notes.tracks(port, channel, key)) {
            notes.entry(port, channel, key) = id;
        }
        push_note(events, core_device_interface::note_event_on, channel, key, port, e.header.time,
                  id, velocity);
        return;
    }
    // A note-on with velocity 0 also arrives here and counts as a note-off, as MIDI defines it.
    // Other message kinds produce nothing.
    if (status == 0x80 || status == 0x90) {
        if (!notes.tracks(port, channel, key) ||
            notes.entry(port, channel, key) == NoteIdTable::k_no_note) {
            return;
        }
        const std::int32_t id =
            std::exchange(notes.entry(port, channel, key), NoteIdTable::k_no_note);
        push_note(events, core_device_interface::note_event_off, channel, key, port, e.header.time,
                  id, velocity);
    }
}

void map_param_value(ParamSyncState& param_sync, const clap::clap_event_param_value& e,
                     EventList<DeviceEvent>& events) noexcept {
    if (push_host_param_value(&param_sync, e, events)) {
        VARTEL_LOG_DEBUG(k_audio_processor_log_target,
                         "Mapped CLAP ParamValue: param_id={}, value={}, sample_offset={}",
                         e.param_id, e.value, e.header.time);
    }
}

} // namespace

bool push_host_param_value(ParamSyncState* param_sync, const clap::clap_event_param_value& e,
                           EventList<DeviceEvent>& events) noexcept {
    if (e.param_id == clap::CLAP_INVALID_ID) {
        return false;
    }
    if (param_sync != nullptr) {
        param_sync->set_host_value(e.param_id, e.value);
    }
    // Unclamped: the processor clamps.
    events.push(DeviceEvent::param_event(core_device_interface::param_event_value, e.header.time,
                                         e.param_id, e.value));
    return true;
}

// One slot per port, channel and key, each starting with no note. The port count is widened first
// so that the product is computed in size_t.
NoteIdTable::NoteIdTable(std::uint32_t note_input_port_count)
    : port_count_(note_input_port_count)
    , entries_(static_cast<std::size_t>(note_input_port_count) * k_channels * k_keys, k_no_note) {}

void map_clap_input_events(NoteIdTable& notes, ParamSyncState& param_sync,
                           const clap::clap_input_events* host_in,
                           const clap::clap_output_events* host_out,
                           EventList<DeviceEvent>& device_events) noexcept {
    // Editor edits go first, so a host event for the same parameter lands later in the list.
    param_sync.drain_gui_param_changes(host_out, device_events);
    // Measured after the drain, so the logged count leaves the editor's events out: with 3 drained
    // and 2 mapped it says 2.
    const std::uint64_t before = device_events.len();
    for_each_core_event(host_in, [&](const clap::clap_event_header& header) {
        switch (header.type) {
        case clap::CLAP_EVENT_NOTE_ON:
            if (const auto* e = as_record<clap::clap_event_note>(&header)) {
                map_note_on(notes, *e, device_events);
            }
            break;
        case clap::CLAP_EVENT_NOTE_OFF:
            if (const auto* e = as_record<clap::clap_event_note>(&header)) {
                map_note_off(notes, *e, device_events);
            }
            break;
        case clap::CLAP_EVENT_PARAM_VALUE:
            if (const auto* e = as_record<clap::clap_event_param_value>(&header)) {
                map_param_value(param_sync, *e, device_events);
            }
            break;
        case clap::CLAP_EVENT_MIDI:
            if (const auto* e = as_record<clap::clap_event_midi>(&header)) {
                map_midi(notes, *e, device_events);
            }
            break;
        default:
            break;
        }
    });
    const std::uint64_t grown = device_events.len() - before;
    if (grown > 0) {
        VARTEL_LOG_DEBUG(k_audio_processor_log_target,
                         "Mapped {} CLAP input events into DeviceEvent", grown);
    }
}

} // namespace vartel::clavo_device_adapter
