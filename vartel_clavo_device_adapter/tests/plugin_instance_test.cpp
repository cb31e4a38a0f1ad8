// The CLAP plug-in object: foreign and null pointers, the wiring of activate, process and
// deactivate with their failure texts, the extension list, and where failure texts go.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "clap_abi/process.hpp"
#include "run_loop/run_loop.hpp"
#include "support/fake_clap_events.hpp"
#include "support/instance_harness.hpp"
#include "support/run_loop_pump.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_clavo_device_adapter/gui/gui_extension.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::FakeClapHost;
using adapter_test::FakeHostOptions;
using vartel::run_loop::RunLoop;

class PluginObject : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RunLoop::init().has_value()); }
    void TearDown() override {
        adapter_test::pump_a_little();
        RunLoop::shutdown();
    }
    // An instance of the product's own device, so that activation builds a real processor.
    const clap::clap_plugin* create_real(const FakeClapHost& host) {
        return harness.create(
            host, harness.start_data(quorvane::make_quorvane_device_registry(std::nullopt),
                                     std::string(quorvane::standard_device_type)));
    }
    adapter_test::InstanceHarness harness;
};

TEST_F(PluginObject, NullAndForeignPluginPointersGetFailureAnswers) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    clap::clap_plugin foreign = *plugin;
    foreign.init = [](const clap::clap_plugin*) { return true; };
    EXPECT_EQ(plugin_instance(nullptr), nullptr);
    EXPECT_EQ(plugin_instance(&foreign), nullptr);
    clap::clap_plugin no_data = *plugin;
    no_data.plugin_data = nullptr;
    EXPECT_EQ(plugin_instance(&no_data), nullptr);

    clap::clap_process process{};
    for (const clap::clap_plugin* bad : {static_cast<const clap::clap_plugin*>(nullptr),
                                         static_cast<const clap::clap_plugin*>(&no_data)}) {
        EXPECT_FALSE(plugin->init(bad));
        EXPECT_FALSE(plugin->activate(bad, 48000.0, 1, 64));
        EXPECT_FALSE(plugin->start_processing(bad));
        EXPECT_EQ(plugin->process(bad, &process), clap::CLAP_PROCESS_ERROR);
        EXPECT_EQ(plugin->get_extension(bad, "clap.params"), nullptr);
        plugin->deactivate(bad);
        plugin->stop_processing(bad);
        plugin->reset(bad);
        plugin->on_main_thread(bad);
        plugin->destroy(bad);
    }
    EXPECT_EQ(plugin->get_extension(plugin, nullptr), nullptr);
    plugin->destroy(plugin);
}

TEST_F(PluginObject, CallsOutOfOrderAnswerFailureWithTheirTexts) {
    FakeClapHost host;
    const auto* plugin = create_real(host);
    clap::clap_process process{};
    EXPECT_FALSE(plugin->activate(plugin, 48000.0, 1, 64)); // before init
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_FALSE(plugin->init(plugin));
    EXPECT_EQ(plugin->process(plugin, &process), clap::CLAP_PROCESS_ERROR);
    EXPECT_FALSE(plugin->start_processing(plugin));
    plugin->deactivate(plugin);
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    EXPECT_TRUE(plugin->start_processing(plugin));
    EXPECT_FALSE(plugin->activate(plugin, 48000.0, 1, 64));
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    EXPECT_EQ(plugin_instance(plugin)->audio_processor, nullptr);
    EXPECT_EQ(plugin->process(plugin, &process), clap::CLAP_PROCESS_ERROR);

    const std::vector<std::string> expected{
        k_plugin_not_initialized, k_plugin_already_initialized, k_plugin_not_activated,
        k_plugin_not_activated,   k_plugin_not_activated,       k_plugin_already_activated,
        k_plugin_not_activated,
    };
    EXPECT_EQ(host.log_messages(clap::CLAP_LOG_ERROR), expected);
    EXPECT_EQ(host.log_lines().size(), expected.size());
    plugin->destroy(plugin);
}

