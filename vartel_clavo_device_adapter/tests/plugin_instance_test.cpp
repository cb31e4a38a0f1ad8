// The CLAP plug-in object: foreign and null pointers, the extension list, and where failure
// texts go.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "clap_abi/process.hpp"
#include "run_loop/run_loop.hpp"
#include "support/instance_harness.hpp"
#include "support/run_loop_pump.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_clavo_device_adapter/gui/gui_extension.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::FakeClapHost;
using adapter_test::FakeHostOptions;
using vartel::run_loop::RunLoop;

// Holds a run loop around each case so that init finds one on this thread. TearDown pumps before
// giving the hold back, which lets queued work finish while the loop is still there.
class PluginObject : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RunLoop::init().has_value()); }
    void TearDown() override {
        adapter_test::pump_a_little();
        RunLoop::shutdown();
    }
    adapter_test::InstanceHarness harness;
};

TEST_F(PluginObject, NullAndForeignPluginPointersGetFailureAnswers) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    // The copy shares plugin_data with the real instance and differs in its address and its init
    // pointer. It must still be refused, so having instance data is not enough to be recognised.
    clap::clap_plugin foreign = *plugin;
    foreign.init = [](const clap::clap_plugin*) { return true; };
    EXPECT_EQ(plugin_instance(nullptr), nullptr);
    EXPECT_EQ(plugin_instance(&foreign), nullptr);
    // The reverse case: the genuine function pointers, but no instance behind them.
    clap::clap_plugin no_data = *plugin;
    no_data.plugin_data = nullptr;
    EXPECT_EQ(plugin_instance(&no_data), nullptr);

    clap::clap_process process{};
    // The calls go through the genuine plug-in's table and only the argument is bad, since a null
    // pointer has no table of its own.
    for (const clap::clap_plugin* bad : {static_cast<const clap::clap_plugin*>(nullptr),
                                         static_cast<const clap::clap_plugin*>(&no_data)}) {
        EXPECT_FALSE(plugin->init(bad));
        EXPECT_FALSE(plugin->activate(bad, 48000.0, 1, 64));
        EXPECT_FALSE(plugin->start_processing(bad));
        EXPECT_EQ(plugin->process(bad, &process), clap::CLAP_PROCESS_ERROR);
        EXPECT_EQ(plugin->get_extension(bad, "clap.params"), nullptr);
        // These calls return nothing to compare, so the expectation is that they come back without
        // harm. The real instance must survive destroy(bad), as it is used again after the loop.
        plugin->deactivate(bad);
        plugin->stop_processing(bad);
        plugin->reset(bad);
        plugin->on_main_thread(bad);
        plugin->destroy(bad);
    }
    EXPECT_EQ(plugin->get_extension(plugin, nullptr), nullptr);
    plugin->destroy(plugin);
}

TEST_F(PluginObject, ExtensionsAreOfferedByWholeIdAndConfigurablePortsOnlyAfterInit) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    // The draft and the final id are two names for one extension, and both lead to the same table
    // after init.
    const char* draft = "clap.configurable-audio-ports.draft1";
    const char* final_id = "clap.configurable-audio-ports/1";
    EXPECT_EQ(plugin->get_extension(plugin, final_id), nullptr);
    EXPECT_EQ(plugin->get_extension(plugin, draft), nullptr);
    EXPECT_EQ(plugin->get_extension(plugin, "clap.audio-ports"), audio_ports_extension());
    ASSERT_TRUE(plugin->init(plugin));

    // Tables are compared by address. "clap.audio-ports.x" and "clap.audio-ports-config" begin
    // like an offered id, so null for them shows that the whole id has to match.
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
    // Without supported channel counts the configurable-ports extension stays hidden even after a
    // successful init.
    data.plugin.supported_channel_counts.reset();
    const auto* fixed = harness.create(host, std::move(data));
    ASSERT_TRUE(fixed->init(fixed));
    EXPECT_EQ(fixed->get_extension(fixed, final_id), nullptr);
    fixed->destroy(fixed);
}

// The text arrives without any addition; the bracketed prefix in the next test belongs to the
// standard-error route only.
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
    // The two targets are a host that offers no log extension and no host at all. Both have to
    // fall back to standard error.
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
    // Static, so that the captureless log function can reach it. Static storage starts zeroed and
    // strncpy writes at most 1023 bytes, so the last byte stays 0 and the text is always
    // terminated.
    static char kept[1024];
    static const clap::clap_host_log log{
        [](const clap::clap_host*, clap::clap_log_severity, const char* text) {
            std::strncpy(kept, text, sizeof(kept) - 1);
        }};
    clap::clap_host host{};
    host.get_extension = [](const clap::clap_host*, const char* id) -> const void* {
        return std::strcmp(id, clap::CLAP_EXT_LOG) == 0 ? &log : nullptr;
    };
    // Built before the counting scope opens, so that its own heap allocation is not counted.
    const std::string long_text(2000, 'x');
    std::uint64_t allocations = 0;
    {
        test_support::AllocationScope scope;
        report_host_failure(&host, long_text);
        // Read while the scope is still open and checked only after it has closed, as the
        // assertions may allocate themselves.
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    // The 2000 characters arrive as 511. The buffer could hold 1023, so the cut is made by
    // report_host_failure and not by this fake log.
    EXPECT_EQ(std::string(kept), std::string(511, 'x'));
}

} // namespace
