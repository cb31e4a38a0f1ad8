// State save and load over the host's streams with the real device: round trips onto a fresh
// instance, refused documents that change nothing, streams that read and write in chunks or
// fail, a lent device, and the calls marshalled from a host thread.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run_loop/promise.hpp"
#include "run_loop/run_loop.hpp"
#include "support/fake_clap_host.hpp"
#include "support/kept_log.hpp"
#include "support/params_instance.hpp"
#include "support/params_streams.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/params_extension.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/state_extension.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::adapter_log;
using adapter_test::KeptLog;
using params_test::FakeInputStream;
using params_test::FakeOutputStream;
using params_test::Instance;

// Collects what one save writes, with the stream taking at most `chunk` bytes per write; the
// default of 1 << 20 (1048576) leaves small documents whole. A failed save is reported but doesn't
// end the test, and the answer is then whatever bytes had been written, so a comparison made with
// it fails as well.
std::string save(Instance& instance, std::uint64_t chunk = 1 << 20) {
    FakeOutputStream out(chunk);
    auto saved = state_save(instance.main(), out.get());
    EXPECT_TRUE(saved.has_value()) << saved.error();
    return out.bytes;
}

// Unlike save(), this hands the outcome back unchecked, because many callers expect a refusal and
// compare its text. The stream lives on this call's stack, which is enough even from a worker
// thread, since state_load answers only once the load has ended.
std::expected<void, std::string> load(Instance& instance, const std::string& document,
                                      std::uint64_t chunk = 1 << 20) {
    FakeInputStream in(document, chunk);
    return state_load(instance.main(), in.get());
}

// Sets every parameter of the edition and the two editable properties away from their
// defaults, through the device as the host and the editor would.
void make_distinct(Instance& instance, bool pro) {
    auto loop = vartel::run_loop::RunLoop::current();
    auto& device = *instance.raw_device;
    // Nine values cover the larger edition's nine parameters one to one. The standard edition's
    // six take the first six and so never get 0.5, which the refusal test further down relies on.
    // Values such as 1.0 / 3.0 have no short decimal form, so a save that dropped digits would
    // show.
    const double values[] = {0.123456789, 1.0 / 3.0, 0.0,  1.0, 0.987654321,
                             2.0 / 3.0,   0.5,       0.25, 0.75};
    auto infos = loop->block_on(device.list_parameter_info());
    // A fatal assertion in a helper returns from the helper only; the calling test carries on with
    // whatever had been set up to that point.
    ASSERT_TRUE(infos.has_value());
    std::size_t i = 0;
    for (const auto& info : *infos) {
        auto set = loop->block_on(device.set_parameter_base_value(info.id, values[i++ % 9]));
        ASSERT_TRUE(set.has_value());
    }
    // Custom mode and its factor are sent only for the pro edition. The standard device refuses to
    // restore custom oversampling, as a later test shows, so it gets the quality mode instead.
    nlohmann::json oversampling = {{"type", "quorvane.set_oversampling"},
                                   {"mode", pro ? "custom" : "quality"},
                                   {"filter_order", 10},
                                   {"adaa_enabled", false}};
    if (pro) {
        oversampling["custom_factor"] = 32;
    }
    // The command travels in a std::any that holds the JSON object itself, not its text. Blocking
    // on the answer makes the change complete before the next command or a save can look at it.
    auto set_os = loop->block_on(device.execute_command(std::any(oversampling)));
    ASSERT_TRUE(set_os.has_value()) << set_os.error().message;
    nlohmann::json preset = {{"type", "quorvane.set_active_preset"}, {"preset_id", "drums-1"}};
    auto set_preset = loop->block_on(device.execute_command(std::any(preset)));
    ASSERT_TRUE(set_preset.has_value()) << set_preset.error().message;
}

// The test parameter is the device type string given to the registry, so each case of this suite
// runs once per edition.
class StateExtension : public ::testing::TestWithParam<const char*> {};

