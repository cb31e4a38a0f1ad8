/*
 * Gives a test a working plug-in record without a host, over a real device or a scripted one.
 * Instance starts the run loop, calls the maker it was given, fills the record from the device and
 * finally moves the device into its slot, so the order of these steps matters. ScriptedDevice
 * stands between the adapter and the real device, and the test reaches it through the pointer its
 * maker filled in. Calls made on the test thread count as main-thread calls; on_worker makes them
 * from another thread while the test thread pumps the loop.
 */
#pragma once
// An instance's main-thread record built directly on the test thread, the way init builds it:
// the run loop bound to this thread, the device in its slot, the parameter sync state and the
// read model from the device, the device's ports published, supported channel counts 1 and 2.
// Also a device that forwards to a real one and can be told to fail or to misreport.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvane_core_device/device.hpp"
#include "run_loop/run_loop.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"

namespace params_test {

namespace qv = quorvane;

// Drops every notification: the tests look at the device and the record directly.
class NullSink final : public core_device_interface::DeviceEventSink {
public:
    void notify(core_device_interface::DeviceNotification) override {}
};

inline std::unique_ptr<qv::Device> make_real_device(std::string_view type = "quorvane.v1") {
    // Made at the first call and shared by every later device in the process.
    static const auto registry = qv::make_quorvane_device_registry(std::nullopt);
    auto made = registry->create_device(type, 0, std::make_shared<NullSink>());
    // Reports the failure without ending the test, since a function that returns a value can't use
    // a fatal assertion.
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
}

// A scripted answer is known at the time of the call, so it goes back in a future that is already
// complete and passes through the same waiting code as a real one.
template <class T>
qv::DeviceFuture<T> ready(qv::DeviceResult<T> value) {
    return vartel::run_loop::make_ready_future(std::move(value));
}

// All scripted failures carry the same code, so tests tell them apart by their text.
inline qv::DeviceError error(std::string message) {
    return core_device_interface::new_device_error(
        std::move(message), core_device_interface::DeviceErrorCode::INVALID_ARGUMENT);
}

// Forwards to an inner device; each knob replaces one answer.
class ScriptedDevice final : public qv::Device {
public:
    explicit ScriptedDevice(std::unique_ptr<qv::Device> inner)
        : inner_(std::move(inner)) {}

    // The knobs are read at each call, so a test can turn them on and off between calls. They
    // start off, which lets the instance be built normally.
    bool fail_list = false;
    bool fail_restore = false;
    bool fail_configure = false;
    bool fail_text_to_value = false;
    std::optional<std::string> first_name;           // replaces the first parameter's name
    std::optional<std::string> fail_property;        // save_custom_property of this key fails
    std::map<std::uint32_t, double> reported_values; // get_parameter_base_value answers these
    std::vector<std::uint32_t> set_calls;            // ids passed to set_parameter_base_value
    int restore_calls = 0;
    int configure_calls = 0;

