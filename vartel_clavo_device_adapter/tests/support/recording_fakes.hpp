/*
 * The fakes let a test script what the instance's neighbours answer and read back afterwards what
 * they were asked. Hooks and transport append to lists under a mutex and hand out copies, so a
 * test can inspect a snapshot while other threads go on recording. The registry makes devices from
 * its `setup` and gives each the same shared record, which the test can still read once the
 * devices are gone. Set `setup` before the device is created, because the device keeps its own
 * copy.
 */
#pragma once
// Recording stand-ins for the instance's neighbours: diagnostics hooks, a page-channel
// transport, a device whose ports and failures a test chooses, and a registry making it.
// All of them are safe to use from any thread.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_contract/device.hpp"
#include "run_loop/future.hpp"
#include "support/fake_device_base.hpp"
#include "vartel_clavo_device_adapter/plugin/channel.hpp"
#include "vartel_clavo_device_adapter/plugin/diagnostics_hooks.hpp"

namespace adapter_test {

class RecordingHooks final : public vartel::clavo_device_adapter::DiagnosticsHooks {
public:
    void instance_created() noexcept override { ++instances; }
    // The count drops before the callback runs, so on_destroyed already sees the lower number. The
    // function is noexcept, so an exception leaving the callback ends the process.
    void instance_destroyed() noexcept override {
        --instances;
        if (on_destroyed)
            on_destroyed();
    }
    void set_host_info(vartel::clavo_device_adapter::HostInfo) noexcept override {}
    void add_breadcrumb(vartel::clavo_device_adapter::DiagnosticBreadcrumb) noexcept override {}
    void report_thread_violation(
        vartel::clavo_device_adapter::ThreadViolationReport report) noexcept override {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    }
    void
    report_gui_failure(vartel::clavo_device_adapter::GuiFailureReport report) noexcept override {
        std::lock_guard lock(mutex_);
        gui_failures_.push_back(std::move(report));
    }
    // Returns a copy made under the lock; a reference would let the caller read the vector while
    // another thread appends to it.
    std::vector<vartel::clavo_device_adapter::GuiFailureReport> gui_failures() const {
        std::lock_guard lock(mutex_);
        return gui_failures_;
    }

    std::vector<vartel::clavo_device_adapter::ThreadViolationReport> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Atomic because it is changed and read without the mutex that guards the two report lists.
    std::atomic<int> instances{0};
    std::function<void()> on_destroyed; // runs inside instance_destroyed

private:
    std::vector<vartel::clavo_device_adapter::GuiFailureReport> gui_failures_;

public:
private:
    mutable std::mutex mutex_;
    std::vector<vartel::clavo_device_adapter::ThreadViolationReport> reports_;
};

// What a page would receive: each message or end marker with its index and the thread that
// delivered it.
class RecordingTransport final : public vartel::clavo_device_adapter::ChannelTransport {
public:
    struct Frame {
        std::uint32_t channel_id;
        std::optional<nlohmann::json> message; // none: the end marker
        std::uint32_t index;
        std::thread::id thread;
    };
    using ChannelError = vartel::clavo_device_adapter::ChannelError;

    std::expected<void, ChannelError> deliver(std::uint32_t id, const nlohmann::json& message,
                                              std::uint32_t index) noexcept override {
        std::lock_guard lock(mutex_);
        // A refused message leaves no frame, so frames() holds just what got through. The flag can
        // be switched in the middle of a test to make later sends fail.
        if (fail_sends) {
            return std::unexpected(ChannelError{ChannelError::Kind::WebView, "script failed"});
        }
        frames_.push_back({id, message, index, std::this_thread::get_id()});
        return {};
    }
    // Does not look at fail_sends: an end marker is recorded and succeeds even while messages are
    // being refused.
    std::expected<void, ChannelError> deliver_end(std::uint32_t id,
                                                  std::uint32_t index) noexcept override {
        std::lock_guard lock(mutex_);
        frames_.push_back({id, std::nullopt, index, std::this_thread::get_id()});
        return {};
    }
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The messages alone, in order.
    std::vector<nlohmann::json> messages() const {
        // Takes no lock here, since frames() locks the same non-recursive mutex; the loop works on
        // the copy it returns. End markers carry no message and are left out.
        std::vector<nlohmann::json> out;
        for (const auto& f : frames())
            if (f.message)
                out.push_back(*f.message);
        return out;
    }
    std::atomic<bool> fail_sends{false};

private:
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
};

// A device with chosen ports, parameter list and failures; it records its parameter writes.
struct ScriptedDeviceSetup {
    quorvane::PortLists audio{{{"Input", "In", 2}}, {{"Output", "Out", 2}}};
    quorvane::PortLists notes;
    std::vector<std::uint32_t> parameter_ids{1, 2};
    // In this and the next two fields, a set value makes the matching query fail with that text as
    // the error message. An empty string still counts as set; only nullopt lets the query succeed.
    std::optional<std::string> fail_note_ports;
    std::optional<std::string> fail_audio_ports;
    std::optional<std::string> fail_parameter_list;
};

class ScriptedDevice final : public FakeDeviceBase {
public:
    // Held by shared_ptr from both registry and device, so the recorded writes and the `alive`
    // count outlast the device. `alive` goes up in the constructor and down in the destructor, so
    // 0 after a teardown shows that every device made was destroyed.
    struct Shared {
        std::mutex mutex;
        std::vector<std::pair<std::uint32_t, double>> base_values_set;
        int alive = 0;
        std::shared_ptr<quorvane::DeviceEventSink> sink;
    };

