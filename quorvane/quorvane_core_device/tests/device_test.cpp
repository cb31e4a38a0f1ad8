/*
 * Exercises devices made by the registry through their public interface: ports, activation and
 * audio processing, telemetry, commands, saved state and the differences between the two editions.
 * Asynchronous calls return futures that the fixture resolves by running the loop on the test's
 * own thread, and notifications end up in a shared recording sink. Where the interface does not
 * show enough, tests cast to the concrete device and look at its telemetry state or parameter
 * block. The loop has to exist before a device is made and has to outlive it.
 */
#include "quorvane_core_device/device.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "device/clipper_device.hpp"
#include "quorvane_core_device/device_custom_events.hpp"
#include "quorvane_core_device/telemetry_state.hpp"
#include "run_loop/promise.hpp"
#include "run_loop/run_loop.hpp"

namespace q = quorvane;
namespace cdi = core_device_interface;
using vartel::run_loop::RunLoop;

namespace {

// Stores whole notifications and filters them on request, so one recording can answer questions
// about both property changes and telemetry.
class RecordingSink final : public cdi::DeviceEventSink {
public:
    void notify(cdi::DeviceNotification n) override { notifications.push_back(std::move(n)); }

    // Repeated keys are kept and the order is that of arrival, so a duplicate notification shows
    // up in a comparison.
    std::vector<std::string> property_keys() const {
        std::vector<std::string> keys;
        for (const auto& n : notifications) {
            if (const auto* p = std::get_if<cdi::CustomPropertyChanged>(&n)) {
                keys.push_back(p->key);
            }
        }
        return keys;
    }
    // Adds the result of the comparison as 0 or 1; custom events of another type give a null cast
    // and add nothing.
    int telemetry_events() const {
        int count = 0;
        for (const auto& n : notifications) {
            if (const auto* e = std::get_if<cdi::CustomEventNotification>(&n)) {
                count += dynamic_cast<const q::TelemetryEvent*>(e->event.get()) != nullptr;
            }
        }
        return count;
    }

    std::vector<cdi::DeviceNotification> notifications;
};

// Devices are locals of the test bodies, so they are destroyed before `TearDown` shuts the loop
// down. The registry and the sink are members, built before the loop starts and released after it
// ends.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RunLoop::init().has_value()); }
    void TearDown() override { RunLoop::shutdown(); }

    // Uses a non-fatal check because a fatal assertion cannot be used in a function that returns a
    // value. A failed creation is recorded and gives null.
    std::unique_ptr<q::Device> make(std::string_view type) {
        auto device = registry->create_device(type, 1, sink);
        EXPECT_TRUE(device.has_value());
        return device ? std::move(*device) : nullptr;
    }

    template <class T>
    T wait(vartel::run_loop::Future<T> future) {
        return RunLoop::current()->block_on(std::move(future));
    }

    // Pumps the loop for a while so that timers fire.
    void pump_for(std::chrono::milliseconds time) {
        // The number only completes the future. Blocking on it keeps the loop running until this
        // timer fires, and other timers that come due in the meantime get their turn.
        auto [promise, future] = vartel::run_loop::make_promise<int>();
        auto timer = RunLoop::current()->schedule(
            time, [p = std::move(promise)]() mutable { p.set_value(1); });
        (void)wait(std::move(future));
    }

