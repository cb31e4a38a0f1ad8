#include "vartel_clavo_device_adapter/plugin/device_slot.hpp"

#include <gtest/gtest.h>

#include "support/fake_device.hpp"

namespace {

using adapter_test::FakeDevice;
using vartel::Unit;
using vartel::clavo_device_adapter::DeviceCommandQueue;
using vartel::clavo_device_adapter::DeviceSlot;
using vartel::run_loop::Future;
using vartel::run_loop::Waker;

bool ready(Future<Unit>& future) {
    return future.poll(Waker()).has_value();
}

int tag_of(const DeviceSlot::Borrow& borrow) {
    return static_cast<FakeDevice*>(borrow.device())->tag;
}

TEST(DeviceSlot, TakeAndRestoreFollowTheBorrowRules) {
    int alive = 0;
    DeviceSlot slot(std::make_unique<FakeDevice>(1, &alive));

    {
        auto borrow = slot.borrow_in_place();
        ASSERT_NE(borrow.device(), nullptr);
        EXPECT_EQ(tag_of(borrow), 1);
        // Editor work that runs while the host-side call pumps the run loop.
        const auto taken = slot.take_device();
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error(), "device is already borrowed");
        // A host call re-entering meanwhile gets nothing rather than a second borrow.
        EXPECT_EQ(slot.borrow_in_place().device(), nullptr);
    }

    auto taken = slot.take_device();
    ASSERT_TRUE(taken);
    EXPECT_EQ(slot.borrow_in_place().device(), nullptr) << "lent out: the host side sees busy";
    const auto second = slot.take_device();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "device is already in use");

    ASSERT_TRUE(slot.restore_device(std::move(*taken)));
    EXPECT_EQ(tag_of(slot.borrow_in_place()), 1);

    // Restoring into a full slot drops the earlier device and keeps the handed-back one.
    const auto doubled = slot.restore_device(std::make_unique<FakeDevice>(2, &alive));
    ASSERT_FALSE(doubled);
    EXPECT_EQ(doubled.error(), "device restore found an existing device");
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(tag_of(slot.borrow_in_place()), 2);

    // Handed back while a borrower uses the slot's device: the borrower's device stays valid.
    {
        auto borrow = slot.borrow_in_place();
        const auto refused = slot.restore_device(std::make_unique<FakeDevice>(3, &alive));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "device restore borrow failed");
        EXPECT_EQ(tag_of(borrow), 2);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(tag_of(slot.borrow_in_place()), 2);
}

TEST(DeviceSlot, ADeviceHandedBackDuringAHostBorrowIsNotLost) {
    int alive = 0;
    DeviceSlot slot(std::make_unique<FakeDevice>(1, &alive));
    auto taken = slot.take_device();
    ASSERT_TRUE(taken);
    {
        auto borrow = slot.borrow_in_place();
        EXPECT_EQ(borrow.device(), nullptr);
        // The editor task finishes while the host call waits in the run loop.
        EXPECT_TRUE(slot.restore_device(std::move(*taken)));
        EXPECT_EQ(alive, 1);
    }
    EXPECT_TRUE(slot.holds_device());
    EXPECT_EQ(tag_of(slot.borrow_in_place()), 1);
}

TEST(DeviceSlot, HostValuesDeferredWhileLentAreHandedOverWhenTheDeviceIsBack) {
    DeviceSlot slot(std::make_unique<FakeDevice>());
    std::vector<std::pair<std::uint32_t, double>> applied;
    int hook_calls = 0;
    slot.set_restored_hook([&](DeviceSlot& s) {
        ++hook_calls;
        applied = s.take_deferred_parameter_values();
    });
    auto taken = slot.take_device();
    ASSERT_TRUE(taken);
    slot.defer_parameter_value(3, 0.1);
    slot.defer_parameter_value(5, 0.2);
    slot.defer_parameter_value(3, 0.4); // the last value per id wins, first order kept
    ASSERT_TRUE(slot.restore_device(std::move(*taken)));
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(applied, (std::vector<std::pair<std::uint32_t, double>>{{3, 0.4}, {5, 0.2}}));

    // Nothing deferred: no call.
    taken = slot.take_device();
    ASSERT_TRUE(slot.restore_device(std::move(*taken)));
    EXPECT_EQ(hook_calls, 1);
}

TEST(DeviceCommandQueue, TurnsRunOneAfterAnotherInArrivalOrder) {
    DeviceCommandQueue queue;
    auto first = queue.take_turn();
    auto second = queue.take_turn();
    auto third = queue.take_turn();
    auto first_wait = first.wait();
    auto second_wait = second.wait();
    auto third_wait = third.wait();
    EXPECT_TRUE(ready(first_wait)) << "the first participant passes at once";
    EXPECT_FALSE(ready(second_wait));
    first.release();
    EXPECT_TRUE(ready(second_wait));
    EXPECT_FALSE(ready(third_wait));
    { auto dropped = std::move(second); } // a participant dropped unfinished frees its turn
    EXPECT_TRUE(ready(third_wait));
}

} // namespace
