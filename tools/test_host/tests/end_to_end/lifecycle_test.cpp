// The built plug-in file as a DAW meets it: discovery through the factory, the editions it
// publishes, the extensions and ports, and an instance's whole life from init to destroy.
#include <gtest/gtest.h>

#include <cstring>

#include "clap_abi/clap.hpp"
#include "plugin_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

using EndToEndLifecycle = PluginSession;

// Drives the built plug-in through its CLAP interface and checks what a host can see: the
// factory's listing, extensions, ports and parameters, then the sound across activations, block
// sizes, sample formats and instances. Each test makes its own instances through the fixture, so
// no parameter or filter state passes between tests. Most sound checks compare whole outputs bit
// for bit, so any difference in state or rounding fails them. The 64-bit test spells out the call
// order: activate, start, process and stop on the audio thread, then deactivate.
TEST_F(EndToEndLifecycle, FactoryPublishesOneStandardEditionPlugin) {
    const auto* factory = library_->plugin_factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(library_->entry()->clap_version.major, 1u);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const auto* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, k_published_plugin_id);
    EXPECT_STREQ(descriptor->name, "Quorvane");
    EXPECT_STREQ(descriptor->vendor, "");
    std::vector<std::string> features;
    // The feature list has no count; a null pointer ends it.
    for (const char* const* feature = descriptor->features; *feature != nullptr; ++feature) {
        features.emplace_back(*feature);
    }
    // Compares order as well as content, so a reordered list fails too.
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "limiter", "mono",
                                                  "stereo"}));
    // One past the last valid index must give null, not a stale or repeated descriptor.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    // Factory ids match on the whole string: the same name without its /0 suffix is refused on the
    // next line.
    EXPECT_NE(library_->factory("clap.plugin-factory-info-as-vst3/0"), nullptr);
    EXPECT_EQ(library_->factory("clap.plugin-factory-info-as-vst3"), nullptr);
}

TEST_F(EndToEndLifecycle, AnUnpublishedIdIsRefusedAndLogged) {
    // The Pro edition is a device type of the library, not a published plug-in: a host can
    // reach only the standard edition through the factory.
    for (const char* id : {"quorvane.pro.v1", "com.briso-made.quorvane.pro", ""}) {
        auto created = HostedPlugin::create(*library_, host_, id[0] == '\0' ? "x" : id);
        EXPECT_FALSE(created) << id;
    }
    EXPECT_GE(plugin_log_count("Unknown CLAP plugin_id '"), 1u);
    // The closing bracket right after the id proves that the logged list holds nothing else.
    EXPECT_GE(plugin_log_count("Available plugin IDs: [com.briso-made.quorvane]"), 1u);
}

TEST_F(EndToEndLifecycle, StandardEditionListsItsSixParametersInDeviceOrder) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    std::vector<clap::clap_id> ids;
    for (const auto& info : plugin->param_infos()) {
        ids.push_back(info.id);
    }
    // List order is not numeric order: 9 and 7 come before 4 and 5, so sorting by id would fail
    // here just as a missing or extra parameter would.
    EXPECT_EQ(ids, (std::vector<clap::clap_id>{1, 2, 9, 7, 4, 5}));
    // The curve is fixed at Soft Knee and the ceiling is off: ids 3, 6 and 8 are not offered.
}

TEST_F(EndToEndLifecycle, OffersTheExtensionsAHostLooksFor) {
    auto before_init = make_plugin(false);
    ASSERT_TRUE(before_init);
    // The extension must stay hidden until the instance is initialised; the second instance below
    // shows that it appears afterwards.
    EXPECT_EQ(before_init->extension("clap.configurable-audio-ports/1"), nullptr);
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    for (const char* id :
         {"clap.audio-ports", "clap.configurable-audio-ports/1",
          "clap.configurable-audio-ports.draft1", "clap.note-ports", "clap.params", "clap.state"}) {
        EXPECT_NE(plugin->extension(id), nullptr) << id;
    }
    // "clap.gui" comes with the editor, which this build does not have yet.
    for (const char* id :
         {"clap.latency", "clap.tail", "clap.audio-ports-config", "clap.audio-ports.x"}) {
        EXPECT_EQ(plugin->extension(id), nullptr) << id;
    }
    // Both ids must lead to one table, so a host that knows only the draft name gets the same
    // behaviour.
    EXPECT_EQ(plugin->extension("clap.configurable-audio-ports/1"),
              plugin->extension("clap.configurable-audio-ports.draft1"));
}