TEST_P(StateExtension, SaveThenLoadOnAFreshInstanceRestoresEveryValueAndProperty) {
    const bool pro = std::string_view(GetParam()) == "quorvane.pro.v1";
    std::string document;
    // Both results are declared outside the block so that they outlive the first instance. That
    // instance has to be gone before the second is made, because each one starts the run loop in
    // its constructor and shuts it down in its destructor.
    SerializedPluginState saved;
    {
        Instance first(params_test::real(GetParam()));
        make_distinct(first, pro);
        document = save(first, 7); // the host takes 7 bytes per write
        // The same state is also taken as a struct, with no stream or JSON between, so the loaded
        // instance can be compared with what the device held and not just with the text.
        auto direct = save_state_on_main_thread(first.slot());
        ASSERT_TRUE(direct.has_value()) << direct.error();
        saved = *direct;
    }
    ASSERT_EQ(saved.params.size(), pro ? 9u : 6u);
    EXPECT_EQ(saved.custom_properties.size(), 3u);
    for (const char* key :
         {"quorvane.state-meta", "quorvane.oversampling", "quorvane.active-preset"}) {
        EXPECT_EQ(saved.custom_properties.count(key), 1u) << key;
    }

    Instance second(params_test::real(GetParam()));
    // 5 bytes per read against 7 per write means that the pieces of the two passes don't line up,
    // so nothing can depend on a read matching an earlier write.
    auto loaded = load(second, document, 5); // the host hands 5 bytes per read
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    auto again = save_state_on_main_thread(second.slot());
    ASSERT_TRUE(again.has_value()) << again.error();
    ASSERT_EQ(again->params.size(), saved.params.size());
    for (std::size_t i = 0; i < saved.params.size(); ++i) {
        EXPECT_EQ(again->params[i].param_id, saved.params[i].param_id);
        // Comparing the bit patterns demands an exact round trip through the decimal text. A plain
        // == would accept 0.0 for -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(again->params[i].value),
                  std::bit_cast<std::uint64_t>(saved.params[i].value))
            << "parameter " << saved.params[i].param_id;
        // Marked for the editor with the loaded value.
        EXPECT_EQ(second.main().param_sync->current_value(saved.params[i].param_id),
                  saved.params[i].value);
    }
    EXPECT_EQ(again->custom_properties, saved.custom_properties);
    // Saving the loaded instance must give the same bytes again, which also pins the order of
    // parameters and properties in the document.
    EXPECT_EQ(save(second), document);
}

INSTANTIATE_TEST_SUITE_P(Editions, StateExtension,
                         ::testing::Values("quorvane.v1", "quorvane.pro.v1"));

// Each case fails before the device is touched: an unsupported version or text that can't be read.
// Documents may be objects with named fields or arrays in the order version, parameters,
// properties, and both forms are tried here.
TEST(StateLoad, RefusedDocumentsFailWithTheirTextAndChangeNothing) {
    Instance instance;
    // With every value away from its default, a refused load that reset something would change the
    // next save.
    make_distinct(instance, false);
    const std::string before = save(instance);
    // The columns count bytes from 1 and name the byte at which reading stopped. In
    // [1,[[1,"0.5"]],{}] the string opens at byte 8 and its closing quote is byte 12, hence column
    // 12. In the trailing characters case the document ends at byte 16, a space follows, and the
    // second array opens at byte 18. 1e999 is well-formed JSON but beyond the range of a double,
    // so it is an error and not infinity.
    const struct {
        std::string document;
        std::string error;
    } cases[] = {
        {R"({"format_version":2,"params":[],"custom_properties":{}})",
         "unsupported plugin state format_version: 2"},
        {"[0,[],{}]", "unsupported plugin state format_version: 0"},
        {before.substr(0, before.size() - 2),
         "failed to deserialize plugin state: EOF while parsing an object at line 1 column " +
             std::to_string(before.size() - 2)},
        {R"({"format_version":1,"params":[[1,0.5]]})",
         "failed to deserialize plugin state: missing field `custom_properties` at line 1 "
         "column 39"},
        {R"({"format_version":1,"params":[[1,0.5]],"params":[],"custom_properties":{}})",
         "failed to deserialize plugin state: duplicate field `params` at line 1 column 47"},
        {R"([1,[[1,"0.5"]],{}])",
         "failed to deserialize plugin state: invalid type: string \"0.5\", expected f64 at "
         "line 1 column 12"},
        {R"([1,[[1,0.5]],{}] [])",
         "failed to deserialize plugin state: trailing characters at line 1 column 18"},
        {"[1,[[1,0.5]]]", "failed to deserialize plugin state: invalid length 2, expected struct "
                          "SerializedPluginState with 3 elements at line 1 column 13"},
        {"[1,[[1,1e999]],{}]",
         "failed to deserialize plugin state: number out of range at line 1 column 12"},
    };
    for (const auto& c : cases) {
        auto loaded = load(instance, c.document);
        ASSERT_FALSE(loaded.has_value()) << c.document;
        EXPECT_EQ(loaded.error(), c.error) << c.document;
        // The instance is shared by the cases, so this check also guarantees the starting state of
        // the next one.
        EXPECT_EQ(save(instance), before) << c.document;
    }
}

