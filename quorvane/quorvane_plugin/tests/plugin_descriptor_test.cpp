/*
 * Checks how the published plugin's data becomes a CLAP descriptor and a per-instance copy. The
 * specs go through split_device_type first; the resulting record then either builds a
 * PluginDescriptor, which owns the strings a host points to, or is cloned into an
 * InstancePluginSpec. The GUI archive is referred to and not copied along the way, so the bytes
 * must outlive the records. The clean-up of name components is tested on its own.
 */
#include "quorvane_plugin/plugin_descriptor.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

std::vector<std::string> features_of(const clap::clap_plugin_descriptor& descriptor) {
    std::vector<std::string> features;
    // CLAP ends the feature array with a null pointer and gives no length. Copying into strings
    // lets the test compare text instead of addresses.
    for (auto feature = descriptor.features; *feature != nullptr; ++feature) {
        features.emplace_back(*feature);
    }
    return features;
}

TEST(PluginDescriptor, ThePublishedPluginsDescriptor) {
    const std::vector<std::byte> archive(4);
    auto records = split_device_type(published_plugins(archive));
    ASSERT_EQ(records.size(), 1u);
    PluginDescriptor owned(records[0]);
    // Moving the owner must keep the pointers a host already holds.
    const auto* before = owned.get();
    std::vector<PluginDescriptor> descriptors;
    // The move puts the owner at a new address, so the descriptor can stay where it was only if it
    // is not stored directly inside the owner.
    descriptors.push_back(std::move(owned));
    const auto& descriptor = *descriptors[0].get();
    EXPECT_EQ(&descriptor, before);

    EXPECT_EQ(descriptor.clap_version.major, 1u);
    EXPECT_EQ(descriptor.clap_version.minor, 2u);
    EXPECT_EQ(descriptor.clap_version.revision, 2u);
    EXPECT_STREQ(descriptor.id, "com.briso-made.quorvane");
    EXPECT_STREQ(descriptor.name, "Quorvane");
    for (const char* text : {descriptor.vendor, descriptor.url, descriptor.manual_url,
                             descriptor.support_url, descriptor.version, descriptor.description}) {
        // Fields without a text must point to an empty string, not be null.
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    EXPECT_EQ(features_of(descriptor), (std::vector<std::string>{"audio-effect", "distortion",
                                                                 "limiter", "mono", "stereo"}));
}

TEST(PluginDescriptor, SplitDeviceTypeTakesTheTextAfterTheFirstColon) {
    // Without a colon the whole text is the id. Only the first colon splits, so "a:b:c" gives
    // "b:c", and a colon at the end leaves an empty id.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"quorvane.v1", "quorvane.v1"},
        {"x:quorvane.v1", "quorvane.v1"},
        {"a:b:c", "b:c"},
        {"quorvane.v1:", ""},
        {"", ""},
    };
    std::vector<PublishedPluginSpec> plugins;
    for (const auto& [device_type, id] : cases) {
        PublishedPluginSpec plugin;
        // Built from the expected id, so the check on plugin_id below can show that each record
        // stayed in its place.
        plugin.plugin_id = "p." + id;
        plugin.device_type = device_type;
        plugins.push_back(plugin);
    }
    const auto records = split_device_type(plugins);
    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(records[i].device_type, cases[i].first);
        EXPECT_EQ(records[i].device_type_id, cases[i].second) << cases[i].first;
        EXPECT_EQ(records[i].plugin_id, "p." + cases[i].second); // order kept
    }
}

TEST(PluginDescriptor, InstanceSpecCopiesEverythingButFeatures) {
    const std::vector<std::byte> archive(8);
    auto records = split_device_type(published_plugins(archive));
    const InstancePluginSpec copy = clone_published_plugin_spec(records[0]);
    // The source is changed after cloning: a copy that shared its strings or its channel list
    // would show "changed" or a third count.
    records[0].plugin_id = "changed";
    records[0].supported_channel_counts->push_back(8);
    EXPECT_EQ(copy.plugin_id, "com.briso-made.quorvane");
    EXPECT_EQ(copy.name, "Quorvane");
    EXPECT_EQ(copy.device_type, "quorvane.v1");
    EXPECT_EQ(copy.device_type_id, "quorvane.v1");
    EXPECT_EQ(copy.supported_channel_counts, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_TRUE(copy.gui.has_value());
    // The same data pointer shows that the copy views the caller's archive instead of duplicating
    // the bytes.
    EXPECT_EQ(std::get<GuiArchiveContent>(copy.gui->content).archive.data(), archive.data());
    // An instance spec can itself be cloned, and the GUI settings must survive the second copy.
    const InstancePluginSpec second = clone_published_plugin_spec(copy);
    EXPECT_EQ(second.plugin_id, copy.plugin_id);
    EXPECT_EQ(second.gui->initial_size.width, 960.0);
}

TEST(PluginDescriptor, SanitizedNameComponents) {
    // The third row holds characters of two, three and four bytes, and each becomes a single "_".
    // The stray byte 0xFF is not valid UTF-8 and is replaced by one "_" too. Dots and hyphens pass
    // unchanged, and empty input adds nothing.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"com.briso-made.quorvane", "com.briso-made.quorvane"},
        {"a b/c\\d:e", "a_b_c_d_e"},
        {"\xC3\xA4\xE6\x97\xA5\xF0\x9F\x8E\xB5x", "___x"}, // one '_' per character
        {"..", ".."},
        {"", ""},
        {"bad\xFF", "bad_"},
    };
    for (const auto& [input, expected] : cases) {
        // The function appends to `out`, so the text already there must survive in front of the
        // result.
        std::string out = "prefix-";
        sanitize_name_component(input, out);
        EXPECT_EQ(out, "prefix-" + expected) << input;
    }
}

} // namespace
} // namespace quorvane
