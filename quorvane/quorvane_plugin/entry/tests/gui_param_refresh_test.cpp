// The editor's parameter refresh over the real run loop: a host change announced once with
// the device's value and text, nothing without a change, changes kept while the device is
// away or the editor hidden, one dispatch at a time, and one chain however often it starts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "run_loop/run_loop.hpp"
#include "support/command_device.hpp"
#include "support/params_instance.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/param_refresh.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::CommandDevice;
using std::chrono::milliseconds;

class Refresh : public testing::Test {
protected:
    Refresh()
        : instance([this] {
            auto made = std::make_unique<CommandDevice>(knobs);
            device = made.get();
            return made;
        }) {
        PluginMainThread& m = instance.main();
        m.command_queue = new_gui_noop_task();
        m.event_hub = ParameterEventHub::create();
        m.editor_visible = std::make_shared<std::atomic<bool>>(false);
        m.refresh_dispatch_in_flight = std::make_shared<std::atomic<bool>>(false);
        states = gui_refresh_states(m);
        listener = *m.event_hub->subscribe_parameter_event_listener(
            [this](ParameterEvent e) { heard.push_back(e); });
    }
    ~Refresh() override { states.editor_visible->store(false); }

    void show() {
        states.editor_visible->store(true);
        start_gui_refresh_timer(states);
    }
    // Pumps for a while, as the host's message loop would between its calls.
    void pump_for(milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until)
            vartel::run_loop::RunLoop::current()->pump_once();
    }

    std::shared_ptr<CommandDevice::Knobs> knobs = std::make_shared<CommandDevice::Knobs>();
    CommandDevice* device = nullptr;
    params_test::Instance instance;
    GuiRefreshStates states;
    std::vector<ParameterEvent> heard;
    ListenerSubscription listener;
};

TEST_F(Refresh, AnnouncesAHostChangeOnceWithTheDevicesValueAndText) {
    show();
    knobs->reported[1] = 0.4; // the device's value wins over the collected one
    states.param_sync->set_host_value(1, 0.5);
    ASSERT_TRUE(adapter_test::pump_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0].param_id, 1u);
    EXPECT_EQ(heard[0].value, 0.4);
    EXPECT_EQ(heard[0].text, "v=0.4000");

    // No change, or the value last announced again: nothing more, the device back each round.
    pump_for(milliseconds(60));
    states.param_sync->set_host_value(1, 0.5);
    pump_for(milliseconds(60));
    EXPECT_EQ(heard.size(), 1u);
    // The chain goes on ticking, so a dispatch may be under way at any moment: each one ends
    // with the device back in its slot and no dispatch left in flight.
    EXPECT_TRUE(adapter_test::pump_until(
        [&] { return instance.slot().holds_device() && !states.dispatch_in_flight->load(); }));
}

TEST_F(Refresh, KeepsChangesWhileTheDeviceIsAwayOrTheEditorHidden) {
    show();
    auto held = instance.slot().take_device();
    ASSERT_TRUE(held.has_value());
    states.param_sync->set_host_value(2, 0.9);
    pump_for(milliseconds(60));
    EXPECT_TRUE(heard.empty());
    ASSERT_TRUE(instance.slot().restore_device(std::move(*held)));
    ASSERT_TRUE(adapter_test::pump_until([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0].param_id, 2u);

    states.editor_visible->store(false); // hidden: the chain ends at its next tick
    states.param_sync->set_host_value(3, 0.0);
    pump_for(milliseconds(60));
    EXPECT_EQ(heard.size(), 1u);
    show();
    ASSERT_TRUE(adapter_test::pump_until([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1].param_id, 3u);
    EXPECT_EQ(heard[1].text, "v=0.7500"); // the device's value, not the host's
}

TEST_F(Refresh, NeverRunsTwoDispatchesAtOnce) {
    knobs->hold_reads = true;
    show();
    states.param_sync->set_host_value(1, 0.1);
    ASSERT_TRUE(adapter_test::pump_until([&] { return device->pending_reads.size() == 1; }));
    // Ticks go on while the dispatch waits for the device; none starts another.
    for (double v : {0.2, 0.3, 0.4}) {
        states.param_sync->set_host_value(2, v);
        pump_for(milliseconds(40));
    }
    EXPECT_EQ(device->pending_reads.size(), 1u);
    knobs->hold_reads = false;
    device->answer_read(0.1);
    ASSERT_TRUE(adapter_test::pump_until([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[0].param_id, 1u);
    EXPECT_EQ(heard[1].param_id, 2u);
    EXPECT_EQ(heard[1].value, 0.5); // read from the device once its turn came
}

TEST_F(Refresh, StartingAgainEndsTheOlderChain) {
    // Quick hide/show cycles while ticks are pending, a few milliseconds apart so that the
    // ticks of piled-up chains would fall apart and each start a dispatch of its own.
    for (int i = 0; i < 4; ++i) {
        states.editor_visible->store(false);
        show();
        pump_for(milliseconds(4));
    }
    // A change before every pump step: each tick's dispatch reads the device once, so the
    // reads count the ticks. One chain ticks at most once per period (a busy machine only
    // makes it tick less often).
    const auto began = std::chrono::steady_clock::now();
    const auto until = began + milliseconds(200);
    double v = 0.0;
    while (std::chrono::steady_clock::now() < until) {
        v = v >= 1.0 ? 0.0 : v + 0.01;
        states.param_sync->set_host_value(1, v);
        vartel::run_loop::RunLoop::current()->pump_once();
    }
    const auto elapsed = std::chrono::steady_clock::now() - began;
    EXPECT_GT(device->reads, 0);
    EXPECT_LE(device->reads, elapsed / milliseconds(16) + 1);
}

} // namespace
