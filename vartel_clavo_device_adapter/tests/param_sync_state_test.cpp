/*
 * Checks the state that carries parameter values between the host and audio side and the editor.
 * Host values are marked as changed and leave through collect_gui_param_updates; editor values and
 * gesture marks wait until drain_gui_param_changes writes them to the host's output queue and to
 * the device's event list. In both directions a newer value replaces one not yet fetched, fetching
 * takes the mark away, and parameters come out in the order of the id list given at construction.
 * Later tests hold the drain to no allocation and no locking, and run both directions from two
 * threads at once.
 */
#include "vartel_clavo_device_adapter/plugin/param_sync_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "support/fake_clap_events.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

using core_device_interface::DeviceEvent;
using core_device_interface::EventList;
using vartel::clavo_device_adapter::clamp01;
using vartel::clavo_device_adapter::GuiParamUpdate;
using vartel::clavo_device_adapter::ParamSyncState;

// Deliberately unsorted, so that list order cannot be mistaken for numeric order.
constexpr std::array<std::uint32_t, 3> k_ids{7, 3, 5};

// Compares bit patterns because == calls 0.0 and -0.0 equal, and a NaN unequal to itself.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(Clamp01, LimitsToTheUnitRangeAndPassesNanAndNegativeZero) {
    EXPECT_EQ(clamp01(-0.5), 0.0);
    EXPECT_EQ(clamp01(1.5), 1.0);
    EXPECT_EQ(clamp01(0.25), 0.25);
    EXPECT_EQ(clamp01(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(clamp01(std::numeric_limits<double>::quiet_NaN())));
    // Since -0.0 == 0.0, only the sign bit shows that the value passed unchanged. The collect test
    // relies on this when it expects -0.0 to be reported.
    EXPECT_TRUE(std::signbit(clamp01(-0.0)));
}

TEST(ParamSyncState, UnknownIdsAndEmptyListChangeNothing) {
    ParamSyncState empty({});
    // The setters and gesture marks return false for an id that is not in the list, and nothing is
    // queued for either side.
    EXPECT_FALSE(empty.set_host_value(1, 0.5));
    EXPECT_FALSE(empty.set_gui_pending_value(1, 0.5));
    EXPECT_FALSE(empty.mark_gesture_begin(1));
    EXPECT_FALSE(empty.mark_gesture_end(1));
    EXPECT_FALSE(empty.set_value_from_gui(1, 0.5));
    EXPECT_TRUE(empty.collect_gui_param_updates().empty());
    adapter_test::FakeOutputEvents out;
    auto events = EventList<DeviceEvent>::with_capacity(8);
    empty.drain_gui_param_changes(out.get(), events);
    EXPECT_TRUE(out.kept().empty());
    EXPECT_TRUE(events.empty());

    ParamSyncState state(k_ids);
    // 4 lies between the known ids 3 and 5, so a lookup that took a near match would fail here.
    EXPECT_FALSE(state.set_host_value(4, 0.5));
    EXPECT_TRUE(state.collect_gui_param_updates().empty());
}