// Documents the adapter reads but the device refuses: the other records and every parameter
// value differ from the instance's, so anything applied before the refusal would show.
TEST(StateLoad, ADocumentTheDeviceRefusesChangesNothing) {
    Instance instance;
    make_distinct(instance, false);
    const std::string before = save(instance);
    // A custom property is stored as a JSON array of its byte values, not as a string: the text {}
    // becomes [123,125].
    const auto bytes = [](std::string_view text) {
        return nlohmann::json(std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    const struct {
        const char* key;
        std::string_view property;
        std::string error_prefix;
    } cases[] = {
        {"quorvane.state-meta", R"({"device_schema_version":2})",
         "Unsupported Quorvane device schema version: 2"},
        {"quorvane.oversampling",
         R"({"mode":1,"custom_factor":8,"filter_order":9,"adaa_enabled":true})",
         "Unknown IIR filter order: 9"},
        {"quorvane.oversampling",
         R"({"mode":3,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
         "CUSTOM oversampling cannot be restored in Quorvane"},
        {"quorvane.active-preset", R"({"preset_id":3})", "Failed to restore active preset state: "},
    };
    for (const auto& c : cases) {
        // Every case starts again from the good document, so the changes made for one never reach
        // the next.
        nlohmann::json document = nlohmann::json::parse(before);
        for (auto& param : document["params"]) {
            // Mirroring changes every value except 0.5, which the standard edition's six values
            // don't include: 0.0 becomes 1.0 and 0.25 would become 0.75.
            param["value"] = 1.0 - param["value"].get<double>();
        }
        auto& properties = document["custom_properties"];
        properties["quorvane.state-meta"] = bytes(R"({"device_schema_version":1})");
        properties["quorvane.oversampling"] =
            bytes(R"({"mode":0,"custom_factor":2,"filter_order":6,"adaa_enabled":true})");
        properties["quorvane.active-preset"] = bytes(R"({"preset_id":"other"})");
        // This has to come after the three acceptable records above, because it overwrites one of
        // them. Just one record is then bad, and the other two are valid and different, ready to
        // show if they were applied too early.
        properties[c.key] = bytes(c.property);
        auto loaded = load(instance, document.dump());
        ASSERT_FALSE(loaded.has_value()) << c.property;
        // Only the start is compared, since the preset message goes on with a detail that this
        // test doesn't pin.
        EXPECT_TRUE(loaded.error().starts_with(c.error_prefix)) << loaded.error();
        EXPECT_EQ(save(instance), before) << c.property;
    }
}

TEST(StateLoad, AnUnknownIdIsLoggedAndTheOthersApplied) {
    // Empties the kept log first, so that the count below covers this test alone.
    adapter_log().take();
    Instance instance;
    // The unknown id 77 stands before id 1, so the load has to go on past the failure for 0.25 to
    // arrive.
    auto loaded = load(instance, R"([1,[[77,0.5],[1,0.25]],{}])");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    const auto lines = adapter_log().take();
    EXPECT_EQ(KeptLog::count(lines, "set_parameter_base_value failed [77]: "), 1u);
    // -1 is not a value the document holds, so a call that answered true without writing the value
    // would be noticed.
    double value = -1;
    ASSERT_TRUE(params_get_value(instance.main(), 1, &value));
    EXPECT_EQ(value, 0.25);
}

TEST(StateLoad, ARefusedPropertySetsNoParameter) {
    params_test::ScriptedDevice* device = nullptr;
    Instance instance(params_test::scripted(&device));
    // The knob can be set only now: the maker fills in `device` while the instance is being built.
    device->fail_restore = true;
    // The bytes 123 and 125 spell {}. What they say doesn't matter, as the scripted device refuses
    // before the real one sees them.
    auto loaded = load(instance, R"([1,[[1,0.5]],{"quorvane.state-meta":[123,125]}])");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "scripted restore failure");
    // No recorded call means that the properties are restored before the first parameter is set.
    // With the order reversed, a refused property would leave parameters already changed.
    EXPECT_TRUE(device->set_calls.empty());
}

// A write may take fewer bytes than it was offered, and the save then has to continue with the
// rest. A negative answer, zero, or more than was offered ends it.
TEST(StateStreams, ShortWritesAreContinuedAndEveryWriteFailureStopsTheSave) {
    Instance instance;
    const std::string whole = save(instance);
    EXPECT_EQ(save(instance, 1), whole); // one byte per write

    // `fail_at_call` counts from 1. In the second case two writes take 4 bytes each and the third
    // answers 0; taking that for progress would repeat the same write forever. 1 << 30 claims more
    // bytes than were offered, and believing it would move the position past the end of the
    // buffer.
    const struct {
        int fail_at_call;
        std::int64_t answer;
        const char* error_start;
    } cases[] = {
        {1, -1, "failed to serialize plugin state: the host's stream failed to write (-1)"},
        {3, 0, "failed to serialize plugin state: failed to write whole buffer"},
        {2, -5, "failed to serialize plugin state: the host's stream failed to write (-5)"},
        {1, 1 << 30, "failed to serialize plugin state: the host's stream reported"},
    };
    for (const auto& c : cases) {
        FakeOutputStream out(4);
        out.fail_at_call = c.fail_at_call;
        out.failure_answer = c.answer;
        auto saved = state_save(instance.main(), out.get());
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().rfind(c.error_start, 0), 0u) << saved.error();
        EXPECT_EQ(out.calls, c.fail_at_call); // no write after the failing one
    }
    EXPECT_FALSE(state_save(instance.main(), nullptr).has_value());
}