    ScriptedDevice(ScriptedDeviceSetup setup, std::shared_ptr<Shared> shared)
        : setup_(std::move(setup))
        , shared_(std::move(shared)) {
        ++shared_->alive;
    }
    ~ScriptedDevice() override { --shared_->alive; }

    // Wraps a result in a future that is already complete, so the caller has no work of the device
    // to wait for.
    template <class T>
    static quorvane::DeviceFuture<T> ready(quorvane::DeviceResult<T> value) {
        return vartel::run_loop::make_ready_future(std::move(value));
    }
    // Static so that the registry can build the same kind of error when there is no device.
    static core_device_interface::DeviceError error(const std::string& message) {
        core_device_interface::DeviceError e;
        e.message = message;
        e.code = core_device_interface::DeviceErrorCode::INTERNAL;
        e.backtrace = "trace";
        return e;
    }

    // Fails whatever the arguments are, so this device suits tests of ports, parameters and events
    // but not of processing.
    quorvane::DeviceResult<std::unique_ptr<quorvane::DeviceProcessor>> activate(std::uint32_t,
                                                                                double) override {
        return std::unexpected(error("scripted device does not process"));
    }
    quorvane::DeviceResult<quorvane::PortLists> audio_ports() override {
        if (setup_.fail_audio_ports)
            return std::unexpected(error(*setup_.fail_audio_ports));
        return setup_.audio;
    }
    quorvane::DeviceResult<quorvane::PortLists> note_ports() override {
        if (setup_.fail_note_ports)
            return std::unexpected(error(*setup_.fail_note_ports));
        return setup_.notes;
    }
    // Accepts any id, including one missing from parameter_ids, and keeps repeated writes as
    // separate entries in call order.
    quorvane::DeviceFuture<void> set_parameter_base_value(std::uint32_t id, double value) override {
        std::lock_guard lock(shared_->mutex);
        shared_->base_values_set.emplace_back(id, value);
        return vartel::run_loop::make_ready_future(quorvane::DeviceResult<void>());
    }
    quorvane::DeviceFuture<std::vector<quorvane::ParameterInfo>> list_parameter_info() override {
        // The failure travels inside a completed future rather than as a direct return. The type
        // is spelled out because std::unexpected alone does not tell `ready` which value type is
        // meant.
        if (setup_.fail_parameter_list)
            return ready<std::vector<quorvane::ParameterInfo>>(
                std::unexpected(error(*setup_.fail_parameter_list)));
        std::vector<quorvane::ParameterInfo> list;
        for (auto id : setup_.parameter_ids) {
            // Value-initialised, then given just an id and a name: the default ids 1 and 2 become
            // "p1" and "p2".
            quorvane::ParameterInfo info{};
            info.id = id;
            info.name = "p" + std::to_string(id);
            list.push_back(info);
        }
        return ready<std::vector<quorvane::ParameterInfo>>(std::move(list));
    }

private:
    ScriptedDeviceSetup setup_;
    std::shared_ptr<Shared> shared_;
};

class ScriptedRegistry final : public quorvane::DeviceRegistry {
public:
    quorvane::DeviceResult<std::unique_ptr<quorvane::Device>>
    create_device(std::string_view device_type, std::uint64_t instance_number,
                  std::shared_ptr<quorvane::DeviceEventSink> sink) override {
        std::lock_guard lock(mutex_);
        // Recorded before the type is checked, so created() also lists refused requests. The type
        // is copied into a string because the view may not outlive the call.
        created_.emplace_back(std::string(device_type), instance_number);
        if (device_type != "scripted") {
            return std::unexpected(ScriptedDevice::error("unknown device type"));
        }
        // Each successful creation replaces the sink in the shared record, so after two creations
        // a test reaches the second device's sink. A refused type leaves the earlier one in place.
        device->sink = std::move(sink);
        return std::make_unique<ScriptedDevice>(setup, device);
    }
    std::vector<std::pair<std::string, std::string>> device_types() const override {
        return {{"scripted", "Scripted"}};
    }
    std::vector<std::pair<std::string, std::uint64_t>> created() const {
        std::lock_guard lock(mutex_);
        return created_;
    }

    // Copied into each device as it is made; a later change affects only devices created after it.
    ScriptedDeviceSetup setup;
    std::shared_ptr<ScriptedDevice::Shared> device = std::make_shared<ScriptedDevice::Shared>();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::uint64_t>> created_;
};

} // namespace adapter_test
