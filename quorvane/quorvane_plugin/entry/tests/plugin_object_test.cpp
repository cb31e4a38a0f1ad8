// The CLAP plug-in object over the product's own device: the wiring of activate, process and
// deactivate with their failure texts, and process through the table without allocation or
// lock.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "clap_abi/process.hpp"
#include "quorvane_core_device/device.hpp"
#include "run_loop/run_loop.hpp"
#include "support/fake_clap_events.hpp"
#include "support/instance_harness.hpp"
#include "support/run_loop_pump.hpp"
#include "test_support/allocation_counter.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_utils/mutex.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::FakeClapHost;
using vartel::run_loop::RunLoop;

// Drives a plug-in instance through its C function table as a host would, with the product's real
// registry and device behind it. Each test creates the plug-in with create_real, walks it through
// init, activate, process and deactivate in a chosen order, and reads the outcome from return
// values, the presence of the audio processor and the error lines kept by the fake host. The
// fixture brings the run loop up before a test and takes it down after, so each test destroys its
// plug-in at its end, while the loop still exists.
class PluginObject : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RunLoop::init().has_value()); }
    void TearDown() override {
        // Gives work still queued on the loop a turn before the shutdown takes the loop away.
        adapter_test::pump_a_little();
        RunLoop::shutdown();
    }
    // An instance of the product's own device, so that activation builds a real processor.
    const clap::clap_plugin* create_real(const FakeClapHost& host) {
        // The host comes in by reference and the tests keep it on their stack until after destroy,
        // so it outlives the plug-in created here.
        return harness.create(
            host, harness.start_data(quorvane::make_quorvane_device_registry(std::nullopt),
                                     std::string(quorvane::standard_device_type)));
    }
    adapter_test::InstanceHarness harness;
};

// Every refused call must leave exactly one error text with the host and must not disturb the
// state: the activate in the middle still succeeds after five refusals.
TEST_F(PluginObject, CallsOutOfOrderAnswerFailureWithTheirTexts) {
    FakeClapHost host;
    const auto* plugin = create_real(host);
    // Null pointers and zero frames are enough here, because both process calls that get it are
    // refused for want of an activation.
    clap::clap_process process{};
    EXPECT_FALSE(plugin->activate(plugin, 48000.0, 1, 64)); // before init
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_FALSE(plugin->init(plugin));
    EXPECT_EQ(plugin->process(plugin, &process), clap::CLAP_PROCESS_ERROR);
    EXPECT_FALSE(plugin->start_processing(plugin));
    // deactivate returns nothing, so its refusal shows only as a text in the host's log.
    plugin->deactivate(plugin);
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    // The same call failed three lines up; the activation in between is what makes it succeed.
    EXPECT_TRUE(plugin->start_processing(plugin));
    EXPECT_FALSE(plugin->activate(plugin, 48000.0, 1, 64));
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    EXPECT_EQ(plugin_instance(plugin)->audio_processor, nullptr);
    EXPECT_EQ(plugin->process(plugin, &process), clap::CLAP_PROCESS_ERROR);

    // One entry per refused call, in call order: activate before init, the second init, then
    // process, start_processing and deactivate without an activation, the second activate, and
    // process after the deactivate.
    const std::vector<std::string> expected{
        k_plugin_not_initialized, k_plugin_already_initialized, k_plugin_not_activated,
        k_plugin_not_activated,   k_plugin_not_activated,       k_plugin_already_activated,
        k_plugin_not_activated,
    };
    EXPECT_EQ(host.log_messages(clap::CLAP_LOG_ERROR), expected);
    // Compares with the count of all host lines, so that an additional line at another level fails
    // the test too.
    EXPECT_EQ(host.log_lines().size(), expected.size());
    plugin->destroy(plugin);
}

