/*
 * Turns a device type name into a ClipperDevice, with the Pro or standard edition chosen by that
 * name alone. The registry holds nothing but the plug-in path, which it gives to each device it
 * creates.
 */
#include <fmt/format.h>

#include "clipper_device.hpp"
#include "quorvane_core_device/device.hpp"

namespace quorvane {
namespace {

using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;

class QuorvaneDeviceRegistry final : public DeviceRegistry {
public:
    explicit QuorvaneDeviceRegistry(std::optional<std::string> plugin_path)
        : plugin_path_(std::move(plugin_path)) {}

    // Constructs the device directly, so the call must come from the run-loop thread, as the
    // ClipperDevice constructor requires.
    DeviceResult<std::unique_ptr<Device>>
    create_device(std::string_view device_type, std::uint64_t /*instance_number*/,
                  std::shared_ptr<DeviceEventSink> event_sink) override {
        // Exact comparison: whole text, case-sensitive, no trimming.
        if (device_type != pro_device_type && device_type != standard_device_type) {
            return std::unexpected(new_device_error(
                fmt::format("不明なデバイスタイプ: {}", device_type), DeviceErrorCode::NOT_FOUND));
        }
        // The path is copied, not moved, because the registry may create further devices; the sink
        // belongs to this one device and is moved.
        return std::make_unique<ClipperDevice>(device_type == pro_device_type, plugin_path_,
                                               std::move(event_sink));
    }

    std::vector<std::pair<std::string, std::string>> device_types() const override {
        return {{std::string(standard_device_type), "Quorvane"},
                {std::string(pro_device_type), "Quorvane Pro"}};
    }

private:
    std::optional<std::string> plugin_path_;
};

} // namespace

std::shared_ptr<DeviceRegistry>
make_quorvane_device_registry(std::optional<std::string> plugin_path) {
    return std::make_shared<QuorvaneDeviceRegistry>(std::move(plugin_path));
}

} // namespace quorvane
