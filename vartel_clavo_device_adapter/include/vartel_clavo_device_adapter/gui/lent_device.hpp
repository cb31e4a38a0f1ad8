#pragma once
// The device as one piece of the editor's device work holds it, between `take` and `restore`.
//
// A device operation that waits (settings read on the worker pool, the support archive) does
// not need the device while it waits, only while it is polled. So `run` lends the device back
// to its slot for as long as the operation is pending and takes it out again for each poll:
// a host call meanwhile (a state save) finds the device in its slot and is answered normally.
// An operation that answers at once never leaves the holder, so a short command keeps the
// device from its first call to its `restore`.
//
// The slot keeps the device alive while it is lent back; the holder, inside a queue turn, is
// the only editor participant, so the device found again is the one lent back.
//
// [main-thread] Single-thread object, never moved; used inside one run-loop task.
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "device_contract/device.hpp"
#include "run_loop/future.hpp"
#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"

namespace vartel::clavo_device_adapter {

class LentDevice {
public:
    explicit LentDevice(std::shared_ptr<DeviceSlot> slot) noexcept
        : slot_(std::move(slot)) {}
    LentDevice(const LentDevice&) = delete;
    LentDevice& operator=(const LentDevice&) = delete;
    // A device still held here goes back to its slot.
    ~LentDevice() {
        if (device_ != nullptr) {
            (void)slot_->restore_device(std::move(device_));
        }
    }

    // Takes the device out: "device is already borrowed" or "device is already in use".
    std::expected<void, std::string> take() {
        auto taken = slot_->take_device();
        if (!taken) {
            return std::unexpected(std::move(taken.error()));
        }
        device_ = std::move(*taken);
        return {};
    }

    // Puts the device back (nothing to do when it is already there).
    std::expected<void, std::string> restore() {
        if (device_ == nullptr) {
            return {};
        }
        return slot_->restore_device(std::move(device_));
    }

    // Runs `start(device)` and awaits its future. A failure inside a poll propagates as the
    // exception it is, with the device held here (the destructor puts it back).
    template <class Start>
    auto run(Start start) -> decltype(start(std::declval<quorvane::Device&>())) {
        using Op = decltype(start(std::declval<quorvane::Device&>()));
        using T = typename Op::Output;
        return Op::from_poll([this, start = std::move(start), op = std::optional<Op>()](
                                 const run_loop::Waker& waker) mutable -> std::optional<T> {
            if (device_ == nullptr) {
                if (slot_->borrowed()) {
                    // A host call holds the slot while it runs the run loop; come back after.
                    slot_->wake_when_free(waker);
                    return std::nullopt;
                }
                auto taken = slot_->take_device();
                if (!taken) {
                    throw std::runtime_error(taken.error());
                }
                device_ = std::move(*taken);
            }
            if (!op) {
                op.emplace(start(*device_));
            }
            std::optional<T> ready = op->poll(waker);
            if (!ready && !slot_->borrowed() && !slot_->holds_device()) {
                (void)slot_->restore_device(std::move(device_));
            }
            return ready;
        });
    }

    [[nodiscard]] bool holds() const noexcept { return device_ != nullptr; }

private:
    std::shared_ptr<DeviceSlot> slot_;
    std::unique_ptr<quorvane::Device> device_;
};

} // namespace vartel::clavo_device_adapter
