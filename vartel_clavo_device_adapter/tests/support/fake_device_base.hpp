/*
 * Calls that return a DeviceResult succeed on the spot, while the asynchronous ones go through
 * `ready` or `ready_void`, which wrap a success in an already completed future. Nothing is stored
 * between calls, so a value that was set is not seen by a later read. Derived fakes such as
 * CommandDevice add the state they need and reuse the same two helpers for their own answers.
 */
#pragma once
// The boring half of a fake device: every call answers at once with an empty or zero result.
// A test's fake derives from it and overrides only the calls whose behaviour it checks.

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "device_contract/device.hpp"

namespace adapter_test {

class FakeDeviceBase : public quorvane::Device {
public:
    // The value is wrapped as a successful result, so a fake that wants to report an error has to
    // build its future itself, as CommandDevice does in `fail`.
    template <class T>
    static quorvane::DeviceFuture<T> ready(T value) {
        return vartel::run_loop::make_ready_future(quorvane::DeviceResult<T>(std::move(value)));
    }
    // Separate from `ready` because a parameter of type void cannot exist; a default-constructed
    // result means success.
    static quorvane::DeviceFuture<void> ready_void() {
        return vartel::run_loop::make_ready_future(quorvane::DeviceResult<void>());
    }

    quorvane::DeviceResult<std::unique_ptr<quorvane::DeviceProcessor>> activate(std::uint32_t,
                                                                                double) override {
        // Activation succeeds but yields a null processor, so a test that goes on to process audio
        // needs an override.
        return std::unique_ptr<quorvane::DeviceProcessor>();
    }
    // The processor arrives by value, so a non-null one is destroyed as part of this call.
    quorvane::DeviceResult<void> deactivate(std::unique_ptr<quorvane::DeviceProcessor>) override {
        return {};
    }
    quorvane::DeviceResult<quorvane::PortLists> audio_ports() override {
        return quorvane::PortLists{};
    }
    quorvane::DeviceResult<quorvane::PortLists> note_ports() override {
        return quorvane::PortLists{};
    }
    quorvane::DeviceResult<std::vector<quorvane::AudioPortConfiguration>>
    audio_port_configs() override {
        return std::vector<quorvane::AudioPortConfiguration>{};
    }
    quorvane::DeviceResult<void>
    configure_audio_ports(const std::vector<quorvane::PortInfo>&,
                          const std::vector<quorvane::PortInfo>&) override {
        return {};
    }
    quorvane::DeviceFuture<void> set_parameter_base_value(std::uint32_t, double) override {
        return ready_void();
    }
    // Stays at zero whatever was set before, and get_parameter_value does the same.
    quorvane::DeviceFuture<double> get_parameter_base_value(std::uint32_t) override {
        return ready(0.0);
    }
    quorvane::DeviceFuture<double> get_parameter_value(std::uint32_t) override {
        return ready(0.0);
    }
    quorvane::DeviceFuture<std::vector<quorvane::ParameterInfo>> list_parameter_info() override {
        return ready(std::vector<quorvane::ParameterInfo>{});
    }
    quorvane::DeviceFuture<std::string> value_to_text(std::uint32_t, double) override {
        return ready(std::string());
    }
    quorvane::DeviceFuture<double> text_to_value(std::uint32_t, std::string) override {
        return ready(0.0);
    }
    quorvane::SharedParameterReadModel parameter_read_model() override { return nullptr; }
    quorvane::DeviceFuture<std::string> save_custom_property(std::string) override {
        return ready(std::string());
    }
    quorvane::DeviceFuture<std::vector<std::string>> custom_property_keys() override {
        return ready(std::vector<std::string>{});
    }
    quorvane::DeviceFuture<std::any> execute_command(std::any) override {
        // The empty `any` holds no type at all, so a caller has to check for that before casting
        // to a reply.
        return ready(std::any());
    }
    quorvane::DeviceFuture<void> restore_state(quorvane::ParameterValuesByName,
                                               quorvane::CustomProperties) override {
        // Reports success while dropping both the values and the properties.
        return ready_void();
    }
};

} // namespace adapter_test