TEST(StateStreams, ReadsInChunksUntilTheEndAndStopsAtAReadError) {
    Instance instance;
    const std::string document = save(instance);
    EXPECT_TRUE(load(instance, document, 1).has_value());

    // The first read delivers 16 bytes and the second fails, so the text must blame the stream and
    // not the JSON cut short. 1 << 40 is far more than a read could have been asked for and must
    // not be used as a length.
    for (std::int64_t answer : {std::int64_t{-1}, std::int64_t{1} << 40}) {
        FakeInputStream in(document, 16);
        in.fail_at_call = 2;
        in.failure_answer = answer;
        auto loaded = state_load(instance.main(), in.get());
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().rfind("failed to deserialize plugin state: the host's stream", 0),
                  0u)
            << loaded.error();
    }
    // An empty stream is not a read error. It ends at once, and the parser then reports the
    // missing value at column 0.
    FakeInputStream empty("");
    auto loaded = state_load(instance.main(), empty.get());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(),
              "failed to deserialize plugin state: EOF while parsing a value at line 1 column 0");
}

TEST(StateSave, AValueThatIsNotFiniteFailsTheSaveAndWritesNothing) {
    params_test::ScriptedDevice* device = nullptr;
    Instance instance(params_test::scripted(&device));
    // JSON has no form for NaN, so the value can't be written and the save must fail. Only the
    // reported value is replaced; the real device keeps its own.
    device->reported_values[2] = std::numeric_limits<double>::quiet_NaN();
    FakeOutputStream out;
    auto saved = state_save(instance.main(), out.get());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().rfind("failed to serialize plugin state: parameter 2 has a value that "
                                  "is not finite",
                                  0),
              0u)
        << saved.error();
    EXPECT_TRUE(out.bytes.empty());
    // Zero calls shows that the document is complete before the first write, so the host isn't
    // left with half of one.
    EXPECT_EQ(out.calls, 0);
}