    std::shared_ptr<q::DeviceRegistry> registry = q::make_quorvane_device_registry(std::nullopt);
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(DeviceTest, RegistryKnowsExactlyTheTwoEditions) {
    EXPECT_EQ(registry->device_types(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"quorvane.v1", "Quorvane"}, {"quorvane.pro.v1", "Quorvane Pro"}}));
    // Near misses: a trailing space, a capital letter, an empty name and a missing version suffix.
    // Names are matched exactly, without trimming or case folding, and the message repeats the
    // name as it was given.
    for (const char* type : {"quorvane.v1 ", "Quorvane.v1", "", "quorvane.pro"}) {
        auto r = registry->create_device(type, 0, sink);
        ASSERT_FALSE(r.has_value()) << type;
        EXPECT_EQ(r.error().code, cdi::DeviceErrorCode::NOT_FOUND);
        EXPECT_EQ(r.error().message, std::string("不明なデバイスタイプ: ") + type);
    }
    auto standard = make("quorvane.v1");
    auto pro = make("quorvane.pro.v1");
    // The editions differ in the number of published parameters, which shows that the type name
    // selects the edition and not just a label.
    EXPECT_EQ(wait(standard->list_parameter_info())->size(), 6u);
    EXPECT_EQ(wait(pro->list_parameter_info())->size(), 9u);
}

TEST_F(DeviceTest, PortsAndTheirConfiguration) {
    auto device = make("quorvane.pro.v1");
    EXPECT_EQ(device->audio_ports()->inputs, (std::vector<q::PortInfo>{{"Input", "In", 2}}));
    EXPECT_EQ(device->audio_ports()->outputs, (std::vector<q::PortInfo>{{"Output", "Out", 2}}));
    EXPECT_TRUE(device->note_ports()->inputs.empty());
    EXPECT_TRUE(device->note_ports()->outputs.empty());
    EXPECT_TRUE(device->audio_port_configs()->empty());

    // The three differ only in the channel count, so a refusal below comes from the number of
    // ports or channels and not from the names.
    const q::PortInfo in1{"a", "b", 1}, in2{"a", "b", 2}, in4{"a", "b", 4};
    struct Case {
        std::vector<q::PortInfo> in, out;
        const char* error;
    };
    // The cases also pin the order of the checks. With both lists empty the input is reported
    // first, and two ports of four channels pass the matching check before the mono-or-stereo rule
    // refuses them.
    const Case cases[] = {
        {{}, {}, "Quorvane requires one audio input port"},
        {{in2}, {}, "Quorvane requires one audio output port"},
        {{in2, in2}, {in2}, "Quorvane supports exactly one input port and one output port"},
        {{in2}, {in1}, "Quorvane requires matching input/output channel counts"},
        {{in4}, {in4}, "Quorvane supports only mono or stereo audio ports, got 4 channels"},
    };
    for (const Case& c : cases) {
        auto r = device->configure_audio_ports(c.in, c.out);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().code, cdi::DeviceErrorCode::INVALID_ARGUMENT);
        // Looked at after each refusal: a rejected layout must leave the initial stereo input in
        // place.
        EXPECT_EQ(device->audio_ports()->inputs.front().channel_count, 2u) << "unchanged";
    }
    ASSERT_TRUE(device->configure_audio_ports({in1}, {in1}).has_value());
    EXPECT_EQ(device->audio_ports()->inputs.front().channel_count, 1u);
    EXPECT_EQ(device->audio_ports()->outputs.front().channel_count, 1u);
}