// Host-to-editor traffic: each step sets host or editor values, then collects.
TEST(ParamSyncState, CollectReportsChangedHostValuesOnce) {
    struct Step {
        const char* what;
        double host_value;          // NaN: no host write (unless gui write says so)
        double gui_value;           // NaN: no editor write
        std::vector<double> expect; // reported values for id 3
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    ParamSyncState state(k_ids);
    EXPECT_TRUE(state.collect_gui_param_updates().empty()) << "nothing marked after construction";

    // The steps build on one another: each is compared with what the earlier ones left behind, so
    // reordering them changes the expected values. For example, -0.0 is news only because 0.0 was
    // the last value.
    const Step steps[] = {
        {"first host value 0.0 is reported although it equals the start", 0.0, none, {0.0}},
        {"same value again: flag taken, nothing reported", 0.0, none, {}},
        {"-0.0 differs from 0.0 by its bits", -0.0, none, {-0.0}},
        {"above range is clamped", 1.5, none, {1.0}},
        {"editor value coming back from the host is not echoed", none, 0.7, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The editor already shows the value it set itself. When the host sends the same 0.7 back,
        // the bits match what the editor knows and nothing is reported.
        if (!std::isnan(step.gui_value)) {
            state.set_value_from_gui(3, step.gui_value);
            state.set_host_value(3, step.gui_value);
        } else {
            state.set_host_value(3, step.host_value);
        }
        const auto updates = state.collect_gui_param_updates();
        ASSERT_EQ(updates.size(), step.expect.size());
        for (std::size_t i = 0; i < updates.size(); ++i) {
            EXPECT_EQ(updates[i].param_id, 3u);
            // EXPECT_EQ would accept 0.0 where -0.0 is expected.
            EXPECT_TRUE(same_bits(updates[i].value, step.expect[i])) << updates[i].value;
        }
    }

    // Two host values between collects give one entry; several ids come in list order.
    state.set_host_value(5, 0.3);
    state.set_host_value(5, 0.5);
    state.set_host_value(7, 0.9);
    // Each entry is written value first, then id. Id 7 leads because it is first in the list,
    // although it was set last.
    EXPECT_EQ(state.collect_gui_param_updates(), (std::vector<GuiParamUpdate>{{0.9, 7}, {0.5, 5}}));
}

TEST(ParamSyncState, DrainSendsBeginLastValueEndPerParameterInListOrder) {
    ParamSyncState state(k_ids);
    // Changes made in another order than the list's.
    state.mark_gesture_begin(5);
    state.set_gui_pending_value(5, 0.2);
    // Replaces 0.2 before any drain, so the host and the device see only 0.4.
    state.set_gui_pending_value(5, 0.4);
    state.mark_gesture_end(5);
    // Set without a gesture, so it yields a lone value event, clamped from -3.0 to 0.0.
    state.set_gui_pending_value(7, -3.0);

    adapter_test::FakeOutputEvents out;
    auto events = EventList<DeviceEvent>::with_capacity(16);
    state.drain_gui_param_changes(out.get(), events);

    // One row describes the same change in both outputs. The device kinds are 0 for a value, 2 for
    // a gesture begin and 3 for a gesture end.
    struct Expect {
        std::uint16_t clap_type;
        std::uint32_t device_kind;
        std::uint32_t id;
        double value;
    };
    const Expect expect[] = {
        {clap::CLAP_EVENT_PARAM_VALUE, 0, 7, 0.0},
        {clap::CLAP_EVENT_PARAM_GESTURE_BEGIN, 2, 5, 0.0},
        {clap::CLAP_EVENT_PARAM_VALUE, 0, 5, 0.4},
        {clap::CLAP_EVENT_PARAM_GESTURE_END, 3, 5, 0.0},
    };
    ASSERT_EQ(out.kept().size(), std::size(expect));
    ASSERT_EQ(events.len(), std::size(expect));
    for (std::size_t i = 0; i < std::size(expect); ++i) {
        const auto& host = out.kept()[i];
        EXPECT_EQ(host.type, expect[i].clap_type);
        EXPECT_EQ(host.param_id, expect[i].id);
        // The size in the header has to match the record type: 56 bytes for a value, 20 for a
        // gesture, which is the 16-byte header plus the parameter id.
        EXPECT_EQ(host.size, expect[i].clap_type == clap::CLAP_EVENT_PARAM_VALUE ? 56u : 20u);
        if (host.type == clap::CLAP_EVENT_PARAM_VALUE) {
            EXPECT_EQ(host.value, expect[i].value);
            // -1 is CLAP's wildcard, so the value applies to the whole parameter and not to a
            // single note.
            EXPECT_EQ(host.note_id, -1);
            EXPECT_EQ(host.port_index, -1);
            EXPECT_EQ(host.channel, -1);
            EXPECT_EQ(host.key, -1);
        }
        const DeviceEvent& device = events.as_slice()[i];
        ASSERT_TRUE(device.is_param());
        EXPECT_EQ(device.param.kind, expect[i].device_kind);
        EXPECT_EQ(device.param.param_id, expect[i].id);
        EXPECT_EQ(device.param.time, 0u);
        // Gesture events carry no value of their own and show 0.0 here.
        EXPECT_EQ(device.param.value, expect[i].value);
    }

    out.clear();
    events.clear();
    state.drain_gui_param_changes(out.get(), events);
    EXPECT_TRUE(out.kept().empty()) << "a drained change is delivered once";
    EXPECT_TRUE(events.empty());
}

TEST(ParamSyncState, RefusedHostPushStillFeedsTheDeviceAndIsNotRetried) {
    ParamSyncState state(k_ids);
    state.mark_gesture_begin(3);
    state.set_gui_pending_value(3, 0.6);
    state.mark_gesture_end(3);
    adapter_test::FakeOutputEvents out;
    out.refuse = true;
    auto events = EventList<DeviceEvent>::with_capacity(8);
    state.drain_gui_param_changes(out.get(), events);
    // Begin, value and end are each offered and refused once, yet all three still reach the device
    // list.
    EXPECT_EQ(out.refused, 3);
    EXPECT_EQ(events.len(), 3u);

    // A queue without try_push, or none at all, counts as refusing.
    state.set_gui_pending_value(3, 0.1);
    clap::clap_output_events no_push{nullptr, nullptr};
    events.clear();
    state.drain_gui_param_changes(&no_push, events);
    EXPECT_EQ(events.len(), 1u);

    out.refuse = false;
    events.clear();
    // The queue accepts again, but the earlier drains already took the marks, so there is nothing
    // left to send.
    state.drain_gui_param_changes(out.get(), events);
    EXPECT_TRUE(out.kept().empty());
    EXPECT_TRUE(events.empty());
}

TEST(ParamSyncState, DrainOnTheAudioPathAllocatesAndLocksNothing) {
    ParamSyncState state(k_ids);
    adapter_test::FakeOutputEvents out(4096);
    auto events = EventList<DeviceEvent>::with_capacity(256);
    // The state, the output queue and the event list are built before counting starts, so only the
    // work done per block is measured.
    test_support::AllocationScope scope;
    const auto locks = vartel::lock_acquisitions_on_this_thread();
    for (int block = 0; block < 200; ++block) {
        state.set_host_value(7, 0.01 * block);
        events.clear();
        state.drain_gui_param_changes(out.get(), events);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(vartel::lock_acquisitions_on_this_thread(), locks);
}

// Bounded stress: the audio thread sets host values and drains while the main thread sets
// editor values and collects. Every value seen must be one that was written (no tearing), and
// the last value of each direction must arrive.
TEST(ParamSyncState, TwoThreadsExchangeValuesWithoutTearingOrLoss) {
    constexpr int k_rounds = 20000;
    // Values whose two 32-bit halves both change, so a torn read would show.
    auto host_value = [](int i) { return std::ldexp(1.0 + i, -15) + 1e-12 * i; };
    auto gui_value = [](int i) { return std::ldexp(1.0 + i, -16) + 3e-13 * i; };
    auto is_written = [](double v, auto make) {
        for (int i = 0; i < k_rounds; ++i) {
            if (same_bits(v, clamp01(make(i))))
                return true;
        }
        return false;
    };

    ParamSyncState state(k_ids);
    std::atomic<bool> audio_done{false};
    std::vector<double> drained_values;
    // Only the audio thread appends to this vector until the join; after that the main thread
    // does, so it needs no lock.
    drained_values.reserve(k_rounds * 2);
    std::thread audio([&] {
        adapter_test::FakeOutputEvents out(4 * k_rounds);
        auto events = EventList<DeviceEvent>::with_capacity(16);
        for (int i = 0; i < k_rounds; ++i) {
            state.set_host_value(3, host_value(i));
            events.clear();
            state.drain_gui_param_changes(out.get(), events);
            for (const auto& e : events.as_slice()) {
                // No gestures are marked in this run, so the events drained here are values.
                drained_values.push_back(e.param.value);
            }
        }
        audio_done = true;
    });
    std::vector<double> collected;
    for (int i = 0; i < k_rounds; ++i) {
        // A value may be replaced before the audio thread drains it. Skipped values in between are
        // therefore normal, and only the last one is sure to arrive.
        state.set_gui_pending_value(3, gui_value(i));
        for (const auto& u : state.collect_gui_param_updates()) {
            collected.push_back(u.value);
        }
    }
    audio.join();
    // One more drain and collect pick up what the other thread wrote last.
    auto events = EventList<DeviceEvent>::with_capacity(16);
    adapter_test::FakeOutputEvents out;
    // If the last editor value was already drained in the loop, this adds nothing and back() below
    // is that value anyway.
    state.drain_gui_param_changes(out.get(), events);
    for (const auto& e : events.as_slice()) {
        drained_values.push_back(e.param.value);
    }
    for (const auto& u : state.collect_gui_param_updates()) {
        collected.push_back(u.value);
    }

    ASSERT_FALSE(drained_values.empty());
    ASSERT_FALSE(collected.empty());
    EXPECT_TRUE(same_bits(drained_values.back(), gui_value(k_rounds - 1)));
    EXPECT_TRUE(same_bits(collected.back(), host_value(k_rounds - 1)));
    // Spot-check for torn values (a full scan of each would be quadratic).
    for (std::size_t i = 0; i < drained_values.size(); i += drained_values.size() / 50 + 1) {
        EXPECT_TRUE(is_written(drained_values[i], gui_value));
    }
    for (std::size_t i = 0; i < collected.size(); i += collected.size() / 50 + 1) {
        EXPECT_TRUE(is_written(collected[i], host_value));
    }
}

TEST(ParamSyncState, BuiltFromTheDeviceListInItsOrder) {
    std::vector<quorvane::ParameterInfo> infos(2);
    infos[0].id = 9;
    infos[1].id = 2;
    const auto state = vartel::clavo_device_adapter::build_param_sync_state(infos);
    EXPECT_EQ(std::vector<std::uint32_t>(state->param_ids().begin(), state->param_ids().end()),
              (std::vector<std::uint32_t>{9, 2}));
    // Set in the order 2, 9 but expected back as 9, 2, because the order of the device's list
    // decides.
    state->set_host_value(2, 0.5);
    state->set_host_value(9, 0.5);
    EXPECT_EQ(state->collect_gui_param_updates(),
              (std::vector<GuiParamUpdate>{{0.5, 9}, {0.5, 2}}));
}

} // namespace
