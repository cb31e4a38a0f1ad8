/*
 * Subscribes callbacks to the hub's three listener lists (parameter events, custom property keys
 * and custom events), sends notifications and checks who was called. Notifications enter through
 * the DeviceEventSink interface or through notify_parameter_listeners and are delivered before the
 * call returns, so captured locals can be checked straight afterwards. Each successful
 * subscription yields a movable handle whose unsubscribe takes its callback off the list again.
 * The last test attaches mark_host_state_dirty to the property list, which links the hub to the
 * host's state extension.
 */
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vartel_clavo_device_adapter/plugin/host_state_listener.hpp"

namespace {

namespace cdi = core_device_interface;
using vartel::clavo_device_adapter::ListenerKind;
using vartel::clavo_device_adapter::ListenerSubscription;
using vartel::clavo_device_adapter::ParameterEvent;
using vartel::clavo_device_adapter::ParameterEventHub;

// It needs no fields, because the tests look only at its address or count deliveries.
struct Telemetry : cdi::DeviceCustomEvent {};

TEST(ParameterEventHub, EachNotificationReachesOnlyItsOwnList) {
    auto hub = ParameterEventHub::create();
    std::vector<std::string> seen;
    auto params = hub->subscribe_parameter_event_listener([&](ParameterEvent e) {
        seen.push_back("param " + std::to_string(e.param_id) + " " + e.text);
    });
    auto props = hub->subscribe_custom_property_listener(
        [&](std::string key) { seen.push_back("property " + key); });
    // Just an address for comparison; the shared pointer `event` below keeps the object alive
    // until then.
    const cdi::DeviceCustomEvent* delivered = nullptr;
    auto customs = hub->subscribe_custom_event_listener(
        [&](std::shared_ptr<const cdi::DeviceCustomEvent> e) { delivered = e.get(); });
    ASSERT_TRUE(params && props && customs);
    // One counter over all three lists.
    EXPECT_EQ(params->id(), 1u);
    EXPECT_EQ(props->id(), 2u);
    EXPECT_EQ(customs->id(), 3u);

    auto event = std::make_shared<const Telemetry>();
    // Going through the base-class reference shows that the notify forms work by way of the
    // interface and not just on the concrete hub.
    cdi::DeviceEventSink& sink = *hub;
    sink.notify(cdi::CustomPropertyChanged{"quorvane.oversampling"});
    sink.notify(cdi::CustomEventNotification{event});
    // The sink form wraps the event in ParameterChanged, while the direct call after it takes the
    // bare event. Both end up in the same list, in call order.
    sink.notify(cdi::ParameterChanged{{4, 0.5, "-6.0 dB"}});
    hub->notify_parameter_listeners({5, 0.25, ""});
    EXPECT_EQ(seen, (std::vector<std::string>{"property quorvane.oversampling", "param 4 -6.0 dB",
                                              "param 5 "}));
    EXPECT_EQ(delivered, event.get()) << "custom events are shared, not copied";
}

TEST(ParameterEventHub, ReleasingASubscriptionUnsubscribesOnceAndOutlivesTheHub) {
    auto hub = ParameterEventHub::create();
    int calls = 0;
    {
        auto sub = hub->subscribe_custom_property_listener([&](std::string) { ++calls; });
        ASSERT_TRUE(sub);
        hub->notify(cdi::CustomPropertyChanged{"a"});
        sub->unsubscribe();
        sub->unsubscribe(); // second time: nothing
        hub->notify(cdi::CustomPropertyChanged{"b"});
    }
    // Only "a" was counted, since "b" was sent after the first unsubscribe. The handle's
    // destruction at the end of the block comes on top of the two explicit calls and must be
    // harmless too.
    EXPECT_EQ(calls, 1);

    auto sub = hub->subscribe_custom_property_listener([&](std::string) { ++calls; });
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->id(), 2u) << "ids are never reused";
    // The registration moves along with the handle, so the later unsubscribe is made through
    // `moved` and not through the emptied original.
    ListenerSubscription moved = std::move(*sub);
    hub.reset();
    moved.unsubscribe(); // the hub is gone: nothing happens
}