TEST_F(PluginObject, ExtensionsAreOfferedByWholeIdAndConfigurablePortsOnlyAfterInit) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    const char* draft = "clap.configurable-audio-ports.draft1";
    const char* final_id = "clap.configurable-audio-ports/1";
    EXPECT_EQ(plugin->get_extension(plugin, final_id), nullptr);
    EXPECT_EQ(plugin->get_extension(plugin, draft), nullptr);
    EXPECT_EQ(plugin->get_extension(plugin, "clap.audio-ports"), audio_ports_extension());
    ASSERT_TRUE(plugin->init(plugin));

    const std::vector<std::pair<const char*, const void*>> cases{
        {"clap.audio-ports", audio_ports_extension()},
        {draft, configurable_audio_ports_extension()},
        {final_id, configurable_audio_ports_extension()},
        {"clap.note-ports", note_ports_extension()},
        {"clap.params", params_extension()},
        {"clap.state", state_extension()},
        {"clap.audio-ports.x", nullptr},
        {"clap.audio-ports-config", nullptr},
        {"clap.latency", nullptr},
        {"clap.tail", nullptr},
        {"clap.gui", gui_extension()},
        {"", nullptr},
    };
    for (const auto& [id, table] : cases) {
        EXPECT_EQ(plugin->get_extension(plugin, id), table) << id;
    }
    plugin->destroy(plugin);

    auto data = harness.start_data();
    data.plugin.supported_channel_counts.reset();
    const auto* fixed = harness.create(host, std::move(data));
    ASSERT_TRUE(fixed->init(fixed));
    EXPECT_EQ(fixed->get_extension(fixed, final_id), nullptr);
    fixed->destroy(fixed);
}

// The host's audio thread calls process through the table: on its normal path the callback
// layer adds no allocation and no lock to the audio side's own.
TEST_F(PluginObject, ProcessThroughTheTableAllocatesAndLocksNothing) {
    FakeClapHost host;
    const auto* plugin = create_real(host);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    ASSERT_TRUE(plugin->start_processing(plugin));

    std::vector<float> in_l(64, 0.25f), in_r(64, -0.25f), out_l(64), out_r(64);
    float* in_channels[] = {in_l.data(), in_r.data()};
    float* out_channels[] = {out_l.data(), out_r.data()};
    clap::clap_audio_buffer input{in_channels, nullptr, 2, 0, 0};
    clap::clap_audio_buffer output{out_channels, nullptr, 2, 0, 0};
    adapter_test::FakeInputEvents events;
    events.add(adapter_test::param_value(1, 0.5, 3));
    adapter_test::FakeOutputEvents out_events;
    clap::clap_process process{-1, 64, nullptr,      &input,          &output,
                               1,  1,  events.get(), out_events.get()};

    std::vector<clap::clap_process_status> statuses;
    statuses.reserve(8);
    std::uint64_t allocations = 0;
    std::uint64_t locks = 0;
    std::thread audio([&] {
        const auto locks_before = vartel::lock_acquisitions_on_this_thread();
        test_support::AllocationScope scope;
        for (int block = 0; block < 8; ++block) {
            statuses.push_back(plugin->process(plugin, &process));
        }
        allocations = scope.allocations();
        locks = vartel::lock_acquisitions_on_this_thread() - locks_before;
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    for (auto status : statuses) {
        EXPECT_NE(status, clap::CLAP_PROCESS_ERROR);
    }
    EXPECT_TRUE(host.log_messages(clap::CLAP_LOG_ERROR).empty());
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

TEST(ReportHostFailure, GoesUnchangedToTheHostLogAtErrorSeverity) {
    FakeClapHost host;
    report_host_failure(host.host(), "device is busy");
    const auto lines = host.log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, clap::CLAP_LOG_ERROR);
    EXPECT_EQ(lines[0].message, "device is busy");
}

TEST(ReportHostFailure, WithoutAHostLogGoesToStandardErrorWithThePrefix) {
    FakeClapHost host(FakeHostOptions{.log = false});
    for (const clap::clap_host* target :
         {host.host(), static_cast<const clap::clap_host*>(nullptr)}) {
        testing::internal::CaptureStderr();
        report_host_failure(target, "no log here");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[CLAP_PLUGIN_ERROR] no log here\n");
    }
}

// The audio thread's failure paths use it, so it must not allocate. The host here keeps the
// one line it gets in a fixed buffer.
TEST(ReportHostFailure, AllocatesNothingAndCutsVeryLongTexts) {
    static char kept[1024];
    static const clap::clap_host_log log{
        [](const clap::clap_host*, clap::clap_log_severity, const char* text) {
            std::strncpy(kept, text, sizeof(kept) - 1);
        }};
    clap::clap_host host{};
    host.get_extension = [](const clap::clap_host*, const char* id) -> const void* {
        return std::strcmp(id, clap::CLAP_EXT_LOG) == 0 ? &log : nullptr;
    };
    const std::string long_text(2000, 'x');
    std::uint64_t allocations = 0;
    {
        test_support::AllocationScope scope;
        report_host_failure(&host, long_text);
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(std::string(kept), std::string(511, 'x'));
}

} // namespace