TEST_F(EndToEndLifecycle, PortsAreOneStereoInputAndOutputAndNoNotePorts) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    struct Case {
        bool is_input;
        const char* name;
    };
    for (const auto& c : {Case{true, "In"}, Case{false, "Out"}}) {
        auto port = plugin->audio_port(c.is_input);
        ASSERT_TRUE(port) << c.name;
        EXPECT_EQ(port->id, 1u);
        EXPECT_STREQ(port->name, c.name);
        EXPECT_EQ(port->flags, clap::CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ(port->channel_count, 2u);
        EXPECT_STREQ(port->port_type, "stereo");
        // The invalid id says that the port has no in-place partner, so a host must give input and
        // output separate buffers.
        EXPECT_EQ(port->in_place_pair, clap::CLAP_INVALID_ID);
        // Index 1 must yield nothing, which limits each direction to a single port.
        EXPECT_FALSE(plugin->audio_port(c.is_input, 1));
    }
    // The extension is there but reports zero ports both ways, an explicit answer instead of a
    // missing extension.
    const auto* notes = plugin->note_ports();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(plugin->plugin(), true), 0u);
    EXPECT_EQ(notes->count(plugin->plugin(), false), 0u);
}

TEST_F(EndToEndLifecycle, MonoConfigurationAppliesAndProcessesAtTheNextActivation) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    const auto* ports = static_cast<const clap::clap_plugin_configurable_audio_ports*>(
        plugin->extension("clap.configurable-audio-ports/1"));
    ASSERT_NE(ports, nullptr);
    const clap::clap_audio_port_configuration_request mono[] = {{true, 0, 1, "mono", nullptr},
                                                                {false, 0, 1, "mono", nullptr}};
    // The first request contradicts itself, one channel with the type "stereo", so the whole set
    // must be refused although the second is valid.
    const clap::clap_audio_port_configuration_request wrong_type[] = {
        {true, 0, 1, "stereo", nullptr}, {false, 0, 1, "mono", nullptr}};
    EXPECT_FALSE(ports->can_apply_configuration(plugin->plugin(), wrong_type, 2));
    // Passing a count of 1 offers only the input's request; changing one side alone is refused.
    EXPECT_FALSE(ports->can_apply_configuration(plugin->plugin(), mono, 1));
    ASSERT_TRUE(ports->can_apply_configuration(plugin->plugin(), mono, 2));
    ASSERT_TRUE(ports->apply_configuration(plugin->plugin(), mono, 2));
    // The ports must report the new layout at once, before any activation.
    EXPECT_EQ(plugin->audio_port(true)->channel_count, 1u);
    EXPECT_STREQ(plugin->audio_port(false)->port_type, "mono");

    const WavAudio output = run(*plugin, sine(1, 4096, 440.0, 0.25));
    ASSERT_EQ(output.channel_count(), 1u);
    double energy = 0.0;
    for (float x : output.channels[0]) {
        energy += static_cast<double>(x) * x;
    }
    // Guards against silence only: the input's own energy is about 4096 * 0.25 * 0.25 / 2 = 128,
    // far above the bound.
    EXPECT_GT(energy, 1.0);
}

TEST_F(EndToEndLifecycle, ActivatesProcessesAndDeactivatesRepeatedlyThenDestroys) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    const WavAudio input = sine(2, 4800, 1000.0, 0.5);
    const WavAudio first = run(*plugin, input, 480);
    const WavAudio second = run(*plugin, input, 480);
    // Each activation starts from cleared filters, so the same input gives the same output.
    EXPECT_TRUE(bit_identical(first, second));
    float peak = 0.0f;
    for (float x : first.channels[1]) {
        peak = std::max(peak, std::abs(x));
    }
    // Wide bounds around the input's 0.5 peak: the output is neither near silence nor at full
    // scale.
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.0f);
    // Destroyed before the log is searched, so errors reported during destruction count too.
    plugin.reset();
    EXPECT_FALSE(host_.log_contains("[CLAP_PLUGIN_ERROR]"));
}

