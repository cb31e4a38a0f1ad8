#pragma once
// The instance's fan-out point: three listener lists (parameter events, changed custom state
// properties, custom events). The hub is the device's event sink; editor code also announces
// parameter values through it directly.
//
// [main-thread] in this system, but safe from any thread: the id counter is atomic and each
// list has its own lock. No lock is held while a listener runs, so a listener may subscribe,
// unsubscribe or notify again. A notification calls a snapshot of its list: a listener removed
// meanwhile still gets that notification (and is kept alive for it), one added meanwhile first
// gets the next one.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core_device_interface/device_event_sink.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::clavo_device_adapter {

using core_device_interface::DeviceCustomEvent;
using core_device_interface::DeviceNotification;
using core_device_interface::ParameterEvent;

inline constexpr char k_parameter_events_log_target[] =
    "vartel_clavo_device_adapter::plugin::parameter_events";

enum class ListenerKind : std::uint8_t {
    ParameterEvents = 0,
    CustomProperties = 1,
    CustomEvents = 2
};

using ParameterEventListener = std::function<void(ParameterEvent)>;
using CustomPropertyListener = std::function<void(std::string key)>;
using CustomEventListener = std::function<void(std::shared_ptr<const DeviceCustomEvent>)>;

class ParameterEventHub;

// A held subscription; releasing it unsubscribes. It does not keep the hub alive.
class ListenerSubscription {
public:
    ListenerSubscription() noexcept = default;
    ListenerSubscription(std::weak_ptr<ParameterEventHub> hub, std::uint64_t id,
                         ListenerKind kind) noexcept
        : hub_(std::move(hub))
        , id_(id)
        , kind_(kind) {}
    ListenerSubscription(ListenerSubscription&& other) noexcept;
    ListenerSubscription& operator=(ListenerSubscription&& other) noexcept;
    ListenerSubscription(const ListenerSubscription&) = delete;
    ListenerSubscription& operator=(const ListenerSubscription&) = delete;
    ~ListenerSubscription() { unsubscribe(); }

    // Unsubscribes now; later calls (and the destructor) do nothing.
    void unsubscribe() noexcept;

    [[nodiscard]] std::uint64_t id() const noexcept { return id_; }
    [[nodiscard]] ListenerKind kind() const noexcept { return kind_; }

private:
    std::weak_ptr<ParameterEventHub> hub_;
    std::uint64_t id_ = 0;
    ListenerKind kind_ = ListenerKind::ParameterEvents;
};

// A subscription fails only on a broken list lock; the error is the list's fixed text.
using SubscribeResult = std::expected<ListenerSubscription, std::string>;

class ParameterEventHub final : public core_device_interface::DeviceEventSink,
                                public std::enable_shared_from_this<ParameterEventHub> {
    struct Private {};

public:
    explicit ParameterEventHub(Private) {}
    static std::shared_ptr<ParameterEventHub> create();

    SubscribeResult subscribe_parameter_event_listener(ParameterEventListener listener);
    SubscribeResult subscribe_custom_property_listener(CustomPropertyListener listener);
    SubscribeResult subscribe_custom_event_listener(CustomEventListener listener);

    // Removing an id that is not subscribed does nothing; a broken lock is logged.
    void unsubscribe_listener(std::uint64_t id, ListenerKind kind) noexcept;

    // [main-thread] the device's reports, dispatched by their kind.
    void notify(DeviceNotification notification) override;
    void notify_parameter_listeners(ParameterEvent event) noexcept;

    // Breaks a list's lock as a failed holder would; lets tests show the broken-lock paths.
    void break_lock_for_testing(ListenerKind kind) noexcept;

private:
    template <class Listener>
    using ListenerMap = vartel::Mutex<std::map<std::uint64_t, std::shared_ptr<const Listener>>>;

    template <class Listener>
    SubscribeResult subscribe(ListenerMap<Listener>& list, Listener listener, ListenerKind kind,
                              const char* poisoned_text);
    template <class Listener, class Value>
    void notify_list(ListenerMap<Listener>& list, const Value& value,
                     const char* poisoned_text) noexcept;

    std::atomic<std::uint64_t> next_subscription_id_{1};
    ListenerMap<ParameterEventListener> parameter_event_listeners_;
    ListenerMap<CustomPropertyListener> custom_property_listeners_;
    ListenerMap<CustomEventListener> custom_event_listeners_;
};

// Free-function forms of the operations above.
inline void unsubscribe_listener(ListenerSubscription& subscription) noexcept {
    subscription.unsubscribe();
}

} // namespace vartel::clavo_device_adapter
