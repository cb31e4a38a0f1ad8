#pragma once
// The instance's holder of its device, and the queue in which the editor's device work waits
// its turn.
//
// [main-thread] Single-thread objects without locks: their borrow rules replace locking.
// Host-side operations borrow the device in place for one device call (during which the run
// loop may run); editor work takes the device out and puts it back, one participant at a time
// through the `DeviceCommandQueue`. A host-side operation that finds the device out does not
// wait: it answers its busy text (device_busy_texts.hpp).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device_contract/device.hpp"
#include "run_loop/future.hpp"
#include "run_loop/promise.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr char k_device_already_borrowed[] = "device is already borrowed";
inline constexpr char k_device_already_in_use[] = "device is already in use";
inline constexpr char k_device_restore_found_existing[] = "device restore found an existing device";
inline constexpr char k_device_restore_borrow_failed[] = "device restore borrow failed";

class DeviceSlot {
public:
    explicit DeviceSlot(std::unique_ptr<quorvane::Device> device) noexcept
        : device_(std::move(device)) {}
    DeviceSlot(const DeviceSlot&) = delete;
    DeviceSlot& operator=(const DeviceSlot&) = delete;

    // A host-side operation's hold on the slot for one device call. `device()` is null when
    // editor work has the device out, or when another borrow is already held (a host call
    // re-entered through the run loop): either way the caller answers busy.
    class Borrow {
    public:
        Borrow(Borrow&& other) noexcept
            : slot_(std::exchange(other.slot_, nullptr))
            , device_(std::exchange(other.device_, nullptr)) {}
        Borrow& operator=(Borrow&&) = delete;
        ~Borrow();
        [[nodiscard]] quorvane::Device* device() const noexcept { return device_; }

    private:
        friend class DeviceSlot;
        Borrow(DeviceSlot* slot, quorvane::Device* device) noexcept
            : slot_(slot)
            , device_(device) {}
        DeviceSlot* slot_; // null when this borrow holds nothing
        quorvane::Device* device_;
    };

    Borrow borrow_in_place() noexcept;

    // Takes the device out for editor work: "device is already borrowed" while a borrow is
    // held, "device is already in use" when it is already out.
    std::expected<std::unique_ptr<quorvane::Device>, std::string> take_device();

    // Puts the device back. Handed back while a host-side borrow is held (that borrow found
    // the slot empty), it is kept aside and enters the slot when the borrow ends, so the
    // device is never lost. Handed back while a borrower uses the device in the slot: the
    // handed-back one is dropped (the borrower's stays valid) and the call fails with "device
    // restore borrow failed". Into a slot that already holds one (no borrow): the earlier
    // device is dropped and the call fails with "device restore found an existing device".
    std::expected<void, std::string> restore_device(std::unique_ptr<quorvane::Device> device);

    [[nodiscard]] bool holds_device() const noexcept { return device_ != nullptr; }
    [[nodiscard]] bool borrowed() const noexcept { return borrowed_; }

    // Wakes `waker` once the borrow held now ends (at once when none is held). Editor work
    // that lent the device back while its operation waited uses it to come back for it.
    void wake_when_free(run_loop::Waker waker);

    // Host parameter values that could not reach the device while it was lent out: kept (the
    // last value per id, in first-arrival order) until the device is back.
    void defer_parameter_value(std::uint32_t id, double value);
    // Called each time the device enters the slot again while deferred values wait; the
    // instance uses it to post their application to the run loop.
    void set_restored_hook(std::function<void(DeviceSlot&)> hook) {
        restored_hook_ = std::move(hook);
    }
    std::vector<std::pair<std::uint32_t, double>> take_deferred_parameter_values() noexcept {
        return std::exchange(deferred_values_, {});
    }

private:
    void device_returned();

    std::unique_ptr<quorvane::Device> device_;
    std::unique_ptr<quorvane::Device> parked_; // handed back during a borrow
    bool borrowed_ = false;
    std::vector<std::pair<std::uint32_t, double>> deferred_values_;
    std::function<void(DeviceSlot&)> restored_hook_;
    std::vector<run_loop::Waker> free_wakers_;
};

// One turn of the editor's device work. Releasing it (or dropping it) lets the next one run.
class DeviceCommandTurn {
public:
    DeviceCommandTurn(run_loop::Promise<Unit> done, run_loop::Future<Unit> previous) noexcept
        : done_(std::move(done))
        , previous_(std::move(previous)) {}

    // Completes when every earlier participant has released its turn; await it once.
    run_loop::Future<Unit> wait() noexcept { return std::move(previous_); }
    // After the device is back in its slot, on every path.
    void release() noexcept { done_.set_value(Unit{}); }

private:
    run_loop::Promise<Unit> done_;
    run_loop::Future<Unit> previous_;
};

class DeviceCommandQueue {
public:
    // The first participant passes at once.
    DeviceCommandQueue();
    DeviceCommandQueue(const DeviceCommandQueue&) = delete;
    DeviceCommandQueue& operator=(const DeviceCommandQueue&) = delete;

    // Turns are served in the order they are taken.
    DeviceCommandTurn take_turn();

private:
    run_loop::Future<Unit> tail_;
};

// [main-thread] the queue of a new instance.
std::shared_ptr<DeviceCommandQueue> new_gui_noop_task();

} // namespace vartel::clavo_device_adapter
