#pragma once
// Turns what arrives for one audio block (or one active flush) into the device's input
// events: first the editor's pending parameter changes, then the host's CLAP input events.
//
// The only state kept across blocks is the note-id table: which note id sounds on which
// (note port, channel, key), so that note-offs without an id, and MIDI note-offs, end the note
// they belong to.

#include <cstdint>
#include <limits>
#include <vector>

#include "clap_abi/events.hpp"
#include "core_device_interface/device_event.hpp"
#include "core_device_interface/event_list.hpp"
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr char k_audio_processor_log_target[] =
    "vartel_clavo_device_adapter::plugin::audio_processor";

class NoteIdTable {
public:
    static constexpr std::int32_t k_no_note = -1;
    static constexpr std::uint32_t k_channels = 16;
    static constexpr std::uint32_t k_keys = 128;

    // [activating thread] allocates one entry per (port, channel, key); all empty, next id 1.
    explicit NoteIdTable(std::uint32_t note_input_port_count);

    [[nodiscard]] std::uint32_t note_input_port_count() const noexcept { return port_count_; }
    [[nodiscard]] bool tracks(std::uint32_t port, std::uint32_t channel,
                              std::uint32_t key) const noexcept {
        return port < port_count_ && channel < k_channels && key < k_keys;
    }
    // Precondition: tracks(port, channel, key).
    [[nodiscard]] std::int32_t& entry(std::uint32_t port, std::uint32_t channel,
                                      std::uint32_t key) noexcept {
        return entries_[port * k_channels * k_keys + channel * k_keys + key];
    }

    // The id for a note that came without one; advances and stops at the largest i32.
    std::int32_t take_next_id() noexcept {
        const std::int32_t id = next_note_id_;
        if (next_note_id_ < std::numeric_limits<std::int32_t>::max()) {
            ++next_note_id_;
        }
        return id;
    }
    [[nodiscard]] std::int32_t next_note_id() const noexcept { return next_note_id_; }
    void set_next_note_id(std::int32_t id) noexcept { next_note_id_ = id < 1 ? 1 : id; }

private:
    std::uint32_t port_count_;
    std::vector<std::int32_t> entries_;
    std::int32_t next_note_id_ = 1;
};

// A record shorter than the one its type names is skipped rather than read past its end.
template <class Record>
const Record* as_record(const clap::clap_event_header* header) noexcept {
    return header->size >= sizeof(Record) ? reinterpret_cast<const Record*>(header) : nullptr;
}

// Calls `visit(header)` for each record of the core event space in `host_in`, in order. A null
// list, one without its callbacks and null records are passed over.
template <class Visit>
void for_each_core_event(const clap::clap_input_events* host_in, Visit&& visit) noexcept {
    if (host_in == nullptr || host_in->size == nullptr || host_in->get == nullptr) {
        return;
    }
    const std::uint32_t count = host_in->size(host_in);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap::clap_event_header* header = host_in->get(host_in, i);
        if (header != nullptr && header->space_id == clap::CLAP_CORE_EVENT_SPACE_ID) {
            visit(*header);
        }
    }
}

// No allocation, no lock. The host's value of a parameter as a device event, unclamped (the
// processor clamps), and recorded as the host's in `param_sync` where there is one. An event
// for CLAP_INVALID_ID is dropped and answers false; a full list drops the event.
bool push_host_param_value(
    ParamSyncState* param_sync, const clap::clap_event_param_value& e,
    core_device_interface::EventList<core_device_interface::DeviceEvent>& events) noexcept;

// [audio-thread] no allocation, no lock (the debug records are formatted only when debug
// logging is enabled for the audio-processor target). `device_events` is cleared by the
// caller; a full list drops further events. `host_in` and `host_out` may be null.
void map_clap_input_events(
    NoteIdTable& notes, ParamSyncState& param_sync, const clap::clap_input_events* host_in,
    const clap::clap_output_events* host_out,
    core_device_interface::EventList<core_device_interface::DeviceEvent>& device_events) noexcept;

} // namespace vartel::clavo_device_adapter
