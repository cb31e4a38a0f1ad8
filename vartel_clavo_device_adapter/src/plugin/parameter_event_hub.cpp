/*
 * Hands device notifications to three separate lists of listeners: parameter events, custom
 * property changes and custom events. Subscribing stores the listener under a fresh id and returns
 * a subscription object that refers to the hub weakly and can take the entry out again. Notifying
 * copies the list under its lock and calls the listeners after releasing it. When a lock is
 * poisoned, the call logs that and gives up without stopping the process.
 */
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"

#include <exception>
#include <type_traits>
#include <vector>

#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

// Taking the hub away from the source leaves it nothing to unsubscribe, so the listener stays
// registered under its new owner alone.
ListenerSubscription::ListenerSubscription(ListenerSubscription&& other) noexcept
    : hub_(std::move(other.hub_))
    , id_(other.id_)
    , kind_(other.kind_) {
    other.hub_.reset();
}

ListenerSubscription& ListenerSubscription::operator=(ListenerSubscription&& other) noexcept {
    // Self-assignment must be skipped, as unsubscribe would drop the very listener being kept.
    // Otherwise the listener held so far is removed before the new one is taken over.
    if (this != &other) {
        unsubscribe();
        hub_ = std::move(other.hub_);
        id_ = other.id_;
        kind_ = other.kind_;
        other.hub_.reset();
    }
    return *this;
}

void ListenerSubscription::unsubscribe() noexcept {
    // A hub that is already gone needs no removal. The reset below makes a second call do nothing.
    if (auto hub = hub_.lock()) {
        hub->unsubscribe_listener(id_, kind_);
    }
    hub_.reset();
}

std::shared_ptr<ParameterEventHub> ParameterEventHub::create() {
    // Shared ownership from the start is needed because subscribe hands out weak_from_this, which
    // is empty without it.
    return std::make_shared<ParameterEventHub>(Private{});
}

template <class Listener>
SubscribeResult ParameterEventHub::subscribe(ListenerMap<Listener>& list, Listener listener,
                                             ListenerKind kind, const char* poisoned_text) {
    // One counter serves all three lists, and relaxed order is enough because only uniqueness
    // matters. An id drawn by a failed subscribe is not reused.
    const std::uint64_t id = next_subscription_id_.fetch_add(1, std::memory_order_relaxed);
    // Shared ownership lets a snapshot in notify_list keep a listener alive after it has been
    // unsubscribed.
    auto shared = std::make_shared<const Listener>(std::move(listener));
    auto guard = list.lock();
    if (!guard) {
        // Stopping the process would take the host down with us: the caller gets the text.
        VARTEL_LOG_ERROR(k_parameter_events_log_target, "{}", poisoned_text);
        return std::unexpected(std::string(poisoned_text));
    }
    (**guard).emplace(id, std::move(shared));
    return ListenerSubscription(weak_from_this(), id, kind);
}

SubscribeResult ParameterEventHub::subscribe_parameter_event_listener(ParameterEventListener l) {
    return subscribe(parameter_event_listeners_, std::move(l), ListenerKind::ParameterEvents,
                     "parameter event listeners mutex must not be poisoned");
}
SubscribeResult ParameterEventHub::subscribe_custom_property_listener(CustomPropertyListener l) {
    return subscribe(custom_property_listeners_, std::move(l), ListenerKind::CustomProperties,
                     "custom property listeners mutex must not be poisoned");
}
SubscribeResult ParameterEventHub::subscribe_custom_event_listener(CustomEventListener l) {
    return subscribe(custom_event_listeners_, std::move(l), ListenerKind::CustomEvents,
                     "custom event listeners mutex must not be poisoned");
}

