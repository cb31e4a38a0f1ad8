// An instance's init and teardown through its CLAP object, against a fake host: the order of
// effects, the failures and their texts, the records built, destroy in every state, and the
// host values deferred while the device is lent.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "clap_abi/params.hpp"
#include "clap_abi/state.hpp"
#include "run_loop/run_loop.hpp"
#include "support/instance_harness.hpp"
#include "support/kept_log.hpp"
#include "support/params_streams.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/plugin/custom_event_forwarder.hpp"
#include "vartel_clavo_device_adapter/plugin/device_busy_texts.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_init.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_clavo_device_adapter/plugin/port_layout_policy.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::FakeClapHost;
using adapter_test::FakeHostOptions;
using adapter_test::kept_log;
using adapter_test::KeptLog;
using vartel::run_loop::RunLoop;

// Valid only between a successful init and destroy. After a failed init main_thread is null and
// this would dereference it, and the returned reference dangles once the plug-in is destroyed.
PluginMainThread& record_of(const clap::clap_plugin* plugin) {
    return *plugin_instance(plugin)->main_thread;
}

// A loop the test holds around each case, so that a leaked hold shows: after the test's own
// shutdown the loop must be torn down.
class PluginInit : public testing::Test {
protected:
    // Taking the kept log first discards lines from earlier tests, as some cases count messages.
    // The test then acquires its own run-loop hold, so instances created here join an existing
    // loop.
    void SetUp() override {
        kept_log().take();
        ASSERT_TRUE(RunLoop::init().has_value());
        loop = RunLoop::current();
    }
    // Pumping comes first so that work still queued can run while the loop is alive. Shutdown then
    // gives back the test's own hold, and the loop goes down only if every instance has released
    // its hold too, so a test that forgets destroy fails here.
    void TearDown() override {
        adapter_test::pump_a_little();
        RunLoop::shutdown();
        EXPECT_TRUE(loop->is_shut_down()) << "an instance kept its run-loop hold";
    }

    // Kept beyond shutdown() so that TearDown can still ask the loop about its state.
    std::shared_ptr<RunLoop> loop;
    // As a member it is destroyed after TearDown, so its registry and hooks still exist while the
    // last queued work runs.
    adapter_test::InstanceHarness harness;
};

TEST_F(PluginInit, InitAsksTheHostInOrderAndBuildsTheRecord) {
    FakeClapHost host;
    // Peeking does not take the number. The device created during init must be recorded with this
    // same value.
    const std::uint64_t number = peek_next_instance_number();
    const auto* plugin = harness.create(host);
    ASSERT_TRUE(plugin->init(plugin));

    // The thread check is asked for first because its answer can end init before anything has been
    // taken.
    const std::vector<std::string> expected_queries{"clap.thread-check", "clap.params", "clap.gui",
                                                    "clap.state"};
    EXPECT_EQ(host.extension_queries(), expected_queries);
    EXPECT_EQ(harness.registry->created(),
              (std::vector<std::pair<std::string, std::uint64_t>>{{"scripted", number}}));
    EXPECT_EQ(harness.hooks->instances, 1);

    const PluginMainThread& record = record_of(plugin);
    // The fixture started the loop on this thread and init is called on it as well, so both ids
    // are the same here.
    EXPECT_EQ(record.main_thread_id, std::this_thread::get_id());
    EXPECT_EQ(record.run_loop_thread_id, std::this_thread::get_id());
    EXPECT_EQ(record.main_thread_system_id, current_system_thread_id());
    EXPECT_EQ(record.sender.kind(), vartel::run_loop::RunLoopSender::Kind::direct);
    EXPECT_EQ(record.audio_ports.load()->inputs.size(), 1u);
    EXPECT_EQ(record.audio_ports.load()->outputs.size(), 1u);
    ASSERT_NE(record.param_sync, nullptr);
    // The ids are copied into a vector so that they can be compared with a plain list.
    EXPECT_EQ(std::vector<std::uint32_t>(record.param_sync->param_ids().begin(),
                                         record.param_sync->param_ids().end()),
              (std::vector<std::uint32_t>{1, 2}));
    EXPECT_NE(record.host_params, nullptr);
    EXPECT_NE(record.host_gui, nullptr);
    EXPECT_NE(record.device_slot, nullptr);
    EXPECT_TRUE(record.device_slot->holds_device());
    EXPECT_NE(record.command_queue, nullptr);
    EXPECT_NE(record.command_registry, nullptr);
    EXPECT_FALSE(record.editor_visible->load());
    EXPECT_FALSE(record.refresh_dispatch_in_flight->load());
    EXPECT_EQ(record.scale_factor, 1.0);
    EXPECT_FALSE(record.scale_set_by_host);
    // lock() returns a result that has to be unwrapped before the guard gives access to the value.
    // The guard is a temporary, so the lock is released at the end of the statement.
    EXPECT_EQ(**record.shared_scale_factor->lock(), 1.0);
    // The harness's default start data leads to 520 by 680; the next test supplies a size of its
    // own.
    EXPECT_EQ((*record.shared_gui_size->lock())->width, 520.0);
    EXPECT_EQ((*record.shared_gui_size->lock())->height, 680.0);
    EXPECT_EQ(record.editor_logical_size.width, 520.0);
    EXPECT_EQ(record.custom_event_subscription.kind(), ListenerKind::CustomEvents);
    EXPECT_EQ(record.custom_property_subscription.kind(), ListenerKind::CustomProperties);
    EXPECT_EQ(plugin_instance(plugin)->shared, record.shared);
    // Init takes the start data out of the instance, so it is no longer there once init has
    // succeeded.
    EXPECT_FALSE(plugin_instance(plugin)->start_data.has_value());

    // From here on `record` dangles, so only the harness's own counters are read.
    plugin->destroy(plugin);
    EXPECT_EQ(harness.hooks->instances, 0);
    EXPECT_EQ(harness.registry->device->alive, 0);
}