TEST_F(EndToEndLifecycle, DestroyingAnActiveInstanceDeactivatesItAndTheNextOneWorks) {
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin);
    // Leaves the instance active, so the reset below destroys it without a deactivate call from
    // the test.
    run(*plugin, sine(2, 1024, 500.0, 0.5), 256, {}, {}, /*keep_active=*/true);
    plugin.reset();
    auto next = make_plugin();
    ASSERT_TRUE(next);
    const WavAudio output = run(*next, sine(2, 1024, 500.0, 0.5));
    EXPECT_EQ(output.frame_count(), 1024u);
}

TEST_F(EndToEndLifecycle, TheSoundDoesNotDependOnTheHostsBlockSize) {
    // 6000 frames are no multiple of 512, 37 or 480, so the input ends inside a block: 11 * 512 =
    // 5632 leaves 368 frames, and 162 * 37 = 5994 leaves 6.
    const WavAudio input = sine(2, 6000, 150.0, 1.2);
    std::optional<WavAudio> first;
    for (std::uint32_t block : {512u, 1u, 37u, 480u}) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        // A fresh instance for each size, so a difference can come only from the blocks; the
        // 512-frame run is the reference.
        auto plugin = make_plugin();
        ASSERT_TRUE(plugin);
        const WavAudio output = run(*plugin, input, block);
        if (!first) {
            first = output;
        } else {
            EXPECT_TRUE(bit_identical(output, *first));
        }
    }
}

TEST_F(EndToEndLifecycle, A64BitHostHearsWhatA32BitHostHears) {
    // The plug-in works in 64 bits inside; a 32-bit host's block is its 64-bit result rounded.
    constexpr std::uint32_t k_block = 256;
    // An exact multiple of the block size, which the copy loops below rely on: at + i stays within
    // the input only when the last block is full.
    const WavAudio input = sine(2, 16 * k_block, 700.0, 0.95);
    auto narrow_host = make_plugin();
    ASSERT_TRUE(narrow_host);
    const WavAudio expected = run(*narrow_host, input, k_block);

    auto wide_host = make_plugin();
    ASSERT_TRUE(wide_host);
    ASSERT_TRUE(wide_host->activate(k_sample_rate, 1, k_block));
    std::vector<std::vector<double>> in(2, std::vector<double>(k_block));
    std::vector<std::vector<double>> out(2, std::vector<double>(k_block));
    double* in_pointers[] = {in[0].data(), in[1].data()};
    double* out_pointers[] = {out[0].data(), out[1].data()};
    // Copied for its shape; the loop below overwrites every sample.
    WavAudio output = input;
    host_.set_audio_thread(audio_thread_->id());
    audio_thread_->run([&] {
        // A failed ASSERT inside the lambda leaves the lambda alone; the test goes on after run()
        // and still deactivates.
        ASSERT_TRUE(wide_host->start_processing());
        for (std::size_t at = 0; at < input.frame_count(); at += k_block) {
            for (std::size_t c = 0; c < 2; ++c) {
                for (std::size_t i = 0; i < k_block; ++i) {
                    in[c][i] = input.channels[c][at + i];
                }
            }
            ASSERT_EQ(wide_host->process64(in_pointers, out_pointers, k_block),
                      clap::CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
            for (std::size_t c = 0; c < 2; ++c) {
                for (std::size_t i = 0; i < k_block; ++i) {
                    // Must round just as the plug-in does for a 32-bit host, or the bitwise
                    // comparison at the end fails.
                    output.channels[c][at + i] = static_cast<float>(out[c][i]);
                }
            }
        }
        wide_host->stop_processing();
    });
    host_.set_audio_thread(std::nullopt);
    wide_host->deactivate();
    EXPECT_TRUE(bit_identical(output, expected));
}

TEST_F(EndToEndLifecycle, TwoInstancesAtOnceProcessIndependently) {
    auto a = make_plugin();
    auto b = make_plugin();
    ASSERT_TRUE(a && b);
    InputEventList events;
    OutputEventList out;
    events.push_param_value(0, 1, 1.0); // Input Gain +36 dB on the first only
    // Flushed before the first run, so the change reaches the instance outside of processing.
    a->flush(events, out);
    const WavAudio input = sine(2, 2048, 220.0, 0.1);
    const WavAudio loud = run(*a, input);
    const WavAudio plain = run(*b, input);
    EXPECT_FALSE(bit_identical(loud, plain));
    // Different sound alone would not show that the second instance kept its own value. 0.25 has
    // an exact binary form, so plain equality works.
    EXPECT_EQ(b->param_value(1), 0.25);
}

} // namespace
} // namespace quorvane::test_host::e2e
