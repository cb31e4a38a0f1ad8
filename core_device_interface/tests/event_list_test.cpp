/*
 * Checks a fixed-capacity list that refuses pushes when full and keeps count of the slots it has
 * written. Small scripts of pushes and clears cover the push rule, another test counts allocations
 * over repeated fill and clear rounds, and the last checks parameter changes for content and
 * order.
 */
#include "core_device_interface/device_event.hpp"
#include "core_device_interface/event_list.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_support/allocation_counter.hpp"

namespace cdi = core_device_interface;

namespace {

// Copies the live items out so that they compare directly with a script's vector.
std::vector<int> items(const cdi::EventList<int>& list) {
    auto s = list.as_slice();
    return {s.begin(), s.end()};
}

// A script of pushes and clears against a list, with what it must hold afterwards.
struct ListScript {
    const char* name;
    std::uint64_t capacity;
    std::vector<int> ops; // >= 0 push that value, -1 clear
    std::vector<int> expected;
    // The most slots in use at one time so far; a clear does not lower it.
    std::uint64_t expected_initialized;
    // Pushes refused because the list was full.
    int expected_drops;
};

class EventListScripts : public testing::TestWithParam<ListScript> {};

TEST_P(EventListScripts, HoldsWhatThePushRuleAllows) {
    const ListScript& script = GetParam();
    auto list = cdi::EventList<int>::with_capacity(script.capacity);
    int drops = 0;
    for (int op : script.ops) {
        // Any negative op clears, so scripts can push only values from 0 up.
        if (op < 0) {
            list.clear();
        } else if (!cdi::event_list_push(list, op)) {
            ++drops;
        }
    }
    EXPECT_EQ(items(list), script.expected);
    EXPECT_EQ(list.initialized_len(), script.expected_initialized);
    EXPECT_EQ(list.capacity(), script.capacity);
    EXPECT_EQ(drops, script.expected_drops);
}

// In the second case 1 and 2 fit and 3 is dropped; after the clear, 4 and 5 reuse the slots and 6
// is dropped, giving two drops. In "clear_keeps_written_slots" the list ends with one item but two
// initialized slots.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventListScripts,
    testing::Values(ListScript{"third_push_dropped", 2, {1, 2, 3}, {1, 2}, 2, 1},
                    ListScript{
                        "clear_then_overwrite_then_drop", 2, {1, 2, 3, -1, 4, 5, 6}, {4, 5}, 2, 2},
                    ListScript{"clear_keeps_written_slots", 3, {1, 2, -1, 7}, {7}, 2, 0},
                    ListScript{"refill_past_old_length", 3, {1, -1, 2, 3, 4}, {2, 3, 4}, 3, 0},
                    ListScript{"capacity_zero_drops_all", 0, {1, 2, -1, 3}, {}, 0, 3},
                    ListScript{"clear_on_empty", 1, {-1, -1, 9}, {9}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventList, PushClearAndReadNeverAllocate) {
    auto events = cdi::EventList<cdi::DeviceEvent>::with_capacity(256);
    auto changes = cdi::EventList<cdi::ParamChange>::with_capacity(4);
    // Opened after both lists exist, so that their own storage is not counted.
    test_support::AllocationScope scope;
    for (int block = 0; block < 10; ++block) {
        events.clear();
        changes.clear();
        // 300 pushes into 256 slots: the last 44 are refused, which covers the full-list path too.
        for (std::uint32_t i = 0; i < 300; ++i) {
            cdi::event_list_push(events, cdi::DeviceEvent::param_event(0, i, 1, 0.5));
        }
        for (int i = 0; i < 6; ++i) {
            cdi::push_param_change(changes, i, 0.25);
        }
        // A full 256 in every round also shows that clear made room again.
        EXPECT_EQ(cdi::event_list_as_slice(events).size(), 256u);
        EXPECT_EQ(cdi::event_list_as_slice(changes).size(), 4u);
    }
    // Read while both lists are still alive, so freeing their storage does not count.
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.deallocations(), 0u);
}

TEST(EventList, ParamChangeKeepsIdAndValue) {
    auto changes = cdi::EventList<cdi::ParamChange>::with_capacity(2);
    cdi::push_param_change(changes, 9, 1.0);
    cdi::push_param_change(changes, 3, 0.125);
    auto s = changes.as_slice();
    // Stops the test here on a wrong size, since the lines below index both items.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].param_id, 9);
    EXPECT_EQ(s[0].value, 1.0);
    EXPECT_EQ(s[1].param_id, 3);
    EXPECT_EQ(s[1].value, 0.125);
}

} // namespace