TEST_F(PluginInit, APublishedEditorSizeIsTheStartSize) {
    FakeClapHost host;
    auto data = harness.start_data();
    vartel::clavo_device_adapter::GuiConfig gui{};
    // The initial size lies between the minimum and the maximum, so 800 by 600 is expected whether
    // or not the limits are applied.
    gui.initial_size = {800.0, 600.0};
    gui.min_size = {100.0, 100.0};
    gui.max_size = {1000.0, 1000.0};
    data.plugin.gui = gui;
    const auto* plugin = harness.create(host, std::move(data));
    ASSERT_TRUE(plugin->init(plugin));
    // The size is stored in two places, and one dimension is read from each: the width from the
    // shared size, the height from the editor's logical size.
    EXPECT_EQ((*record_of(plugin).shared_gui_size->lock())->width, 800.0);
    EXPECT_EQ(record_of(plugin).editor_logical_size.height, 600.0);
    plugin->destroy(plugin);
}

TEST_F(PluginInit, FailuresAnswerFalseWithTheirTextAndReleaseEverything) {
    // `prepare` scripts one failing step, and `text` is the whole message the host log must
    // receive. The first row needs no script, because its device type "nothing" is the failure.
    struct Case {
        const char* label;
        void (*prepare)(adapter_test::ScriptedDeviceSetup&);
        std::string device_type_id;
        std::string text;
    };
    const std::vector<Case> cases{
        {"unknown device type", [](auto&) {}, "nothing", "unknown device type"},
        {"note ports", [](auto& s) { s.fail_note_ports = "no note ports"; }, "scripted",
         "no note ports"},
        {"audio ports", [](auto& s) { s.fail_audio_ports = "no audio ports"; }, "scripted",
         "no audio ports"},
        {"parameter list", [](auto& s) { s.fail_parameter_list = "no parameters"; }, "scripted",
         "no parameters"},
    };
    for (const auto& c : cases) {
        // A harness of its own for each row keeps a scripted failure and the counters from
        // carrying over into the next one.
        adapter_test::InstanceHarness local;
        // The failure is scripted before init, which is where it has to occur.
        c.prepare(local.registry->setup);
        FakeClapHost host;
        const std::uint64_t number = peek_next_instance_number();
        const auto* plugin = local.create(host, local.start_data(nullptr, c.device_type_id));
        EXPECT_FALSE(plugin->init(plugin)) << c.label;
        // Comparing with a one-element list also rules out a second error line for the same
        // failure.
        EXPECT_EQ(host.log_messages(clap::CLAP_LOG_ERROR), std::vector<std::string>{c.text})
            << c.label;
        EXPECT_EQ(local.hooks->instances, 0) << c.label;
        EXPECT_EQ(local.registry->device->alive, 0) << c.label;
        EXPECT_EQ(plugin_instance(plugin)->main_thread, nullptr) << c.label;
        // A failed init uses up its number: if the peek gave 7 before, it gives 8 now. Refusals
        // that come before the run-loop step, as in the next test, leave the number untouched.
        EXPECT_EQ(peek_next_instance_number(), number + 1) << c.label << ": number not given back";
        // The device's sink was the hub; nothing holds the forwarder's subscription now.
        EXPECT_FALSE(plugin->init(plugin)) << c.label << ": init runs once";
        // The object outlives its failed init, so the host still has to destroy it.
        plugin->destroy(plugin);
    }
}

