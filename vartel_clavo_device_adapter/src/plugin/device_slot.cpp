/*
 * Holds one device that is either borrowed in place or taken out and later restored, and keeps the
 * two uses apart. A borrow sets a flag which its destructor clears; a device restored in between
 * may be parked until then. Parameter values can be deferred here until a returned device triggers
 * the hook. A separate queue hands out turns, each chained to the one before.
 */
#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"

#include <algorithm>

namespace vartel::clavo_device_adapter {

DeviceSlot::Borrow::~Borrow() {
    if (slot_ != nullptr) {
        // Cleared first, so that the hook and the wakers below meet a free slot.
        slot_->borrowed_ = false;
        if (slot_->parked_ != nullptr && slot_->device_ == nullptr) {
            slot_->device_ = std::move(slot_->parked_);
            slot_->device_returned();
        }
        // The list is swapped out before the walk, so a wake that registers a new waker does not
        // alter the list being read.
        for (const auto& waker : std::exchange(slot_->free_wakers_, {})) {
            waker.wake();
        }
    }
}

DeviceSlot::Borrow DeviceSlot::borrow_in_place() noexcept {
    // The refused borrow has no slot, so its destructor leaves the active borrow's flag alone.
    if (borrowed_) {
        return Borrow(nullptr, nullptr);
    }
    borrowed_ = true;
    // An empty slot is marked as borrowed too, with a null device; `restore_device` parks for that
    // case.
    return Borrow(this, device_.get());
}

std::expected<std::unique_ptr<quorvane::Device>, std::string> DeviceSlot::take_device() {
    if (borrowed_) {
        return std::unexpected(std::string(k_device_already_borrowed));
    }
    if (device_ == nullptr) {
        return std::unexpected(std::string(k_device_already_in_use));
    }
    return std::move(device_);
}

std::expected<void, std::string>
DeviceSlot::restore_device(std::unique_ptr<quorvane::Device> device) {
    if (borrowed_) {
        if (device_ == nullptr && parked_ == nullptr) {
            parked_ = std::move(device);
            return {};
        }
        // The borrower is using the device in the slot: it must stay; the one handed back goes.
        return std::unexpected(std::string(k_device_restore_borrow_failed));
    }
    const bool had_device = device_ != nullptr;
    device_ = std::move(device); // an earlier device is dropped here
    if (had_device) {
        return std::unexpected(std::string(k_device_restore_found_existing));
    }
    device_returned();
    return {};
}

void DeviceSlot::wake_when_free(run_loop::Waker waker) {
    if (!borrowed_) {
        waker.wake();
        return;
    }
    free_wakers_.push_back(std::move(waker));
}

void DeviceSlot::defer_parameter_value(std::uint32_t id, double value) {
    // One entry per id: deferring 0.2 and then 0.5 for id 7 leaves a single entry with 0.5.
    auto it = std::find_if(deferred_values_.begin(), deferred_values_.end(),
                           [id](const auto& entry) { return entry.first == id; });
    if (it != deferred_values_.end()) {
        it->second = value;
    } else {
        deferred_values_.emplace_back(id, value);
    }
}

void DeviceSlot::device_returned() {
    if (device_ != nullptr && !deferred_values_.empty() && restored_hook_) {
        restored_hook_(*this);
    }
}

DeviceCommandQueue::DeviceCommandQueue()
    : tail_(run_loop::make_ready_future()) {}

// Each turn receives the previous tail and leaves its own completion as the new one. The first
// turn gets the ready future from the constructor; the second gets a future that completes when
// the first turn ends.
DeviceCommandTurn DeviceCommandQueue::take_turn() {
    auto [promise, done] = run_loop::make_promise<Unit>();
    // Released or dropped, the turn completes its tail either way.
    run_loop::Future<Unit> next = run_loop::map(std::move(done), [](auto&&) { return Unit{}; });
    run_loop::Future<Unit> previous = std::exchange(tail_, std::move(next));
    return DeviceCommandTurn(std::move(promise), std::move(previous));
}

std::shared_ptr<DeviceCommandQueue> new_gui_noop_task() {
    return std::make_shared<DeviceCommandQueue>();
}

} // namespace vartel::clavo_device_adapter
