#pragma once
// The device interface: the product's model object as the host adapter drives it, and the
// registry that creates devices by device type.
//
// [main-thread] Every operation runs on the run-loop thread. Synchronous operations answer
// directly; asynchronous ones answer a future that keeps the device borrowed until it
// completes or is dropped, so the device must not be destroyed or used by anybody else
// meanwhile. The adapter drives them with the run loop's `block_on`; the editor awaits
// `execute_command` inside a run-loop task.

#include <any>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_device_interface/device_error.hpp"
#include "core_device_interface/device_event_sink.hpp"
#include "core_device_interface/device_processor.hpp"
#include "device_contract/parameter_info.hpp"
#include "device_contract/state_maps.hpp"
#include "run_loop/future.hpp"

namespace quorvane {

using core_device_interface::DeviceError;
using core_device_interface::DeviceEventSink;
using core_device_interface::DeviceProcessor;

template <class T>
using DeviceResult = std::expected<T, DeviceError>;

template <class T>
using DeviceFuture = vartel::run_loop::Future<DeviceResult<T>>;

// One audio or note port as the device describes it.
struct PortInfo {
    std::string id;   // "Input", "Output"
    std::string name; // shown to the host: "In", "Out"
    std::uint64_t channel_count = 0;

    friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

struct PortLists {
    std::vector<PortInfo> inputs;
    std::vector<PortInfo> outputs;
};

// No device of this system offers fixed port configurations; the list is always empty.
struct AudioPortConfiguration {};

class Device {
public:
    virtual ~Device() = default;

    virtual DeviceResult<std::unique_ptr<DeviceProcessor>> activate(std::uint32_t max_frames,
                                                                    double sample_rate) = 0;
    virtual DeviceResult<void> deactivate(std::unique_ptr<DeviceProcessor> processor) = 0;
    virtual DeviceResult<PortLists> audio_ports() = 0;
    virtual DeviceResult<PortLists> note_ports() = 0;
    virtual DeviceResult<std::vector<AudioPortConfiguration>> audio_port_configs() = 0;
    virtual DeviceResult<void> configure_audio_ports(const std::vector<PortInfo>& inputs,
                                                     const std::vector<PortInfo>& outputs) = 0;

    virtual DeviceFuture<void> set_parameter_base_value(std::uint32_t id, double value) = 0;
    virtual DeviceFuture<double> get_parameter_base_value(std::uint32_t id) = 0;
    virtual DeviceFuture<double> get_parameter_value(std::uint32_t id) = 0;
    virtual DeviceFuture<std::vector<ParameterInfo>> list_parameter_info() = 0;
    virtual DeviceFuture<std::string> value_to_text(std::uint32_t id, double value) = 0;
    virtual DeviceFuture<double> text_to_value(std::uint32_t id, std::string text) = 0;
    virtual SharedParameterReadModel parameter_read_model() = 0;

    // The property's JSON text (UTF-8 bytes).
    virtual DeviceFuture<std::string> save_custom_property(std::string key) = 0;
    virtual DeviceFuture<std::vector<std::string>> custom_property_keys() = 0;
    // The payload is a JSON value (nlohmann::json) in a std::any; the reply is a JSON value, or
    // an empty std::any for a command that answers nothing.
    virtual DeviceFuture<std::any> execute_command(std::any payload) = 0;
    virtual DeviceFuture<void> restore_state(ParameterValuesByName names,
                                             CustomProperties properties) = 0;
};

// Creates devices by device type. Shared by the plug-in entry, its factory and instances; the
// entry supplies the product's registry.
class DeviceRegistry {
public:
    virtual ~DeviceRegistry() = default;

    // [main-thread] `instance_number` is not used by this system's devices.
    virtual DeviceResult<std::unique_ptr<Device>>
    create_device(std::string_view device_type, std::uint64_t instance_number,
                  std::shared_ptr<DeviceEventSink> event_sink) = 0;

    // (device type id, display name) pairs.
    virtual std::vector<std::pair<std::string, std::string>> device_types() const = 0;
};

} // namespace quorvane
