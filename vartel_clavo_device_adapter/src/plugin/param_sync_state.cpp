/*
 * Carries parameter values between the editor, the host and the device through a set of atomic
 * cells per parameter. Editor edits and gestures wait as pending flags until
 * drain_gui_param_changes turns them into events for the host and the device; host values travel
 * the other way and collect_gui_param_updates picks them up for the editor. Writers store a value
 * before raising its flag, and readers take the flag before loading the value, so a seen flag
 * brings a value at least as new. The parameter set is fixed at construction.
 */
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"

#include <algorithm>
#include <bit>

#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {
namespace {

using core_device_interface::DeviceEvent;

// The atomics hold a double as its 64-bit pattern, so the equality test further down compares
// bits, not numbers.
constexpr std::uint64_t bits(double value) noexcept {
    return std::bit_cast<std::uint64_t>(value);
}
constexpr double value_of(std::uint64_t pattern) noexcept {
    return std::bit_cast<double>(pattern);
}

constexpr char k_push_error[] = "Failed to push event into output event buffer";

bool push_to_host(const clap::clap_output_events* out,
                  const clap::clap_event_header* event) noexcept {
    return out != nullptr && out->try_push != nullptr && out->try_push(out, event);
}

clap::clap_event_param_gesture gesture(std::uint16_t type, std::uint32_t id) noexcept {
    clap::clap_event_param_gesture event{};
    event.header = {sizeof(clap::clap_event_param_gesture), 0, clap::CLAP_CORE_EVENT_SPACE_ID, type,
                    0};
    event.param_id = id;
    return event;
}

} // namespace