TEST(ParameterEventHub, ListenersMayChangeTheListsWhileBeingCalled) {
    auto hub = ParameterEventHub::create();
    std::vector<std::string> calls;
    // Both handles start empty and are filled by move. The callback needs a name for its own
    // handle before the subscribe call has returned one.
    ListenerSubscription self_removing;
    ListenerSubscription added_late;
    auto sub = hub->subscribe_parameter_event_listener([&](ParameterEvent) {
        calls.push_back("self-removing");
        self_removing.unsubscribe(); // no deadlock: no lock is held while listeners run
        // A refused subscription would leave `added_late` empty and show up as a missing "late" in
        // the second round.
        if (auto late = hub->subscribe_parameter_event_listener(
                [&](ParameterEvent) { calls.push_back("late"); })) {
            added_late = std::move(*late);
        }
        // The nested notification is delivered at once, so "property nested" is recorded before
        // the outer call returns.
        hub->notify(cdi::CustomPropertyChanged{"nested"});
    });
    ASSERT_TRUE(sub);
    self_removing = std::move(*sub);
    auto props = hub->subscribe_custom_property_listener(
        [&](std::string key) { calls.push_back("property " + key); });
    ASSERT_TRUE(props);

    hub->notify_parameter_listeners({1, 0.1, ""});
    EXPECT_EQ(calls, (std::vector<std::string>{"self-removing", "property nested"}))
        << "a listener added during a notification is first called for the next one";
    calls.clear();
    hub->notify_parameter_listeners({1, 0.2, ""});
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

TEST(ParameterEventHub, AListenerRemovedByAnotherDuringANotificationIsStillCalledOnce) {
    auto hub = ParameterEventHub::create();
    // Declared before either callback exists, because the first callback reaches the second handle
    // through its captured reference.
    ListenerSubscription a, b;
    int a_calls = 0, b_calls = 0;
    // The map's order is by id: a (id 1) runs first and removes b.
    a = std::move(*hub->subscribe_custom_property_listener([&](std::string) {
        ++a_calls;
        b.unsubscribe();
    }));
    b = std::move(*hub->subscribe_custom_property_listener([&](std::string) { ++b_calls; }));
    hub->notify(cdi::CustomPropertyChanged{"k"});
    hub->notify(cdi::CustomPropertyChanged{"k"});
    // Round one runs a and then b, giving 1 and 1, as it works on the listeners present when it
    // began. Round two runs only a, giving 2 and 1, and its repeated b.unsubscribe() does nothing.
    EXPECT_EQ(a_calls, 2);
    EXPECT_EQ(b_calls, 1);
}

TEST(ParameterEventHub, AFailingListenerDoesNotReachTheNotifierOrTheOthers) {
    auto hub = ParameterEventHub::create();
    int after = 0;
    // Subscribed first, so it throws before `good` has its turn. With `after` at 1, the round must
    // have gone on past the exception.
    auto bad = hub->subscribe_custom_property_listener(
        [](std::string) { throw std::runtime_error("listener broke"); });
    auto good = hub->subscribe_custom_property_listener([&](std::string) { ++after; });
    EXPECT_NO_THROW(hub->notify(cdi::CustomPropertyChanged{"k"}));
    EXPECT_EQ(after, 1);
}

TEST(ParameterEventHub, BrokenListsRefuseSubscriptionsAndCallNobody) {
    // A row names the list whose lock gets broken and the exact error that a later subscription to
    // it must return.
    struct Case {
        ListenerKind kind;
        const char* subscribe_text;
    };
    const Case cases[] = {
        {ListenerKind::ParameterEvents, "parameter event listeners mutex must not be poisoned"},
        {ListenerKind::CustomProperties, "custom property listeners mutex must not be poisoned"},
        {ListenerKind::CustomEvents, "custom event listeners mutex must not be poisoned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subscribe_text);
        // A fresh hub for each row confines the broken lock to that row.
        auto hub = ParameterEventHub::create();
        int calls = 0;
        auto p = hub->subscribe_parameter_event_listener([&](ParameterEvent) { ++calls; });
        auto k = hub->subscribe_custom_property_listener([&](std::string) { ++calls; });
        auto e = hub->subscribe_custom_event_listener(
            [&](std::shared_ptr<const cdi::DeviceCustomEvent>) { ++calls; });
        // This has to follow the three subscriptions above, since the chosen list refuses new ones
        // from here on.
        hub->break_lock_for_testing(c.kind);

        // The subscribe calls share one result type, so a conditional can pick the one that
        // belongs to the broken list.
        auto refused = c.kind == ListenerKind::ParameterEvents
                           ? hub->subscribe_parameter_event_listener([](ParameterEvent) {})
                       : c.kind == ListenerKind::CustomProperties
                           ? hub->subscribe_custom_property_listener([](std::string) {})
                           : hub->subscribe_custom_event_listener(
                                 [](std::shared_ptr<const cdi::DeviceCustomEvent>) {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.subscribe_text);

        hub->notify_parameter_listeners({1, 0.5, ""});
        hub->notify(cdi::CustomPropertyChanged{"k"});
        hub->notify(cdi::CustomEventNotification{std::make_shared<const Telemetry>()});
        // There are three notifications, one per list, and the broken list drops its own: 3 - 1 =
        // 2.
        EXPECT_EQ(calls, 2) << "only the two healthy lists deliver";
        // Unsubscribing from the broken list logs and leaves the others working.
        p->unsubscribe();
        k->unsubscribe();
        e->unsubscribe();
    }
}

TEST(MarkHostStateDirty, CallsTheHostForEveryKeyAndNothingWithoutTheExtension) {
    // These are static because clap_host_state holds a plain function pointer, so the lambda below
    // cannot capture anything.
    static int marks = 0;
    static const clap::clap_host* marked_host = nullptr;
    clap::clap_host host{};
    clap::clap_host_state state{[](const clap::clap_host* h) {
        ++marks;
        marked_host = h;
    }};
    auto hub = ParameterEventHub::create();
    auto with = hub->subscribe_custom_property_listener(
        vartel::clavo_device_adapter::mark_host_state_dirty(&host, &state));
    hub->notify(cdi::CustomPropertyChanged{"quorvane.active-preset"});
    hub->notify(cdi::CustomPropertyChanged{"anything"});
    EXPECT_EQ(marks, 2);
    EXPECT_EQ(marked_host, &host);

    // With the working listener gone, `marks` could rise above 2 only if one of the two listeners
    // below called the host.
    with->unsubscribe();
    // There are two ways to have no usable extension: no struct at all, or a struct whose function
    // pointer is null. The listener has to tolerate both.
    clap::clap_host_state no_function{nullptr};
    auto without = hub->subscribe_custom_property_listener(
        vartel::clavo_device_adapter::mark_host_state_dirty(&host, nullptr));
    auto empty = hub->subscribe_custom_property_listener(
        vartel::clavo_device_adapter::mark_host_state_dirty(&host, &no_function));
    hub->notify(cdi::CustomPropertyChanged{"x"});
    EXPECT_EQ(marks, 2);
}

} // namespace