TEST_F(PluginInit, AHostSayingThisIsNotItsMainThreadIsRefusedBeforeTheRunLoop) {
    FakeClapHost host;
    // The call does come from the loop's thread, so the host's answer is the only possible cause
    // of the refusal.
    host.answer_is_main_thread([] { return false; });
    const std::uint64_t number = peek_next_instance_number();
    const auto* plugin = harness.create(host);
    EXPECT_FALSE(plugin->init(plugin));
    const std::string text = main_thread_violation_message("plugin.init");
    EXPECT_EQ(host.log_messages(clap::CLAP_LOG_ERROR), std::vector<std::string>{text});
    // Besides the host log, the process's own log gets the same text exactly once.
    EXPECT_EQ(KeptLog::count(kept_log().take(), "ERROR", text), 1u);
    EXPECT_EQ(peek_next_instance_number(), number); // it never reached the run-loop step
    EXPECT_TRUE(harness.hooks->reports().empty());  // no diagnostics report for init
    EXPECT_TRUE(harness.registry->created().empty());
    plugin->destroy(plugin);
}

// A host without a thread check that calls init on another thread while the loop lives on
// the main thread: the run loop refuses, and nothing was taken.
TEST_F(PluginInit, InitOffTheRunLoopThreadFailsWithTheRunLoopText) {
    // Without the thread-check extension the host cannot object, so init gets as far as the run
    // loop.
    FakeClapHost host(FakeHostOptions{.thread_check = false});
    const std::uint64_t number = peek_next_instance_number();
    const auto* plugin = harness.create(host);
    // Starts as true, so a false afterwards can only be init's answer.
    bool initialised = true;
    // Joining at once means that the captured flag and the host's log are read without a race.
    std::thread([&] { initialised = plugin->init(plugin); }).join();
    EXPECT_FALSE(initialised);
    const auto errors = host.log_messages(clap::CLAP_LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 is a starts-with test. The size check after it requires some detail to
    // follow the fixed text.
    EXPECT_EQ(errors[0].rfind(k_run_loop_init_failed, 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), std::string(k_run_loop_init_failed).size());
    EXPECT_EQ(peek_next_instance_number(), number);
    EXPECT_TRUE(harness.registry->created().empty());
    plugin->destroy(plugin);
}

// The fake's answer is set to false in both rounds, yet init succeeds: with a null is_main_thread
// entry or no extension, that answer can never reach it.
TEST_F(PluginInit, ThreadCheckWithoutItsEntryOrWithoutTheExtensionIsTrusted) {
    for (const FakeHostOptions options : {FakeHostOptions{.thread_check_has_is_main_thread = false},
                                          FakeHostOptions{.thread_check = false}}) {
        FakeClapHost host(options);
        host.answer_is_main_thread([] { return false; });
        const auto* plugin = harness.create(host);
        EXPECT_TRUE(plugin->init(plugin));
        plugin->destroy(plugin);
    }
}

TEST_F(PluginInit, AHostWithoutExtensionsStillInitialises) {
    // Even the log is switched off, so init must cope without any of these five extensions. The
    // stored host_params and host_gui pointers are then null.
    FakeClapHost host(FakeHostOptions{
        .log = false, .thread_check = false, .params = false, .gui = false, .state = false});
    const auto* plugin = harness.create(host);
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_EQ(record_of(plugin).host_params, nullptr);
    EXPECT_EQ(record_of(plugin).host_gui, nullptr);
    // The host-state listener does nothing without "clap.state".
    record_of(plugin).event_hub->notify(
        core_device_interface::CustomPropertyChanged{"quorvane.oversampling"});
    EXPECT_EQ(host.mark_dirty_calls(), 0);
    plugin->destroy(plugin);
}

TEST_F(PluginInit, ChangedStatePropertiesMarkTheHostStateDirty) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    ASSERT_TRUE(plugin->init(plugin));
    // Notifying through the device's own sink covers the whole path: from the sink to the hub, on
    // to the host-state listener and from there to the host's mark_dirty.
    auto sink = harness.registry->device->sink; // what the device reports to
    ASSERT_NE(sink, nullptr);
    sink->notify(core_device_interface::CustomPropertyChanged{"quorvane.oversampling"});
    sink->notify(core_device_interface::CustomPropertyChanged{"anything"});
    // Keys are not filtered, so two different properties give two calls.
    EXPECT_EQ(host.mark_dirty_calls(), 2);
    plugin->destroy(plugin);
    // This pointer lives in the harness and survives destroy, so the test releases it by hand.
    harness.registry->device->sink.reset();
}

