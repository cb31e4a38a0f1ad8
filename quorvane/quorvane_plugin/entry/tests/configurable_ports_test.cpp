// Configurable audio ports: the request resolution table, and applying a layout through the
// real device with its refusals and the busy case, logged in their exact texts.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/kept_log.hpp"
#include "support/params_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/configurable_ports.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/ports_extension.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::adapter_log;
using adapter_test::KeptLog;
using params_test::Instance;
using Request = clap::clap_audio_port_configuration_request;

// A null type puts no demand on the port's type, so such a request is judged by its channel count
// alone; the table below accepts untyped requests for 1, 2 and 4 channels.
Request request(bool is_input, std::uint32_t index, std::uint32_t channels,
                const char* type = nullptr) {
    return Request{is_input, index, channels, type, nullptr};
}

// Each port's id differs from its name ("Input" against "In"), so a check on either text shows
// which one survived the resolution.
AudioPortLayout stereo_pair() {
    return AudioPortLayout{{{"Input", "In", 2}}, {{"Output", "Out", 2}}};
}

// Each row gives the supported counts and a request list against the same stereo pair. The rows
// show that the number of requests must equal the number of ports, two here: one or three are
// refused, while two requests for the same input pass and leave the output at its stored count.
TEST(PortConfigurationRequests, ResolveToTheStoredLayoutWithTheRequestedCounts) {
    using Counts = std::optional<std::vector<std::uint64_t>>;
    const Counts mono_stereo = std::vector<std::uint64_t>{1, 2};
    // The extra 4 lets the same pair of four-channel requests be refused under one list and
    // accepted under the other, so only the supported counts can explain the difference.
    const Counts with_four = std::vector<std::uint64_t>{1, 2, 4};
    const struct {
        const char* name;
        Counts supported;
        std::vector<Request> requests;
        // Empty means that the row must be refused; otherwise these are the counts expected after
        // resolution.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> channels; // (input, output)
    } cases[] = {
        {"both mono",
         mono_stereo,
         {request(true, 0, 1, "mono"), request(false, 0, 1, "mono")},
         {{1, 1}}},
        {"no port types", mono_stereo, {request(true, 0, 1), request(false, 0, 2)}, {{1, 2}}},
        {"stereo typed",
         mono_stereo,
         {request(false, 0, 2, "stereo"), request(true, 0, 2)},
         {{2, 2}}},
        {"later request wins", mono_stereo, {request(true, 0, 1), request(true, 0, 2)}, {{2, 2}}},
        {"no supported counts",
         std::nullopt,
         {request(true, 0, 1), request(false, 0, 1)},
         std::nullopt},
        {"no requests", mono_stereo, {}, std::nullopt},
        {"one of two ports", mono_stereo, {request(true, 0, 1)}, std::nullopt},
        {"three for two ports",
         mono_stereo,
         {request(true, 0, 1), request(false, 0, 1), request(false, 0, 1)},
         std::nullopt},
        {"index beyond", mono_stereo, {request(true, 1, 1), request(false, 0, 1)}, std::nullopt},
        {"unsupported count",
         mono_stereo,
         {request(true, 0, 4), request(false, 0, 4)},
         std::nullopt},
        {"four when supported", with_four, {request(true, 0, 4), request(false, 0, 4)}, {{4, 4}}},
        {"typed four",
         with_four,
         {request(true, 0, 4, "surround"), request(false, 0, 4)},
         std::nullopt},
        {"mono typed stereo",
         mono_stereo,
         {request(true, 0, 1, "stereo"), request(false, 0, 1)},
         std::nullopt},
        {"stereo typed mono",
         mono_stereo,
         {request(true, 0, 2, "mono"), request(false, 0, 2)},
         std::nullopt},
        {"type compared whole",
         mono_stereo,
         {request(true, 0, 1, "mon"), request(false, 0, 1)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The empty row passes a null pointer explicitly, because data() on an empty vector may
        // return either null or a non-null pointer.
        auto layout = resolve_port_configuration_request(
            stereo_pair(), c.supported, c.requests.empty() ? nullptr : c.requests.data(),
            static_cast<std::uint32_t>(c.requests.size()));
        // This has to be fatal: the branch below dereferences c.channels, which holds a value only
        // if both sides agree.
        ASSERT_EQ(layout.has_value(), c.channels.has_value()) << c.name;
        if (layout) {
            ASSERT_EQ(layout->inputs.size(), 1u);
            ASSERT_EQ(layout->outputs.size(), 1u);
            // For "later request wins" the input is asked for 1 and then 2 channels, and ends at
            // 2; the output, never named, stays at its stored 2.
            EXPECT_EQ(layout->inputs[0].channel_count, c.channels->first) << c.name;
            EXPECT_EQ(layout->outputs[0].channel_count, c.channels->second) << c.name;
            EXPECT_EQ(layout->inputs[0].id, "Input"); // texts kept
            EXPECT_EQ(layout->outputs[0].name, "Out");
        }
    }
    // A count above zero with no request array is no request at all.
    EXPECT_FALSE(resolve_port_configuration_request(stereo_pair(), mono_stereo, nullptr, 2));
}

// The new layout is checked on both sides: in what the host reads through audio_ports_get, and in
// what the device itself reports. The two have to agree after an accepted request.
TEST(ConfigurablePorts, AnAcceptedLayoutIsPublishedForTheNextActivation) {
    Instance instance;
    const Request mono[] = {request(true, 0, 1, "mono"), request(false, 0, 1, "mono")};
    EXPECT_TRUE(can_apply_configuration(instance.main(), mono, 2));
    ASSERT_TRUE(apply_configuration(instance.main(), mono, 2));
    clap::clap_audio_port_info info{};
    ASSERT_TRUE(audio_ports_get(instance.main(), 0, true, &info));
    EXPECT_EQ(info.channel_count, 1u);
    EXPECT_STREQ(info.port_type, "mono");
    EXPECT_STREQ(info.name, "In");
    auto ports = instance.raw_device->audio_ports();
    ASSERT_TRUE(ports.has_value());
    EXPECT_EQ(ports->inputs[0].channel_count, 1u); // the device took it too
}

TEST(ConfigurablePorts, RefusalsAreLoggedInTheirTextsAndKeepTheLayout) {
    params_test::ScriptedDevice* device = nullptr;
    // The pointer is filled in while the instance is built, so that the test can count configure
    // calls on a device the instance holds.
    Instance instance(params_test::scripted(&device));
    const auto before = instance.main().audio_ports.load();
    // Drops whatever building the instance logged, so the counts below cover the refusals alone.
    adapter_log().take();

    // Passes the published rules, fails the device's own (equal counts).
    const Request uneven[] = {request(true, 0, 1), request(false, 0, 2)};
    // Counts 1 and 2 are each supported, so the answer is yes although the device will refuse the
    // uneven pair. A positive answer here is therefore no promise that applying succeeds.
    EXPECT_TRUE(can_apply_configuration(instance.main(), uneven, 2));
    EXPECT_EQ(device->configure_calls, 0); // asking does not touch the device
    EXPECT_FALSE(apply_configuration(instance.main(), uneven, 2));
    auto lines = adapter_log().take();
    // Only the fixed start of the message is matched; what follows "Code: " comes from the
    // device's own error.
    EXPECT_EQ(KeptLog::count(lines, "audio port configuration の適用に失敗しました: Code: "), 1u);

    // Unresolvable: false, the device is not asked and nothing is logged.
    const Request one[] = {request(true, 0, 1)};
    EXPECT_FALSE(can_apply_configuration(instance.main(), one, 1));
    EXPECT_FALSE(apply_configuration(instance.main(), one, 1));
    EXPECT_TRUE(adapter_log().take().empty());
    // The single call is the one made for the uneven pair; the unresolvable request added none.
    EXPECT_EQ(device->configure_calls, 1);

    // Taking the device out of its slot produces the busy state, which lasts until it is put back
    // below.
    auto lent = instance.slot().take_device();
    ASSERT_TRUE(lent.has_value());
    const Request mono[] = {request(true, 0, 1), request(false, 0, 1)};
    // This pair is otherwise acceptable, so the absent device is the only reason left for the
    // refusal.
    EXPECT_FALSE(apply_configuration(instance.main(), mono, 2));
    lines = adapter_log().take();
    EXPECT_EQ(
        KeptLog::count(lines, "audio port configuration の適用に失敗しました: device is busy"), 1u);
    // The device goes back before the last check, so the instance is whole again when it is
    // destroyed.
    ASSERT_TRUE(instance.slot().restore_device(std::move(*lent)).has_value());
    EXPECT_EQ(instance.main().audio_ports.load(), before); // the very same layout
}

// A refusal on the wrong thread must leave the layout alone, and it is recorded as a pending
// backend error instead of only returning false.
TEST(ConfigurablePorts, CallsFromAnotherThreadAreRefused) {
    Instance instance;
    const Request mono[] = {request(true, 0, 1), request(false, 0, 1)};
    instance.on_worker([&] {
        EXPECT_FALSE(can_apply_configuration(instance.main(), mono, 2));
        EXPECT_FALSE(apply_configuration(instance.main(), mono, 2));
        return 0;
    });
    clap::clap_audio_port_info info{};
    ASSERT_TRUE(audio_ports_get(instance.main(), 0, true, &info));
    EXPECT_EQ(info.channel_count, 2u);
    // One entry for each refused call, the query as well as the apply: 1 + 1 = 2.
    EXPECT_EQ((**instance.main().backend_errors->pending.lock()).size(), 2u);
}

// Without a list of supported counts, even the mono pair that other tests apply is refused. The
// null plugin shows that the host's table also answers false when there is no instance to reach.
TEST(ConfigurablePorts, WithoutSupportedCountsNothingResolves) {
    Instance instance(params_test::real(), std::nullopt);
    const Request mono[] = {request(true, 0, 1), request(false, 0, 1)};
    EXPECT_FALSE(can_apply_configuration(instance.main(), mono, 2));
    EXPECT_FALSE(configurable_audio_ports_extension()->can_apply_configuration(nullptr, mono, 2));
}

// The plugin made here starts without main-thread state, so it borrows the state of the ready
// instance to get past the refusal that comes before init.
TEST(ConfigurablePorts, TheHostsTableReachesTheInstance) {
    Instance instance;
    const clap::clap_plugin* plugin = create_plugin_instance(nullptr, nullptr, PluginShared{});
    PluginInstance* owner = plugin_instance(plugin);
    ASSERT_NE(owner, nullptr);
    const auto* table = configurable_audio_ports_extension();
    const Request mono[] = {request(true, 0, 1), request(false, 0, 1)};
    EXPECT_FALSE(table->can_apply_configuration(plugin, mono, 2)); // before init
    // From here until the state is moved back, instance.main() must not be used, because the
    // plugin owns that state.
    owner->main_thread = std::move(instance.main_thread);
    EXPECT_TRUE(table->can_apply_configuration(plugin, mono, 2));
    EXPECT_TRUE(table->apply_configuration(plugin, mono, 2));
    EXPECT_EQ(audio_ports_extension()->count(plugin, false), 1u);
    // The state returns to its first owner before destroy, so the plugin does not take it down
    // with itself.
    instance.main_thread = std::move(owner->main_thread);
    plugin->destroy(plugin);
}

} // namespace