TEST(StateSave, DeviceFailuresAndALentDeviceWriteNothing) {
    params_test::ScriptedDevice* device = nullptr;
    Instance instance(params_test::scripted(&device));

    device->fail_property = "quorvane.oversampling";
    // One stream serves all the failing saves in this test, so a byte written by any of them would
    // show in the checks below.
    FakeOutputStream out;
    auto saved = state_save(instance.main(), out.get());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "scripted property failure");
    // Each knob is cleared before the next is set, so every message can come from one cause only.
    device->fail_property.reset();
    device->fail_list = true;
    EXPECT_EQ(state_save(instance.main(), out.get()).error(), "scripted list failure");
    device->fail_list = false;
    EXPECT_TRUE(out.bytes.empty());

    // Taking the device leaves the slot empty, as it is while an asynchronous command holds the
    // device. Save and load must then fail at once and not wait for its return.
    auto lent = instance.slot().take_device();
    ASSERT_TRUE(lent.has_value());
    saved = state_save(instance.main(), out.get());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "state.save failed: device is busy with an async GUI command");
    auto loaded = load(instance, "[1,[[1,0.5]],{}]");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "state.load failed: device is busy with an async GUI command");
    EXPECT_EQ(instance.main().param_sync->current_value(1), 0.0); // nothing marked
    EXPECT_TRUE(out.bytes.empty());
    // The device goes back into the slot so that it is destroyed with the instance, before the run
    // loop is shut down.
    ASSERT_TRUE(instance.slot().restore_device(std::move(*lent)).has_value());
}

TEST(StateMarshalled, CallsFromAHostThreadRunOnTheLoopAndWarnOnce) {
    adapter_log().take();
    Instance instance;
    make_distinct(instance, false);
    const std::string on_main = save(instance);

    // Two rounds are needed to show that the warning is given once: the second save works the same
    // but adds no line.
    for (int round = 0; round < 2; ++round) {
        std::string from_worker = instance.on_worker([&] {
            FakeOutputStream out(3);
            auto saved = state_save(instance.main(), out.get());
            EXPECT_TRUE(saved.has_value()) << saved.error();
            return out.bytes;
        });
        EXPECT_EQ(from_worker, on_main);
    }
    auto loaded =
        instance.on_worker([&] { return load(instance, R"([1,[[1,0.625],[2,0.375]],{}])"); });
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(instance.main().param_sync->current_value(1), 0.625);
    double value = -1;
    ASSERT_TRUE(params_get_value(instance.main(), 2, &value));
    EXPECT_EQ(value, 0.375);

    const auto lines = adapter_log().take();
    EXPECT_EQ(KeptLog::count(
                  lines, "Host is misbehaving: CLAP main-thread API 'state.save' was called from "
                         "a non-main thread"),
              1u);
    // The load has a line of its own, so the earlier warning about saves didn't silence it.
    EXPECT_EQ(KeptLog::count(lines, "API 'state.load'"), 1u);
}