    qv::DeviceResult<std::unique_ptr<qv::DeviceProcessor>> activate(std::uint32_t f,
                                                                    double r) override {
        return inner_->activate(f, r);
    }
    // Ownership of the processor passes through to the inner device, which made it.
    qv::DeviceResult<void> deactivate(std::unique_ptr<qv::DeviceProcessor> p) override {
        return inner_->deactivate(std::move(p));
    }
    qv::DeviceResult<qv::PortLists> audio_ports() override { return inner_->audio_ports(); }
    qv::DeviceResult<qv::PortLists> note_ports() override { return inner_->note_ports(); }
    qv::DeviceResult<std::vector<qv::AudioPortConfiguration>> audio_port_configs() override {
        return inner_->audio_port_configs();
    }
    qv::DeviceResult<void> configure_audio_ports(const std::vector<qv::PortInfo>& in,
                                                 const std::vector<qv::PortInfo>& out) override {
        // Counted before the knob is looked at, so refused calls are included.
        ++configure_calls;
        if (fail_configure) {
            return std::unexpected(error("scripted configure failure"));
        }
        return inner_->configure_audio_ports(in, out);
    }
    qv::DeviceFuture<void> set_parameter_base_value(std::uint32_t id, double v) override {
        // Recorded before forwarding, so an id that the inner device refuses is in the list too.
        set_calls.push_back(id);
        return inner_->set_parameter_base_value(id, v);
    }
    qv::DeviceFuture<double> get_parameter_base_value(std::uint32_t id) override {
        // Only the base value is replaced. The current value and the read model still come from
        // the inner device and may therefore disagree with it.
        if (auto it = reported_values.find(id); it != reported_values.end()) {
            return ready(qv::DeviceResult<double>(it->second));
        }
        return inner_->get_parameter_base_value(id);
    }
    qv::DeviceFuture<double> get_parameter_value(std::uint32_t id) override {
        return inner_->get_parameter_value(id);
    }
    qv::DeviceFuture<std::vector<qv::ParameterInfo>> list_parameter_info() override {
        // Checked first, so a failing list wins over a replaced name.
        if (fail_list) {
            return ready(qv::DeviceResult<std::vector<qv::ParameterInfo>>(
                std::unexpected(error("scripted list failure"))));
        }
        if (first_name) { // the standard edition's list, renamed
            std::vector<qv::ParameterInfo> infos = qv::list_parameter_info(false);
            infos.front().name = *first_name;
            return ready(qv::DeviceResult<std::vector<qv::ParameterInfo>>(std::move(infos)));
        }
        return inner_->list_parameter_info();
    }
    qv::DeviceFuture<std::string> value_to_text(std::uint32_t id, double v) override {
        return inner_->value_to_text(id, v);
    }
    qv::DeviceFuture<double> text_to_value(std::uint32_t id, std::string t) override {
        if (fail_text_to_value) {
            return ready(
                qv::DeviceResult<double>(std::unexpected(error("scripted parse failure"))));
        }
        return inner_->text_to_value(id, std::move(t));
    }
    qv::SharedParameterReadModel parameter_read_model() override {
        return inner_->parameter_read_model();
    }
    qv::DeviceFuture<std::string> save_custom_property(std::string key) override {
        // Other keys still reach the inner device, so a save can fail part-way through its
        // properties.
        if (fail_property && *fail_property == key) {
            return ready(
                qv::DeviceResult<std::string>(std::unexpected(error("scripted property failure"))));
        }
        return inner_->save_custom_property(std::move(key));
    }
    qv::DeviceFuture<std::vector<std::string>> custom_property_keys() override {
        return inner_->custom_property_keys();
    }
    qv::DeviceFuture<std::any> execute_command(std::any payload) override {
        return inner_->execute_command(std::move(payload));
    }
    qv::DeviceFuture<void> restore_state(qv::ParameterValuesByName names,
                                         qv::CustomProperties properties) override {
        // A scripted refusal returns before the inner device is called, so the device's state
        // stays as it was.
        ++restore_calls;
        if (fail_restore) {
            return ready(
                qv::DeviceResult<void>(std::unexpected(error("scripted restore failure"))));
        }
        return inner_->restore_state(std::move(names), std::move(properties));
    }

private:
    std::unique_ptr<qv::Device> inner_;
};

namespace adapter = vartel::clavo_device_adapter;

// Makes the instance's device once the run loop exists (the device schedules its telemetry
// timer on it when it is made).
using DeviceMaker = std::function<std::unique_ptr<qv::Device>()>;

// The type is captured by value, so the maker can be kept and called after the argument is gone.
inline DeviceMaker real(std::string type = "quorvane.v1") {
    return [type] { return make_real_device(type); };
}

// A scripted device over the real one; `*out` points at it while the instance lives.
inline DeviceMaker scripted(ScriptedDevice** out, std::string type = "quorvane.v1") {
    // `out` must still be valid when the maker runs, which is during the instance's construction.
    return [out, type] {
        auto device = std::make_unique<ScriptedDevice>(make_real_device(type));
        *out = device.get();
        // Handing over the owning pointer doesn't move the object, so the address stored in `*out`
        // stays right when the device later goes into the slot.
        return device;
    };
}

// Ties the run loop's life to the record's, so a test that needs two instances keeps them in
// separate scopes.
class Instance {
public:
    explicit Instance(
        const DeviceMaker& make = real(),
        std::optional<std::vector<std::uint64_t>> supported = std::vector<std::uint64_t>{1, 2}) {
        if (!vartel::run_loop::RunLoop::init()) {
            ADD_FAILURE() << "run loop init failed";
        }
        // Until the move at the end the device belongs to this local pointer, and everything the
        // record needs from it is read through that.
        std::unique_ptr<qv::Device> device = make();
        main_thread = std::make_unique<adapter::PluginMainThread>();
        adapter::PluginMainThread& m = *main_thread;
        // Both ids name the test thread, so a call from any other thread is taken for a foreign
        // one and marshalled.
        m.main_thread_id = std::this_thread::get_id();
        m.run_loop_thread_id = m.main_thread_id;
        m.sender = vartel::run_loop::RunLoop::sender();
        auto shared = std::make_shared<adapter::PluginShared>();
        shared->plugin.supported_channel_counts = std::move(supported);
        m.shared = shared;
        m.backend_errors = std::make_shared<adapter::BackendErrorState>();
        m.read_model = device->parameter_read_model();
        auto ports = device->audio_ports();
        if (ports) {
            m.audio_ports.store(adapter::AudioPortLayout{ports->inputs, ports->outputs});
        }
        // The list arrives as a future, so the loop has to run here. A failed list gives a sync
        // state without parameters.
        auto infos = vartel::run_loop::RunLoop::current()->block_on(device->list_parameter_info());
        m.param_sync =
            adapter::build_param_sync_state(infos ? *infos : std::vector<qv::ParameterInfo>{});
        // Taken before the move below, which leaves `device` null.
        raw_device = device.get();
        m.device_slot = std::make_shared<adapter::DeviceSlot>(std::move(device));
    }
    ~Instance() {
        // Released by hand because members are destroyed only after the destructor's body, when
        // the loop would already be shut down. The device's timer lives on that loop.
        main_thread.reset();
        vartel::run_loop::RunLoop::shutdown();
    }
    Instance(const Instance&) = delete;

    // Valid only while the record is here; a test may move it into a plug-in and back.
    adapter::PluginMainThread& main() { return *main_thread; }
    adapter::DeviceSlot& slot() { return *main_thread->device_slot; }

    // Runs `work` on a thread of its own while this thread pumps the run loop, as a host's
    // main thread does between its calls; answers what the work answered.
    template <class Work>
    auto on_worker(Work work) -> decltype(work()) {
        // An optional lets the answer type do without a default constructor. It also means that
        // `work` has to return a value.
        std::optional<decltype(work())> answer;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            answer.emplace(work());
            // The release store pairs with the acquire load below, so the answer is complete once
            // the flag is seen.
            done.store(true, std::memory_order_release);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < deadline) {
            // A marshalled call blocks the worker until this thread runs its closure, so joining
            // without pumping first would leave both waiting.
            vartel::run_loop::RunLoop::current()->pump_once();
        }
        worker.join();
        return std::move(*answer);
    }

    std::unique_ptr<adapter::PluginMainThread> main_thread;
    qv::Device* raw_device = nullptr; // valid while the device is in its slot
};

} // namespace params_test
