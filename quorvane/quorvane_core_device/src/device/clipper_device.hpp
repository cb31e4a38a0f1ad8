#pragma once
// The clipper device behind the `Device` interface, one per plug-in instance.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "quorvane_core_device/active_preset.hpp"
#include "quorvane_core_device/device.hpp"
#include "quorvane_core_device/parameter_block.hpp"
#include "quorvane_core_device/shell_open.hpp"

#include "quorvane_core_device/telemetry_state.hpp"
#include <nlohmann/json.hpp>

namespace quorvane {

class ClipperDevice final : public Device {
public:
    // [main-thread] Must run on the run-loop thread: the telemetry publisher's first tick is
    // scheduled on its loop.
    ClipperDevice(bool is_pro, std::optional<std::string> plugin_path,
                  std::shared_ptr<DeviceEventSink> event_sink);
    ~ClipperDevice() override;

    DeviceResult<std::unique_ptr<DeviceProcessor>> activate(std::uint32_t max_frames,
                                                            double sample_rate) override;
    DeviceResult<void> deactivate(std::unique_ptr<DeviceProcessor> processor) override;
    DeviceResult<PortLists> audio_ports() override;
    DeviceResult<PortLists> note_ports() override;
    DeviceResult<std::vector<AudioPortConfiguration>> audio_port_configs() override;
    DeviceResult<void> configure_audio_ports(const std::vector<PortInfo>& inputs,
                                             const std::vector<PortInfo>& outputs) override;

    DeviceFuture<void> set_parameter_base_value(std::uint32_t id, double value) override;
    DeviceFuture<double> get_parameter_base_value(std::uint32_t id) override;
    DeviceFuture<double> get_parameter_value(std::uint32_t id) override;
    DeviceFuture<std::vector<ParameterInfo>> list_parameter_info() override;
    DeviceFuture<std::string> value_to_text(std::uint32_t id, double value) override;
    DeviceFuture<double> text_to_value(std::uint32_t id, std::string text) override;
    SharedParameterReadModel parameter_read_model() override;

    DeviceFuture<std::string> save_custom_property(std::string key) override;
    DeviceFuture<std::vector<std::string>> custom_property_keys() override;
    DeviceFuture<std::any> execute_command(std::any payload) override;
    DeviceFuture<void> restore_state(ParameterValuesByName names,
                                     CustomProperties properties) override;

    // For tests and the commands: the shared records.
    const std::shared_ptr<ParameterBlock>& parameter_block() const noexcept { return block_; }
    const std::shared_ptr<TelemetryState>& telemetry_state() const noexcept { return telemetry_; }
    bool is_pro() const noexcept { return is_pro_; }

    // Where help, the product page and the support folder are opened; tests put a recorder
    // here so that nothing is launched.
    void set_shell_opener(std::shared_ptr<ShellOpener> opener) {
        shell_opener_ = std::move(opener);
    }

private:
    StateTarget state_target() noexcept { return {*block_, is_pro_, active_preset_}; }
    void notify_property_changed(std::string_view key);
    void send_consent_event(std::optional<bool> consent);
    // Commands whose work runs on the blocking pool (settings, help, product page, support).
    DeviceFuture<std::any> execute_blocking_command(std::string type, nlohmann::json payload);
    DeviceFuture<std::any> settings_command(std::string type, nlohmann::json payload);

    std::optional<std::string> plugin_path_;
    std::shared_ptr<ParameterBlock> block_;
    std::shared_ptr<TelemetryState> telemetry_;
    std::shared_ptr<DeviceEventSink> event_sink_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::uint64_t channel_count_ = 2;
    ActivePreset active_preset_;
    std::shared_ptr<ShellOpener> shell_opener_;
    bool is_pro_;
};

} // namespace quorvane