void ParameterEventHub::unsubscribe_listener(std::uint64_t id, ListenerKind kind) noexcept {
    auto erase = [id](auto& list, const char* poisoned_text) noexcept {
        auto guard = list.lock();
        if (!guard) {
            VARTEL_LOG_ERROR(k_parameter_events_log_target, "{}", poisoned_text);
            return;
        }
        (**guard).erase(id); // the listener itself is released after the lock
    };
    switch (kind) {
    case ListenerKind::ParameterEvents:
        erase(parameter_event_listeners_,
              "parameter event listeners mutex poisoned while unsubscribing");
        break;
    case ListenerKind::CustomProperties:
        erase(custom_property_listeners_,
              "custom property listeners mutex poisoned while unsubscribing");
        break;
    case ListenerKind::CustomEvents:
        erase(custom_event_listeners_, "custom event listeners mutex poisoned while unsubscribing");
        break;
    }
}

template <class Listener, class Value>
void ParameterEventHub::notify_list(ListenerMap<Listener>& list, const Value& value,
                                    const char* poisoned_text) noexcept {
    // The copy lets listeners subscribe or unsubscribe from inside their callback without meeting
    // a held lock. It also means that a listener removed after the copy was made can still be
    // called once.
    std::vector<std::shared_ptr<const Listener>> snapshot;
    try {
        auto guard = list.lock();
        if (!guard) {
            VARTEL_LOG_ERROR(k_parameter_events_log_target, "{}", poisoned_text);
            return;
        }
        snapshot.reserve((**guard).size());
        for (const auto& [id, listener] : **guard) {
            snapshot.push_back(listener);
        }
    } catch (const std::exception& e) {
        // Only the snapshot's allocation can fail here; the guard broke the lock on its way out.
        VARTEL_LOG_ERROR(k_parameter_events_log_target, "listener snapshot failed: {}", e.what());
        return;
    }
    // A listener that throws is logged, and the ones after it are still called.
    for (auto& listener : snapshot) {
        try {
            (*listener)(Value(value)); // each listener gets its own copy
        } catch (const std::exception& e) {
            VARTEL_LOG_ERROR(k_parameter_events_log_target, "event listener failed: {}", e.what());
        } catch (...) {
            VARTEL_LOG_ERROR(k_parameter_events_log_target, "event listener failed");
        }
        // Dropped here and not with the vector, so a listener unsubscribed meanwhile can be
        // destroyed after its own turn instead of after the whole round.
        listener.reset();
    }
}

void ParameterEventHub::notify(DeviceNotification notification) {
    // Property listeners receive only the key of the changed property, while the other two kinds
    // receive the event itself. A notification of another type reaches no listener.
    if (auto* changed = std::get_if<core_device_interface::CustomPropertyChanged>(&notification)) {
        notify_list(custom_property_listeners_, changed->key,
                    "custom property listeners mutex poisoned while notifying");
    } else if (auto* custom =
                   std::get_if<core_device_interface::CustomEventNotification>(&notification)) {
        notify_list(custom_event_listeners_, custom->event,
                    "custom event listeners mutex poisoned while notifying");
    } else if (auto* parameter =
                   std::get_if<core_device_interface::ParameterChanged>(&notification)) {
        notify_parameter_listeners(std::move(parameter->event));
    }
}

void ParameterEventHub::notify_parameter_listeners(ParameterEvent event) noexcept {
    notify_list(parameter_event_listeners_, event,
                "parameter event listeners mutex poisoned while notifying");
}

void ParameterEventHub::break_lock_for_testing(ListenerKind kind) noexcept {
    auto poison = [](auto& list) {
        // A list whose lock is already broken is left as it is.
        if (auto guard = list.lock()) {
            guard->poison();
        }
    };
    switch (kind) {
    case ListenerKind::ParameterEvents:
        poison(parameter_event_listeners_);
        break;
    case ListenerKind::CustomProperties:
        poison(custom_property_listeners_);
        break;
    case ListenerKind::CustomEvents:
        poison(custom_event_listeners_);
        break;
    }
}

} // namespace vartel::clavo_device_adapter