// Cells stay in the order of the given ids, while index_by_id_ holds id and position pairs sorted
// by id: ids 7 and 3 give (3, 1), (7, 0). The stable sort keeps the first position of a repeated
// id in front, and that is the one find returns.
ParamSyncState::ParamSyncState(std::span<const std::uint32_t> param_ids)
    : param_ids_(param_ids.begin(), param_ids.end())
    , cells_(std::make_unique<Cells[]>(param_ids.size())) {
    index_by_id_.reserve(param_ids_.size());
    for (std::uint32_t i = 0; i < param_ids_.size(); ++i) {
        index_by_id_.emplace_back(param_ids_[i], i);
    }
    std::stable_sort(index_by_id_.begin(), index_by_id_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

ParamSyncState::Cells* ParamSyncState::find(std::uint32_t id) const noexcept {
    const auto it =
        std::lower_bound(index_by_id_.begin(), index_by_id_.end(), id,
                         [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    // The search stops at the first id not below the wanted one, which may be a larger id.
    if (it == index_by_id_.end() || it->first != id) {
        return nullptr;
    }
    return &cells_[it->second];
}

bool ParamSyncState::set_gui_pending_value(std::uint32_t id, double value) noexcept {
    Cells* cells = find(id);
    if (cells == nullptr) {
        return false;
    }
    // Edits made between two drains collapse into the last value. The current value is not changed
    // here; set_value_from_gui does that.
    cells->gui_pending_value.store(bits(clamp01(value)), std::memory_order_release);
    cells->gui_pending.store(true, std::memory_order_release);
    return true;
}

bool ParamSyncState::mark_gesture_begin(std::uint32_t id) noexcept {
    Cells* cells = find(id);
    if (cells == nullptr) {
        return false;
    }
    cells->gesture_begin_pending.store(true, std::memory_order_release);
    return true;
}

bool ParamSyncState::mark_gesture_end(std::uint32_t id) noexcept {
    Cells* cells = find(id);
    if (cells == nullptr) {
        return false;
    }
    cells->gesture_end_pending.store(true, std::memory_order_release);
    return true;
}

bool ParamSyncState::set_value_from_gui(std::uint32_t id, double value) noexcept {
    Cells* cells = find(id);
    if (cells == nullptr) {
        return false;
    }
    const std::uint64_t pattern = bits(clamp01(value));
    // Marking the value as already sent keeps it from being echoed to the editor. It is stored
    // before the current value, because the reverse order could let a concurrent collect see the
    // new current value beside the old sent one.
    cells->last_sent_value.store(pattern, std::memory_order_release);
    cells->current_value.store(pattern, std::memory_order_release);
    return true;
}

bool ParamSyncState::set_host_value(std::uint32_t id, double value) noexcept {
    Cells* cells = find(id);
    if (cells == nullptr) {
        return false;
    }
    // last_sent_value is left alone; its difference from the current value is what
    // collect_gui_param_updates looks for.
    cells->current_value.store(bits(clamp01(value)), std::memory_order_release);
    cells->gui_dirty.store(true, std::memory_order_release);
    return true;
}

double ParamSyncState::current_value(std::uint32_t id) const noexcept {
    const Cells* cells = find(id);
    // An unknown id reads as 0.0, just like a parameter that stands at 0.0.
    return cells == nullptr ? 0.0 : value_of(cells->current_value.load(std::memory_order_acquire));
}

std::vector<GuiParamUpdate> ParamSyncState::collect_gui_param_updates() {
    std::vector<GuiParamUpdate> updates;
    for (std::uint32_t i = 0; i < param_ids_.size(); ++i) {
        Cells& cells = cells_[i];
        if (!cells.gui_dirty.exchange(false, std::memory_order_acquire)) {
            continue;
        }
        const std::uint64_t current = cells.current_value.load(std::memory_order_acquire);
        // A dirty flag alone is not news: if 0.3 was sent last and the host moves to 0.5 and back
        // before the next collect, no update results.
        if (current == cells.last_sent_value.load(std::memory_order_acquire)) {
            continue;
        }
        cells.last_sent_value.store(current, std::memory_order_release);
        updates.push_back({clamp01(value_of(current)), param_ids_[i]});
    }
    return updates;
}

void ParamSyncState::drain_gui_param_changes(
    const clap::clap_output_events* host_out,
    core_device_interface::EventList<DeviceEvent>& device_events) noexcept {
    // Each parameter goes out as gesture begin, value, gesture end, so that an edit lies inside
    // its gesture. The exchange clears a flag as it is read, so a request is taken once; a push
    // the host refuses is logged and not repeated, and the device event is added either way.
    for (std::uint32_t i = 0; i < param_ids_.size(); ++i) {
        Cells& cells = cells_[i];
        const std::uint32_t id = param_ids_[i];
        if (cells.gesture_begin_pending.exchange(false, std::memory_order_acquire)) {
            const auto event = gesture(clap::CLAP_EVENT_PARAM_GESTURE_BEGIN, id);
            if (!push_to_host(host_out, &event.header)) {
                VARTEL_LOG_ERROR(k_params_log_target, "Failed to push CLAP gesture begin event: {}",
                                 k_push_error);
            }
            device_events.push(DeviceEvent::param_event(
                core_device_interface::param_event_gesture_begin, 0, id, 0.0));
        }
        if (cells.gui_pending.exchange(false, std::memory_order_acquire)) {
            const double value =
                clamp01(value_of(cells.gui_pending_value.load(std::memory_order_acquire)));
            clap::clap_event_param_value event{};
            event.header = {sizeof(clap::clap_event_param_value), 0, clap::CLAP_CORE_EVENT_SPACE_ID,
                            clap::CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = id;
            event.cookie = nullptr;
            // -1 in these four fields addresses the parameter as a whole instead of a single note.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = value;
            if (!push_to_host(host_out, &event.header)) {
                VARTEL_LOG_ERROR(k_params_log_target,
                                 "Failed to push CLAP parameter value event: {}", k_push_error);
            }
            device_events.push(
                DeviceEvent::param_event(core_device_interface::param_event_value, 0, id, value));
        }
        if (cells.gesture_end_pending.exchange(false, std::memory_order_acquire)) {
            const auto event = gesture(clap::CLAP_EVENT_PARAM_GESTURE_END, id);
            if (!push_to_host(host_out, &event.header)) {
                VARTEL_LOG_ERROR(k_params_log_target, "Failed to push CLAP gesture end event: {}",
                                 k_push_error);
            }
            device_events.push(DeviceEvent::param_event(
                core_device_interface::param_event_gesture_end, 0, id, 0.0));
        }
    }
}

std::shared_ptr<ParamSyncState>
build_param_sync_state(std::span<const quorvane::ParameterInfo> parameters) {
    std::vector<std::uint32_t> ids;
    ids.reserve(parameters.size());
    for (const auto& info : parameters) {
        ids.push_back(info.id);
    }
    return std::make_shared<ParamSyncState>(ids);
}

} // namespace vartel::clavo_device_adapter
