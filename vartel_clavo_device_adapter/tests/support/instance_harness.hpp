#pragma once
// Builds plug-in objects the way the factory does, over a scripted registry (or one given),
// recording hooks and a converter that only counts, for tests of init, the callbacks and
// teardown.
#include <memory>
#include <string>

#include "clap_abi/plugin.hpp"
#include "support/fake_clap_host.hpp"
#include "support/recording_fakes.hpp"
#include "vartel_clavo_device_adapter/plugin/custom_event_converter.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"

namespace adapter_test {

// Counts the events it is given and converts each to the same small event.
class CountingConverter final : public vartel::clavo_device_adapter::CustomEventConverter {
public:
    nlohmann::json
    convert_custom_event(const core_device_interface::DeviceCustomEvent&) const noexcept override {
        ++converted;
        return nlohmann::json{{"type", "test.converted"}};
    }
    bool apply_crash_reporting_consent(
        const core_device_interface::DeviceCustomEvent&) const noexcept override {
        ++applied;
        return false;
    }
    mutable int converted = 0;
    mutable int applied = 0;
};

struct InstanceHarness {
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
    std::shared_ptr<CountingConverter> converter = std::make_shared<CountingConverter>();
    clap::clap_plugin_descriptor descriptor{};

    // Start data for the scripted device ("prefix:scripted"), or for `registry_override`.
    vartel::clavo_device_adapter::PluginShared
    start_data(std::shared_ptr<quorvane::DeviceRegistry> registry_override = nullptr,
               std::string device_type_id = "scripted") const {
        vartel::clavo_device_adapter::PluginShared data;
        data.plugin.plugin_id = "com.example.test";
        data.plugin.name = "Test";
        data.plugin.device_type = "prefix:" + device_type_id;
        data.plugin.device_type_id = device_type_id;
        data.plugin.supported_channel_counts = std::vector<std::uint64_t>{1, 2};
        data.host_name = "Unknown";
        data.host_vendor = "unknown";
        data.host_version = "unknown";
        data.device_registry = registry_override != nullptr
                                   ? std::move(registry_override)
                                   : std::shared_ptr<quorvane::DeviceRegistry>(registry);
        data.custom_event_converter = converter;
        data.diagnostics_hooks = hooks;
        return data;
    }

    const clap::clap_plugin* create(const FakeClapHost& host,
                                    vartel::clavo_device_adapter::PluginShared data) {
        return vartel::clavo_device_adapter::create_plugin_instance(host.host(), &descriptor,
                                                                    std::move(data));
    }
    const clap::clap_plugin* create(const FakeClapHost& host) { return create(host, start_data()); }
};

} // namespace adapter_test