// A host thread saves while the main thread waits for a device call of its own: the save's
// closure waits for that wait to end instead of starting a second one inside it.
TEST(StateMarshalled, ASaveArrivingDuringAMainThreadWaitRunsAfterIt) {
    Instance instance;
    const std::string on_main = save(instance);
    auto loop = vartel::run_loop::RunLoop::current();
    std::atomic<bool> posted{false};
    std::atomic<bool> done{false};
    std::string from_worker;
    std::thread worker([&] {
        FakeOutputStream out;
        // Set before the call, as the call itself blocks until the main thread has run the
        // closure. The flag therefore says only that the save is about to start, which is why the
        // main thread also sleeps.
        posted.store(true);
        auto saved = state_save(instance.main(), out.get());
        EXPECT_TRUE(saved.has_value()) << saved.error();
        from_worker = out.bytes;
        done.store(true);
    });
    while (!posted.load()) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the closure is queued by now
    // The main thread's own wait is a promise that a timer fulfils after 100 ms. Blocking on it
    // keeps the loop turning, which gives the queued save every chance to run too early.
    auto [promise, waited] = vartel::run_loop::make_promise<int>();
    auto timer = loop->schedule(std::chrono::milliseconds(100),
                                [p = std::move(promise)]() mutable { p.set_value(1); });
    auto answer = loop->block_on(std::move(waited));
    // These checks don't end the test on failure: leaving before the join would destroy a running
    // std::thread, which terminates the process.
    EXPECT_TRUE(answer.has_value());
    EXPECT_FALSE(done.load()); // held back for as long as the wait lasted
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        // With the wait over, pumping the loop runs the held closure, and that releases the
        // worker. The deadline stops the pumping after 20 seconds.
        loop->pump_once();
    }
    worker.join();
    // The string is shared without a lock; reading it is sound because the join comes first.
    EXPECT_EQ(from_worker, on_main);
}

TEST(StateMarshalled, AClosureDroppedUnrunEndsTheWaitWithTheChannelClosedText) {
    Instance instance;
    // A sender whose loop is gone releases every closure unrun.
    instance.main().sender =
        vartel::run_loop::RunLoopSender(vartel::run_loop::RunLoopSender::Kind::direct,
                                        std::weak_ptr<vartel::run_loop::CallbackQueue>());
    // With its closure released unrun, nothing would ever answer the worker. The call has to
    // notice this and return an error instead of blocking for good.
    auto saved = instance.on_worker([&] {
        FakeOutputStream out;
        auto answer = state_save(instance.main(), out.get());
        EXPECT_TRUE(out.bytes.empty());
        return answer;
    });
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "state.save failed: run loop marshal response channel closed");
    auto loaded = instance.on_worker([&] { return load(instance, "[1,[[1,0.5]],{}]"); });
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "state.load failed: run loop marshal response channel closed");
    EXPECT_EQ(instance.main().param_sync->current_value(1), 0.0);
}

TEST(StateTable, TheHostsTableAnswersFalseAndLogsEachFailureToTheHost) {
    adapter_test::FakeClapHost host;
    Instance instance;
    // A plug-in made through the factory function has no main-thread record until init. The test
    // lends it the instance's record instead of running init, which gives it a working device and
    // run loop.
    const clap::clap_plugin* plugin = create_plugin_instance(host.host(), nullptr, PluginShared{});
    PluginInstance* owner = plugin_instance(plugin);
    ASSERT_NE(owner, nullptr);
    const clap::clap_plugin_state* table = state_extension();
    FakeOutputStream out;
    EXPECT_FALSE(table->save(plugin, out.get())); // before init
    // While the record is lent, the instance's own accessors have nothing to refer to, so only the
    // table is used until it is handed back.
    owner->main_thread = std::move(instance.main_thread);

    EXPECT_TRUE(table->save(plugin, out.get()));
    FakeInputStream newer(R"([2,[],{}])");
    EXPECT_FALSE(table->load(plugin, newer.get()));
    FakeOutputStream refusing;
    refusing.fail_at_call = 1;
    EXPECT_FALSE(table->save(plugin, refusing.get()));
    // `out` still holds the bytes of the one successful save, since the refused one went to a
    // stream of its own.
    FakeInputStream saved(out.bytes);
    EXPECT_TRUE(table->load(plugin, saved.get()));
    // The two messages appear in the order of the calls. The save before init also answered false,
    // yet it adds no line here.
    EXPECT_EQ(host.log_messages(clap::CLAP_LOG_ERROR),
              (std::vector<std::string>{
                  "unsupported plugin state format_version: 2",
                  "failed to serialize plugin state: the host's stream failed to write (-1)"}));
    EXPECT_FALSE(table->save(nullptr, out.get()));

    // Handed back before destroy, so that the record isn't released with the plug-in and the
    // instance can release it ahead of its run loop.
    instance.main_thread = std::move(owner->main_thread);
    plugin->destroy(plugin);
}

} // namespace