TEST_F(DeviceTest, ActivationBuildsAProcessorThatProcesses) {
    auto device = make("quorvane.pro.v1");
    auto& concrete = dynamic_cast<q::ClipperDevice&>(*device);
    const auto& telemetry = *concrete.telemetry_state();
    // Both counters are compared relative to these starting values, so the test does not depend on
    // what they were before activation.
    const auto session = telemetry.session_id.load();
    const auto seq = telemetry.seq.load();

    auto processor = device->activate(512, 48000.0);
    ASSERT_TRUE(processor.has_value());
    EXPECT_EQ(telemetry.sample_rate.load(), 48000.0);
    EXPECT_EQ(telemetry.processing_state.load(), 1u);
    EXPECT_EQ(telemetry.session_id.load(), session + 1);
    EXPECT_EQ(telemetry.seq.load(), seq + 1);
    ASSERT_TRUE((*processor)->start_processing().has_value());

    // A sine with a peak of 0.5 and a period of about 126 samples (2π / 0.05), which gives roughly
    // four cycles in the block.
    std::vector<float> left(512), right(512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = right[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    cdi::ChannelSlice slices[2] = {{left.data(), 512}, {right.data(), 512}};
    // The same port serves as input and output below, so processing happens in place, and each
    // later block takes the previous block's output as its input.
    const cdi::AudioPortBuffer port = cdi::AudioPortBuffer::over(slices, 512);
    auto events = cdi::EventList<cdi::DeviceEvent>::with_capacity(4);
    auto out24 = cdi::EventList<cdi::OutputRecord24>::with_capacity(0);
    auto out16 = cdi::EventList<cdi::OutputRecord16>::with_capacity(0);
    auto changes = cdi::EventList<cdi::ParamChange>::with_capacity(4);
    cdi::ProcessContext context{.sample_format = cdi::sample_format_f32,
                                .inputs = {&port, 1},
                                .outputs = {&port, 1},
                                .original_block_size = 512,
                                .frames = 512,
                                .input_events = events,
                                .output_list_24 = out24,
                                .output_list_16 = out16,
                                .param_changes = changes};
    for (int block = 0; block < 8; ++block) {
        auto status = (*processor)->process(context);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
    }
    // The untouched sine would give about 64 (512 samples with a mean square of 0.125), so the
    // limit of 1.0 rules out silence or near silence without fixing an exact level.
    double energy = 0.0;
    for (float s : left) {
        ASSERT_TRUE(std::isfinite(s));
        energy += s * s;
    }
    EXPECT_GT(energy, 1.0);

    (*processor)->stop_processing();
    // Read after processing has stopped, because the number of steps taken by the blocks is not
    // fixed here. The check after deactivation can then ask for exactly one more.
    const auto seq_after_blocks = telemetry.seq.load();
    EXPECT_GT(seq_after_blocks, seq + 1) << "every block changes the sequence number";
    // The processor is moved back into the device, so it must not be used after this. Activation
    // and deactivation each advance the session by one, hence the total of two.
    ASSERT_TRUE(device->deactivate(std::move(*processor)).has_value());
    EXPECT_EQ(telemetry.processing_state.load(), 0u);
    EXPECT_EQ(telemetry.session_id.load(), session + 2);
    EXPECT_EQ(telemetry.seq.load(), seq_after_blocks + 1);
}

TEST_F(DeviceTest, TelemetryFlowsWhileTheDeviceLivesAndStopsAfter) {
    auto device = make("quorvane.v1");
    // No processor was activated, so the single event comes from the device's own timer and not
    // from audio blocks.
    pump_for(std::chrono::milliseconds(150));
    EXPECT_EQ(sink->telemetry_events(), 1)
        << "the first tick always sends; later ones only on change";
    auto& concrete = dynamic_cast<q::ClipperDevice&>(*device);
    // Stands in for a processed block: moving the sequence number is enough for a later tick to
    // see a change and send once more.
    concrete.telemetry_state()->seq.fetch_add(1);
    pump_for(std::chrono::milliseconds(120));
    EXPECT_EQ(sink->telemetry_events(), 2);

    // Leaves a change waiting just before destruction. Without it, a timer that was still running
    // would have nothing to send and the check would pass anyway.
    concrete.telemetry_state()->seq.fetch_add(1);
    device.reset();
    // Counted after the reset, so an event sent during destruction would not fail the test; only
    // later ones would.
    const int before = sink->telemetry_events();
    pump_for(std::chrono::milliseconds(120));
    EXPECT_EQ(sink->telemetry_events(), before) << "nothing after destruction";
}

TEST_F(DeviceTest, CommandDispatch) {
    auto device = make("quorvane.pro.v1");
    auto run = [&](std::any payload) { return wait(device->execute_command(std::move(payload))); };
    using nlohmann::json;
    struct Case {
        std::any payload;
        const char* error;
    };
    // The cases go from the outside in: a payload that is not JSON, JSON without a usable type
    // string, unknown names (matching is exact, including case and trailing space), and finally a
    // known command with a bad argument.
    const Case cases[] = {
        {std::any(42), "Unsupported Quorvane custom command payload"},
        {std::any(json::array()), "Unsupported Quorvane custom command: missing type"},
        {std::any(json::object()), "Unsupported Quorvane custom command: missing type"},
        {std::any(json{{"type", 3}}), "Unsupported Quorvane custom command: missing type"},
        {std::any(json{{"type", "quorvane.Get_oversampling"}}),
         "Unsupported Quorvane custom command: quorvane.Get_oversampling"},
        {std::any(json{{"type", "quorvane.get_oversampling "}}),
         "Unsupported Quorvane custom command: quorvane.get_oversampling "},
        {std::any(json{{"type", "quorvane.set_active_preset"}, {"preset_id", nullptr}}),
         "Active preset id must be a string"},
    };
    for (const Case& c : cases) {
        auto r = run(c.payload);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().code, cdi::DeviceErrorCode::INVALID_ARGUMENT);
    }

    auto set = run(json{{"type", "quorvane.set_oversampling"}, {"mode", "quality"}});
    ASSERT_TRUE(set.has_value());
    // The reply already carries the state after the change, so a caller needs no second command to
    // learn the factor.
    EXPECT_EQ(std::any_cast<json>(*set)["state"]["effective_factor"], 16);
    (void)run(json{{"type", "quorvane.set_oversampling"}, {"mode", "quality"}});
    auto preset =
        run(json{{"type", "quorvane.set_active_preset"}, {"preset_id", "gentle-peak-shave"}});
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(std::any_cast<json>(*preset).dump(), R"({"preset_id":"gentle-peak-shave"})");
    (void)run(json{{"type", "quorvane.set_active_preset"}, {"preset_id", "gentle-peak-shave"}});
    // Four successful set commands came before this, but each pair repeats the same value, so only
    // two notifications are expected. The refused preset command in the table must add none.
    EXPECT_EQ(sink->property_keys(),
              (std::vector<std::string>{"quorvane.oversampling", "quorvane.active-preset"}))
        << "one notification per real change";
    EXPECT_EQ(std::any_cast<json>(*run(json{{"type", "quorvane.get_active_preset"}})).dump(),
              R"({"preset_id":"gentle-peak-shave"})");

    auto& telemetry = *dynamic_cast<q::ClipperDevice&>(*device).telemetry_state();
    // Written directly into the telemetry so that the reset has something to clear; otherwise a
    // command that did nothing could pass.
    telemetry.input_levels.max_peak_db.store(-3.0f);
    auto reset = run(json{{"type", "quorvane.reset_telemetry_maxima"}});
    ASSERT_TRUE(reset.has_value());
    EXPECT_FALSE(reset->has_value()) << "the empty reply";
    EXPECT_EQ(telemetry.input_levels.max_peak_db.load(), -120.0f);
}

TEST_F(DeviceTest, StateRoundTripThroughTheInterface) {
    auto device = make("quorvane.pro.v1");
    ASSERT_TRUE(wait(device->set_parameter_base_value(3, 0.5)).has_value());
    ASSERT_TRUE(
        wait(device->execute_command(nlohmann::json{
                 {"type", "quorvane.set_oversampling"}, {"mode", "custom"}, {"custom_factor", 64}}))
            .has_value());
    // Collects the properties by asking the device for its keys, so a property added later takes
    // part in the round trip without a change here.
    q::CustomProperties saved;
    const auto keys = wait(device->custom_property_keys());
    for (const auto& key : *keys) {
        saved[key] = *wait(device->save_custom_property(key));
    }
    // Restoring into a second device shows that the state travels through the saved data and not
    // through anything the first device still holds.
    auto fresh = make("quorvane.pro.v1");
    ASSERT_TRUE(wait(fresh->restore_state({{"Type", 0.5}}, saved)).has_value());
    // The restored 0.5 reads back as 2/3, which fits steps of a third: 0.5 × 3 = 1.5, rounded up
    // to 2. The comparison is exact, so the stored value must be the very same double.
    EXPECT_EQ(*wait(fresh->get_parameter_base_value(3)), 2.0 / 3.0);
    EXPECT_EQ(*wait(fresh->save_custom_property("quorvane.oversampling")),
              saved["quorvane.oversampling"]);
    EXPECT_EQ(*wait(fresh->value_to_text(3, 2.0 / 3.0)), "Curve");
    // The space in front and the unit behind the number are both accepted.
    EXPECT_EQ(*wait(fresh->text_to_value(1, " 6 dB")), 0.375);
    // The read model answers directly, without a future to wait for.
    EXPECT_EQ(*device->parameter_read_model()->value_to_text(5, 0.875), "-3.0 dB");
}

} // namespace

