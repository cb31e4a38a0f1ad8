/*
 * Handles the control side of the plug-in: ports, parameters, saved state and custom commands. The
 * device owns one parameter block and one telemetry state and lends both to each processor it
 * activates, so settings outlast any single processor and edits reach the audio through shared
 * memory. Most calls pass the block and the edition flag to free functions and wrap the finished
 * result in a ready future. Telemetry flows the other way, through a publisher that holds shared
 * links and a liveness flag in place of the device itself.
 */
#include "clipper_device.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvane_core_device/clip_processor.hpp"
#include "quorvane_core_device/device_custom_events.hpp"
#include "quorvane_core_device/oversampling_settings.hpp"
#include "quorvane_core_device/telemetry_publisher.hpp"
#include "run_loop/run_loop.hpp"

namespace quorvane {
namespace {

using core_device_interface::CustomEventNotification;
using core_device_interface::CustomPropertyChanged;
using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;
using vartel::run_loop::make_ready_future;
using vartel::run_loop::RunLoop;

// Timers for the telemetry publisher on the current thread's run loop.
class RunLoopTelemetryScheduler final : public TelemetryScheduler {
public:
    // Off a run loop thread nothing is scheduled and the closure is dropped. The false result is
    // the only sign of that, so callers must check it.
    bool schedule_once(std::chrono::nanoseconds delay, std::function<void()> closure) override {
        if (!RunLoop::is_run_loop_thread()) {
            return false;
        }
        // The handle is given up, so a timer cannot be cancelled from here. Stopping relies on the
        // liveness flag shared with the publisher.
        RunLoop::current()->schedule(delay, std::move(closure)).detach();
        return true;
    }
};

// Snapshots go out through the device's event sink as custom events.
class EventSinkTelemetrySink final : public TelemetrySink {
public:
    explicit EventSinkTelemetrySink(std::shared_ptr<DeviceEventSink> sink)
        : sink_(std::move(sink)) {}
    void send_telemetry(std::shared_ptr<const TelemetrySnapshot> snapshot) override {
        // The sink may be null, in which case snapshots are dropped silently.
        if (sink_ && snapshot) {
            sink_->notify(
                CustomEventNotification{std::make_shared<const TelemetryEvent>(*snapshot)});
        }
    }

private:
    std::shared_ptr<DeviceEventSink> sink_;
};

// The result, value or error, is already settled when the future is returned, so no work is left
// pending that could outlive the device.
template <class T>
DeviceFuture<T> ready(DeviceResult<T> result) {
    return make_ready_future(std::move(result));
}

DeviceError invalid(std::string message) {
    return new_device_error(std::move(message), DeviceErrorCode::INVALID_ARGUMENT);
}

} // namespace

// The shell opener is a shared pointer with an empty owner: it points at the system opener but
// will never delete it. The `event_sink` argument is moved into its member before the body runs,
// so the body has to use `event_sink_`.
ClipperDevice::ClipperDevice(bool is_pro, std::optional<std::string> plugin_path,
                             std::shared_ptr<DeviceEventSink> event_sink)
    : plugin_path_(std::move(plugin_path))
    , telemetry_(std::make_shared<TelemetryState>())
    , event_sink_(std::move(event_sink))
    , alive_(std::make_shared<std::atomic<bool>>(true))
    , shell_opener_(std::shared_ptr<void>(), &system_shell_opener())
    , is_pro_(is_pro) {
    // The links are shared pointers and hold no pointer to the device, so a tick that comes due
    // after destruction still finds its objects alive and can see that `alive_` is false.
    schedule_telemetry_publisher(
        TelemetryPublisherLinks{telemetry_, std::make_shared<EventSinkTelemetrySink>(event_sink_),
                                alive_, std::make_shared<RunLoopTelemetryScheduler>()});
    block_ = std::make_shared<ParameterBlock>();
}

ClipperDevice::~ClipperDevice() {
    // First of all, so that a publisher tick that is already due sends nothing more.
    alive_->store(false, std::memory_order_relaxed);
}

// Each activation builds a new processor for the given block size and rate on the same parameter
// block, so it starts from the current settings. Pinning is set before the processor is handed
// out, so no event can reach it unpinned.
DeviceResult<std::unique_ptr<DeviceProcessor>> ClipperDevice::activate(std::uint32_t max_frames,
                                                                       double sample_rate) {
    telemetry_->mark_activated(sample_rate);
    auto processor = std::make_unique<ClipProcessor>(block_, telemetry_, max_frames, sample_rate);
    // Host events for parameters the standard edition does not publish must not change its
    // sound.
    processor->set_edition_pinning(!is_pro_);
    return processor;
}

// Takes ownership and destroys the processor, along with its filter and smoothing state. Parameter
// values remain in the device's block for the next activation.
DeviceResult<void> ClipperDevice::deactivate(std::unique_ptr<DeviceProcessor> processor) {
    telemetry_->mark_deactivated();
    processor.reset();
    return {};
}

// Input and output share one channel count, so the two ports cannot disagree.
DeviceResult<PortLists> ClipperDevice::audio_ports() {
    return PortLists{{PortInfo{"Input", "In", channel_count_}},
                     {PortInfo{"Output", "Out", channel_count_}}};
}

DeviceResult<PortLists> ClipperDevice::note_ports() {
    return PortLists{};
}

// No fixed configurations are offered; the channel count is set through `configure_audio_ports`.
DeviceResult<std::vector<AudioPortConfiguration>> ClipperDevice::audio_port_configs() {
    return std::vector<AudioPortConfiguration>{};
}

// Every check comes before the single write at the end, so a refused request leaves the earlier
// channel count in force. Two channels in and one out fails as a mismatch, and six on both sides
// fails the mono or stereo test.
DeviceResult<void> ClipperDevice::configure_audio_ports(const std::vector<PortInfo>& inputs,
                                                        const std::vector<PortInfo>& outputs) {
    if (inputs.empty()) {
        return std::unexpected(invalid("Quorvane requires one audio input port"));
    }
    if (outputs.empty()) {
        return std::unexpected(invalid("Quorvane requires one audio output port"));
    }
    if (inputs.size() != 1 || outputs.size() != 1) {
        return std::unexpected(
            invalid("Quorvane supports exactly one input port and one output port"));
    }
    // `front()` is valid here because empty lists have been turned away above.
    const std::uint64_t channels = inputs.front().channel_count;
    if (channels != outputs.front().channel_count) {
        return std::unexpected(invalid("Quorvane requires matching input/output channel counts"));
    }
    if (channels != 1 && channels != 2) {
        return std::unexpected(invalid(fmt::format(
            "Quorvane supports only mono or stereo audio ports, got {} channels", channels)));
    }
    channel_count_ = channels;
    return {};
}

// The `quorvane::` prefix is needed: inside the class the plain name finds this member, which
// hides the free function.
DeviceFuture<void> ClipperDevice::set_parameter_base_value(std::uint32_t id, double value) {
    return ready(quorvane::set_parameter_base_value(*block_, is_pro_, id, value));
}

DeviceFuture<double> ClipperDevice::get_parameter_base_value(std::uint32_t id) {
    return ready(quorvane::get_parameter_base_value(*block_, id));
}

// Gives the same answer as the base value, since the block keeps a single value per parameter.
// That includes values from host events, which the processor stores there.
DeviceFuture<double> ClipperDevice::get_parameter_value(std::uint32_t id) {
    return get_parameter_base_value(id);
}

DeviceFuture<std::vector<ParameterInfo>> ClipperDevice::list_parameter_info() {
    return ready(DeviceResult<std::vector<ParameterInfo>>(quorvane::list_parameter_info(is_pro_)));
}

// Formats the value passed in and not the current one, so the host can ask about values that were
// never set.
DeviceFuture<std::string> ClipperDevice::value_to_text(std::uint32_t id, double value) {
    return ready(format_parameter_value(id, value));
}

DeviceFuture<double> ClipperDevice::text_to_value(std::uint32_t id, std::string text) {
    return ready(parse_parameter_text(id, text));
}

SharedParameterReadModel ClipperDevice::parameter_read_model() {
    return std::make_shared<const DeviceParameterReadModel>();
}

DeviceFuture<std::string> ClipperDevice::save_custom_property(std::string key) {
    return ready(quorvane::save_custom_property(state_target(), key));
}

DeviceFuture<std::vector<std::string>> ClipperDevice::custom_property_keys() {
    return ready(DeviceResult<std::vector<std::string>>(quorvane::custom_property_keys()));
}

// The restore finishes before the future is returned, so nothing refers to the by-value arguments
// after this call ends.
DeviceFuture<void> ClipperDevice::restore_state(ParameterValuesByName names,
                                                CustomProperties properties) {
    return ready(quorvane::restore_state(state_target(), names, properties));
}

// The key is copied into a string, so the event does not depend on the memory behind the view.
void ClipperDevice::notify_property_changed(std::string_view key) {
    if (event_sink_) {
        event_sink_->notify(CustomPropertyChanged{std::string(key)});
    }
}

// Checks the payload, then picks a branch by its `type` string. Bad input is answered with an
// invalid-argument error in the future. Commands that change something reply with the state read
// back afterwards, so the caller sees what was kept and not merely what it asked for.
DeviceFuture<std::any> ClipperDevice::execute_command(std::any payload) {
    using Reply = DeviceResult<std::any>;
    // The pointer form of `any_cast` gives null on a mismatch and does not throw. The type must
    // match exactly, so a string holding JSON text is refused.
    const auto* json = std::any_cast<nlohmann::json>(&payload);
    if (json == nullptr) {
        return ready(
            Reply(std::unexpected(invalid("Unsupported Quorvane custom command payload"))));
    }
    // Only an object is searched. The test below checks `is_object` again first, so the iterator
    // is used only when it came from a search.
    const auto type_it = json->is_object() ? json->find("type") : json->end();
    if (!json->is_object() || type_it == json->end() || !type_it->is_string()) {
        return ready(
            Reply(std::unexpected(invalid("Unsupported Quorvane custom command: missing type"))));
    }
    const std::string type = type_it->get<std::string>();

    if (type == "quorvane.get_oversampling") {
        return ready(Reply(std::any(oversampling_reply(*block_, is_pro_))));
    }
    if (type == "quorvane.set_oversampling") {
        // The result has three outcomes: an error, true for a change and false for a valid command
        // that changed nothing. Only a real change is announced, which spares listeners needless
        // events.
        auto changed = parse_oversampling_command(*block_, is_pro_, *json);
        if (!changed) {
            return ready(Reply(std::unexpected(std::move(changed.error()))));
        }
        if (*changed) {
            notify_property_changed(oversampling_state_key);
        }
        return ready(Reply(std::any(oversampling_reply(*block_, is_pro_))));
    }
    if (type == "quorvane.get_active_preset") {
        auto reply = active_preset_reply(active_preset_);
        if (!reply) {
            return ready(Reply(std::unexpected(std::move(reply.error()))));
        }
        return ready(Reply(std::any(std::move(*reply))));
    }
    if (type == "quorvane.set_active_preset") {
        // The id is taken from the command and checked first, so a malformed one never touches the
        // stored preset.
        auto id = take_preset_id(*json);
        if (!id) {
            return ready(Reply(std::unexpected(std::move(id.error()))));
        }
        auto changed = active_preset_.set(std::move(*id));
        if (!changed) {
            return ready(Reply(std::unexpected(std::move(changed.error()))));
        }
        if (*changed) {
            // After the lock is released: listeners may read the id.
            notify_property_changed(active_preset_state_key);
        }
        // Read after the notification, so the reply also reflects a change that a listener made in
        // response.
        auto reply = active_preset_reply(active_preset_);
        if (!reply) {
            return ready(Reply(std::unexpected(std::move(reply.error()))));
        }
        return ready(Reply(std::any(std::move(*reply))));
    }
    if (type == "quorvane.reset_telemetry_maxima") {
        // The maxima live in the telemetry state shared with the processor, so this works whether
        // or not one is active. The empty reply means success with no data.
        telemetry_->reset_maxima();
        return ready(Reply(std::any()));
    }
    // Every other type ends up here, including ones that nobody knows, so that function has to
    // give the answer for those too.
    return execute_blocking_command(type, *json);
}

} // namespace quorvane
