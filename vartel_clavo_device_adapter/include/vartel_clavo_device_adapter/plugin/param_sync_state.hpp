#pragma once
// Per-instance meeting point of parameter values between the host, the editor and the device,
// without any lock.
//
// Editor to host: `apply_param_change` leaves gesture marks and a value pending here; the next
// audio block (or an inactive flush) drains them, parameter by parameter in list order, into
// CLAP output events and time-0 device events. Host to editor: host values are marked here and
// the editor refresh collects every marked parameter whose value differs from the one the
// editor last received.
//
// Every value entering a cell passes `clamp01`. Values are compared by their bit patterns, so
// -0.0 differs from 0.0 and equal NaNs are equal. Writers store the value cell before raising
// the flag (release); takers swap the flag to false (acquire) before reading the value. A set
// racing a take may deliver the newer value twice; a value is never torn.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "clap_abi/events.hpp"
#include "core_device_interface/device_event.hpp"
#include "core_device_interface/event_list.hpp"
#include "device_contract/parameter_info.hpp"

namespace vartel::clavo_device_adapter {

// Below 0.0 gives 0.0, above 1.0 gives 1.0; anything else (NaN, -0.0) passes unchanged.
constexpr double clamp01(double value) noexcept {
    if (value < 0.0) {
        return 0.0;
    }
    if (value > 1.0) {
        return 1.0;
    }
    return value;
}

struct GuiParamUpdate {
    double value;
    std::uint32_t param_id;
    friend bool operator==(const GuiParamUpdate&, const GuiParamUpdate&) = default;
};

inline constexpr char k_params_log_target[] = "vartel_clavo_device_adapter::plugin::params";

class ParamSyncState {
public:
    // [main-thread] ids in the device's list order; every cell at its initial value.
    explicit ParamSyncState(std::span<const std::uint32_t> param_ids);
    ParamSyncState(const ParamSyncState&) = delete;
    ParamSyncState& operator=(const ParamSyncState&) = delete;

    [[nodiscard]] std::span<const std::uint32_t> param_ids() const noexcept { return param_ids_; }

    // Each operation taking an id answers false and changes nothing for an id not listed.

    // [main-thread] the editor's value, waiting for the next drain.
    bool set_gui_pending_value(std::uint32_t id, double value) noexcept;
    // [main-thread]
    bool mark_gesture_begin(std::uint32_t id) noexcept;
    // [main-thread]
    bool mark_gesture_end(std::uint32_t id) noexcept;
    // [main-thread] records an editor value as already known to the editor, so that the
    // refresh does not send it back.
    bool set_value_from_gui(std::uint32_t id, double value) noexcept;
    // [any-thread] no allocation, no lock. A value the host set; marks it for the editor.
    bool set_host_value(std::uint32_t id, double value) noexcept;

    // [main-thread] allocates the result. The marked parameters whose value differs from the
    // one last reported, in list order.
    std::vector<GuiParamUpdate> collect_gui_param_updates();

    // [audio-thread] no allocation, no lock (only a refused host push formats a log record).
    // Also the main thread's, in an inactive flush. Per parameter in list order: gesture begin,
    // the last pending value, gesture end, each to the host and into `device_events` (time 0).
    // A refused host push is logged and not offered again; the device event is pushed anyway.
    void
    drain_gui_param_changes(const clap::clap_output_events* host_out,
                            core_device_interface::EventList<core_device_interface::DeviceEvent>&
                                device_events) noexcept;

    // For tests and diagnostics: the cells of a listed id.
    [[nodiscard]] double current_value(std::uint32_t id) const noexcept;

private:
    struct Cells {
        std::atomic<bool> gesture_begin_pending{false};
        std::atomic<std::uint64_t> gui_pending_value{0};
        std::atomic<bool> gui_pending{false};
        std::atomic<bool> gesture_end_pending{false};
        std::atomic<std::uint64_t> current_value{0};
        std::atomic<bool> gui_dirty{false};
        std::atomic<std::uint64_t> last_sent_value{0x7FF8000000000000ull}; // quiet NaN
    };

    [[nodiscard]] Cells* find(std::uint32_t id) const noexcept;

    std::vector<std::uint32_t> param_ids_;
    // (id, position) sorted by id; the first listed position wins for a repeated id.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index_by_id_;
    std::unique_ptr<Cells[]> cells_;
};

// [main-thread] from the device's parameter list.
std::shared_ptr<ParamSyncState>
build_param_sync_state(std::span<const quorvane::ParameterInfo> parameters);

} // namespace vartel::clavo_device_adapter