TEST_F(PluginInit, TwoInstancesShareTheMainThreadAndTakeConsecutiveNumbers) {
    FakeClapHost host;
    const auto* first = harness.create(host);
    const auto* second = harness.create(host);
    ASSERT_TRUE(first->init(first));
    ASSERT_TRUE(second->init(second));
    const auto created = harness.registry->created();
    ASSERT_EQ(created.size(), 2u);
    // Only the difference is compared, since earlier tests in the same process may have moved the
    // counter on. The second element of each pair is the instance number.
    EXPECT_EQ(created[1].second, created[0].second + 1);
    EXPECT_EQ(record_of(first).main_thread_id, record_of(second).main_thread_id);
    EXPECT_EQ(harness.hooks->instances, 2);
    // The instance count follows the objects one at a time: 2, then 1, then 0. Destroying the
    // first must leave the second usable.
    first->destroy(first);
    EXPECT_EQ(harness.hooks->instances, 1);
    second->destroy(second);
    EXPECT_EQ(harness.hooks->instances, 0);
}

TEST(PortLayoutPolicy, AddsTheDummyInputOnlyForAnOutputOnlyLayoutWithoutNoteInputs) {
    using quorvane::PortInfo;
    const PortInfo stereo_out{"Output", "Out", 2};
    const PortInfo mono_in{"Input", "In", 1};
    const PortInfo note_in{"Notes", "Notes", 0};
    struct Case {
        const char* label;
        AudioPortLayout audio;
        std::vector<PortInfo> note_inputs;
        std::vector<PortInfo> expected_inputs;
    };
    // The added bus has 2 channels, the same as the stereo output. An existing audio input, a note
    // input or the lack of an output each leaves the inputs as they were.
    const std::vector<Case> cases{
        {"output only", {{}, {stereo_out}}, {}, {PortInfo{"In", "Input", 2}}},
        {"input and output", {{mono_in}, {stereo_out}}, {}, {mono_in}},
        {"note input", {{}, {stereo_out}}, {note_in}, {}},
        {"nothing", {{}, {}}, {}, {}},
    };
    for (const auto& c : cases) {
        // Discards lines kept so far, so that the count further down belongs to this row alone.
        kept_log().take();
        const auto result = normalize_port_layout_for_host("prefix:x", c.audio, c.note_inputs, {});
        EXPECT_EQ(result.inputs, c.expected_inputs) << c.label;
        EXPECT_EQ(result.outputs, c.audio.outputs) << c.label;
        const std::size_t logged =
            KeptLog::count(kept_log().take(), "INFO",
                           "normalize_port_layout_for_host [prefix:x]: added dummy input bus "
                           "(channels=2)");
        // The table itself says when a line is due: expected inputs that differ from the given
        // ones mean that a bus was added. That holds for the first row only.
        EXPECT_EQ(logged, c.expected_inputs != c.audio.inputs ? 1u : 0u) << c.label;
    }
}

TEST_F(PluginInit, TheInstanceKeepsThePolicysPorts) {
    // An output-only layout calls for the dummy input. The record must then hold the adjusted
    // layout and not the one the device reported.
    harness.registry->setup.audio = {{}, {{"Output", "Out", 2}}};
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    ASSERT_TRUE(plugin->init(plugin));
    const auto layout = record_of(plugin).audio_ports.load();
    ASSERT_EQ(layout->inputs.size(), 1u);
    EXPECT_EQ(layout->inputs[0], (quorvane::PortInfo{"In", "Input", 2}));
    plugin->destroy(plugin);
}

// Host values that could not reach the device while editor work had it are applied when it
// comes back, the last value per parameter.
TEST_F(PluginInit, HostValuesDeferredWhileTheDeviceIsLentReachItWhenItIsBack) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    ASSERT_TRUE(plugin->init(plugin));
    DeviceSlot& slot = *record_of(plugin).device_slot;
    // Stands in for editor work: the slot has no device from here until restore_device.
    auto lent = slot.take_device();
    ASSERT_TRUE(lent.has_value());
    // Parameter 1 is deferred twice, first 0.25 and later 0.75. The later value replaces the
    // earlier one, so two values reach the device and not three.
    slot.defer_parameter_value(1, 0.25);
    slot.defer_parameter_value(2, 0.5);
    slot.defer_parameter_value(1, 0.75);
    // Pumping gives a premature delivery the chance to happen; without it the empty list would
    // prove little.
    adapter_test::pump_a_little();
    EXPECT_TRUE(harness.registry->device->base_values_set.empty());

    // Restoring hands ownership back to the slot. The test then pumps the loop until both values
    // have arrived, instead of expecting them right away.
    ASSERT_TRUE(slot.restore_device(std::move(*lent)).has_value());
    ASSERT_TRUE(adapter_test::pump_until(
        [&] { return harness.registry->device->base_values_set.size() == 2; }));
    EXPECT_EQ(harness.registry->device->base_values_set,
              (std::vector<std::pair<std::uint32_t, double>>{{1, 0.75}, {2, 0.5}}));
    plugin->destroy(plugin);
}