// The host's audio thread calls process through the table: on its normal path the callback
// layer adds no allocation and no lock to the audio side's own.
// Arguments the processor cannot work with are refused before anything is built; every rate
// and block size a host runs at builds the real processor.
TEST_F(PluginObject, ActivationRefusesArgumentsItCannotWorkWith) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Each row is one activate call. Refused rows carry the full text the host must receive, so a
    // change to the wording or the number format has to be made here as well.
    const struct {
        // The accepted range is part of the error text. NaN needs a row of its own because it
        // compares false with both limits, and 999.5 lies just under the lower one.
        double sample_rate;
        // Zero is fine as a minimum (0..1 is accepted) while a maximum of zero is not. Equal
        // values such as 64..64 pass, and 65..64 is refused.
        std::uint32_t min_frames;
        std::uint32_t max_frames;
        const char* error; // nullptr: accepted
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 1, 64,
         "activate failed: unsupported sample rate nan (accepted: 1000 to 10000000 Hz)"},
        {inf, 1, 64,
         "activate failed: unsupported sample rate inf (accepted: 1000 to 10000000 Hz)"},
        {-inf, 1, 64,
         "activate failed: unsupported sample rate -inf (accepted: 1000 to 10000000 Hz)"},
        {0.0, 1, 64, "activate failed: unsupported sample rate 0 (accepted: 1000 to 10000000 Hz)"},
        {-48000.0, 1, 64,
         "activate failed: unsupported sample rate -48000 (accepted: 1000 to 10000000 Hz)"},
        {1e300, 1, 64,
         "activate failed: unsupported sample rate 1e+300 (accepted: 1000 to 10000000 Hz)"},
        {999.5, 1, 64,
         "activate failed: unsupported sample rate 999.5 (accepted: 1000 to 10000000 Hz)"},
        {48000.0, 0, 0, "activate failed: max_frames is 0 (at least 1 is needed)"},
        {48000.0, 65, 64, "activate failed: min_frames 65 is above max_frames 64"},
        {8000.0, 1, 64, nullptr},
        {11025.0, 64, 64, nullptr},
        {44100.0, 0, 1, nullptr},
        {47952.047952, 32, 4096, nullptr}, // 48 kHz pulled down by 1000/1001
        {88200.0, 1, 64, nullptr},
        {192000.0, 1, 64, nullptr},
        {705600.0, 1, 64, nullptr},
        {768000.0, 1, 64, nullptr},
    };
    FakeClapHost host;
    // One instance serves all the rows, so a refused activate must leave it inactive and ready for
    // the next row.
    const auto* plugin = create_real(host);
    ASSERT_TRUE(plugin->init(plugin));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.sample_rate << " " << c.min_frames << ".." << c.max_frames);
        // The host's log grows over the rows, so each row is judged by what it adds to this count.
        const std::size_t errors_before = host.log_messages(clap::CLAP_LOG_ERROR).size();
        const bool activated = plugin->activate(plugin, c.sample_rate, c.min_frames, c.max_frames);
        const auto errors = host.log_messages(clap::CLAP_LOG_ERROR);
        if (c.error == nullptr) {
            EXPECT_TRUE(activated);
            EXPECT_EQ(errors.size(), errors_before);
            EXPECT_NE(plugin_instance(plugin)->audio_processor, nullptr);
            // Without this the next row would be refused as already activated, whatever its
            // arguments.
            plugin->deactivate(plugin);
        } else {
            EXPECT_FALSE(activated);
            // Stops the test here on a mismatch, since back() on an empty list is undefined.
            ASSERT_EQ(errors.size(), errors_before + 1);
            EXPECT_EQ(errors.back(), c.error);
            EXPECT_EQ(plugin_instance(plugin)->audio_processor, nullptr);
        }
    }
    plugin->destroy(plugin);
}

TEST_F(PluginObject, ProcessThroughTheTableAllocatesAndLocksNothing) {
    FakeClapHost host;
    const auto* plugin = create_real(host);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    ASSERT_TRUE(plugin->start_processing(plugin));

    // The buffers hold 64 frames, the maximum given to activate, so each block is as long as the
    // activation allows.
    std::vector<float> in_l(64, 0.25f), in_r(64, -0.25f), out_l(64), out_r(64);
    float* in_channels[] = {in_l.data(), in_r.data()};
    float* out_channels[] = {out_l.data(), out_r.data()};
    clap::clap_audio_buffer input{in_channels, nullptr, 2, 0, 0};
    clap::clap_audio_buffer output{out_channels, nullptr, 2, 0, 0};
    adapter_test::FakeInputEvents events;
    // Puts a parameter change into each block, so the counted path includes event handling as well
    // as audio.
    events.add(adapter_test::param_value(1, 0.5, 3));
    adapter_test::FakeOutputEvents out_events;
    clap::clap_process process{-1, 64, nullptr,      &input,          &output,
                               1,  1,  events.get(), out_events.get()};

    std::vector<clap::clap_process_status> statuses;
    // Room for the eight statuses is taken now, because a growing vector inside the counted scope
    // would show up as an allocation.
    statuses.reserve(8);
    std::uint64_t allocations = 0;
    std::uint64_t locks = 0;
    // The lock counter belongs to the calling thread, so both readings are taken inside the thread
    // that calls process. The scope opens there as well, after the thread's own start-up.
    std::thread audio([&] {
        const auto locks_before = vartel::lock_acquisitions_on_this_thread();
        test_support::AllocationScope scope;
        for (int block = 0; block < 8; ++block) {
            statuses.push_back(plugin->process(plugin, &process));
        }
        allocations = scope.allocations();
        locks = vartel::lock_acquisitions_on_this_thread() - locks_before;
    });
    // The counts and statuses are plain variables; the join makes them safe to read here.
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    // A process call that failed early could also show zero allocations and locks, so the zeros
    // count only together with these statuses.
    for (auto status : statuses) {
        EXPECT_NE(status, clap::CLAP_PROCESS_ERROR);
    }
    EXPECT_TRUE(host.log_messages(clap::CLAP_LOG_ERROR).empty());
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

} // namespace