namespace {

// Host events for "Type" and "Ceiling Enabled" reach the processor directly; the standard
// edition, which publishes neither, keeps "Soft Knee" and the ceiling off.
TEST_F(DeviceTest, UnpublishedParametersStayPinnedInTheStandardEdition) {
    // The last two fields are the values expected after the events, not the values sent.
    struct Case {
        const char* type;
        double curve_type;
        double ceiling_enabled;
    };
    // Both editions receive the same events. The pro edition must end up with the sent 0.0 and
    // 1.0, the standard edition with its fixed 1/3 and 0.0.
    for (const Case& c : {Case{"quorvane.v1", 1.0 / 3.0, 0.0}, Case{"quorvane.pro.v1", 0.0, 1.0}}) {
        SCOPED_TRACE(c.type);
        auto device = make(c.type);
        auto processor = device->activate(64, 48000.0);
        ASSERT_TRUE(processor.has_value());
        std::vector<float> samples(64, 0.25f);
        cdi::ChannelSlice slices[1] = {{samples.data(), 64}};
        const cdi::AudioPortBuffer port = cdi::AudioPortBuffer::over(slices, 64);
        auto events = cdi::EventList<cdi::DeviceEvent>::with_capacity(4);
        // Parameter 3 is sent 0.0 and parameter 8 is sent 1.0. Each differs from the standard
        // edition's pinned value, so an event that got through would be visible.
        events.push(cdi::DeviceEvent::param_event(cdi::param_event_value, 0, 3, 0.0));
        events.push(cdi::DeviceEvent::param_event(cdi::param_event_value, 0, 8, 1.0));
        auto out24 = cdi::EventList<cdi::OutputRecord24>::with_capacity(0);
        auto out16 = cdi::EventList<cdi::OutputRecord16>::with_capacity(0);
        auto changes = cdi::EventList<cdi::ParamChange>::with_capacity(4);
        cdi::ProcessContext context{.inputs = {&port, 1},
                                    .outputs = {&port, 1},
                                    .original_block_size = 64,
                                    .frames = 64,
                                    .input_events = events,
                                    .output_list_24 = out24,
                                    .output_list_16 = out16,
                                    .param_changes = changes};
        ASSERT_TRUE((*processor)->process(context).has_value());
        // Read after the block, since the events take effect during `process`.
        const auto& block = *dynamic_cast<q::ClipperDevice&>(*device).parameter_block();
        EXPECT_EQ(block.curve_type.load(), c.curve_type);
        EXPECT_EQ(block.ceiling_enabled.load(), c.ceiling_enabled);
        // Two changes are expected in the standard edition as well, so a pinned parameter is still
        // reported. The fatal check also guards the indexing below.
        ASSERT_EQ(changes.as_slice().size(), 2u);
        // In the standard edition this is 1/3 although the event asked for 0.0, so the host learns
        // the value in force and not its own request.
        EXPECT_EQ(changes.as_slice()[0].value, c.curve_type) << "reported as applied";
        ASSERT_TRUE(device->deactivate(std::move(*processor)).has_value());
    }
}

} // namespace