TEST_F(PluginInit, ActivateWhileTheDeviceIsLentAnswersBusy) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    ASSERT_TRUE(plugin->init(plugin));
    auto lent = record_of(plugin).device_slot->take_device();
    ASSERT_TRUE(lent.has_value());
    // The sample rate and the frame range of 1 to 512 are ordinary values, which leaves the
    // missing device as the reason for the refusal.
    EXPECT_FALSE(plugin->activate(plugin, 48000.0, 1, 512));
    EXPECT_EQ(host.log_messages(clap::CLAP_LOG_ERROR),
              std::vector<std::string>{busy_text::activate});
    // Returned before destroy, so that teardown finds the device in place; the next test covers
    // destroy without it.
    ASSERT_TRUE(record_of(plugin).device_slot->restore_device(std::move(*lent)).has_value());
    plugin->destroy(plugin);
}

TEST_F(PluginInit, DestroyWhileTheDeviceIsLentReleasesTheRest) {
    FakeClapHost host;
    const auto* plugin = harness.create(host);
    ASSERT_TRUE(plugin->init(plugin));
    // `lent` owns the device now, so destroy can release only what the instance still holds.
    auto lent = record_of(plugin).device_slot->take_device();
    ASSERT_TRUE(lent.has_value());
    plugin->destroy(plugin);
    EXPECT_EQ(harness.hooks->instances, 0);
    EXPECT_EQ(harness.registry->device->alive, 1); // the borrower's until it lets go
    // The arrow reaches through the result to the owning pointer inside, so this ends the device
    // itself and not just the wrapper.
    lent->reset();
    EXPECT_EQ(harness.registry->device->alive, 0);
}

// Destroy is the counterpart of create and not of init, so both objects need it although neither
// was ever initialised successfully. The count must end at exactly 0 and not drop below it.
TEST_F(PluginInit, DestroyBeforeInitAndAfterAFailedInitReleasesTheObject) {
    FakeClapHost host;
    const auto* never = harness.create(host);
    never->destroy(never);
    const auto* failed = harness.create(host, harness.start_data(nullptr, "nothing"));
    EXPECT_FALSE(failed->init(failed));
    failed->destroy(failed);
    EXPECT_EQ(harness.hooks->instances, 0);
}

// Without any other hold on the run loop: the first instance's init creates it and the last
// instance's destroy tears it down, after which the diagnostics count is back at 0.
TEST(PluginTeardown, DestroyingTheLastInstanceTearsTheRunLoopDown) {
    // A local harness replaces the PluginInit fixture here, because the fixture's own run-loop
    // hold would keep the loop alive after the last destroy.
    adapter_test::InstanceHarness harness;
    FakeClapHost host;
    const auto* first = harness.create(host);
    const auto* second = harness.create(host);
    ASSERT_TRUE(first->init(first));
    ASSERT_TRUE(second->init(second));
    // Taken while the loop is current, and still readable after the loop has been torn down.
    auto loop = RunLoop::current();
    // Teardown order: the run-loop hold goes first, then the diagnostics count, then the
    // device (so the last instance's device goes after the loop).
    std::vector<std::pair<bool, int>> at_destroyed; // (loop shut down, devices alive)
    // The hook runs in the middle of destroy, so it captures a state that can no longer be seen
    // once destroy has returned.
    harness.hooks->on_destroyed = [&] {
        at_destroyed.emplace_back(loop->is_shut_down(), harness.registry->device->alive);
    };
    first->destroy(first);
    EXPECT_FALSE(loop->is_shut_down());
    second->destroy(second);
    EXPECT_TRUE(loop->is_shut_down());
    // At the first destroy the second instance still holds the loop and both devices exist, hence
    // {false, 2}. At the second the loop is already down while the last device still exists, hence
    // {true, 1}. Releasing the device before the hook would give 1 and 0 instead.
    EXPECT_EQ(at_destroyed, (std::vector<std::pair<bool, int>>{{false, 2}, {true, 1}}));
    EXPECT_EQ(harness.hooks->instances, 0);
    EXPECT_EQ(harness.registry->device->alive, 0);
}

} // namespace
