// The factory's records and descriptor of the plug-in this library publishes.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvane_plugin/published_plugin.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_descriptor.hpp"

namespace quorvane {
namespace {

using vartel::clavo_device_adapter::clone_published_plugin_spec;
using vartel::clavo_device_adapter::InstancePluginSpec;
using vartel::clavo_device_adapter::PluginDescriptor;
using vartel::clavo_device_adapter::split_device_type;

// Walks the array up to its null terminator and copies the texts, so that a test compares contents
// and order rather than pointers.
std::vector<std::string> features_of(const clap::clap_plugin_descriptor& descriptor) {
    std::vector<std::string> features;
    for (auto feature = descriptor.features; *feature != nullptr; ++feature) {
        features.emplace_back(*feature);
    }
    return features;
}

TEST(PluginDescriptor, ThePublishedPluginsDescriptor) {
    // Must outlive the records, because their GUI content points into these bytes.
    const std::vector<std::byte> archive(4);
    auto records = split_device_type(published_plugins(archive));
    ASSERT_EQ(records.size(), 1u);
    PluginDescriptor owned(records[0]);
    // Moving the owner must keep the pointers a host already holds.
    const auto* before = owned.get();
    std::vector<PluginDescriptor> descriptors;
    // The push moves the owner into the vector's storage, so the owner's own address changes. The
    // descriptor has to live behind it at a fixed address for the comparison with the earlier
    // pointer to hold.
    descriptors.push_back(std::move(owned));
    const auto& descriptor = *descriptors[0].get();
    EXPECT_EQ(&descriptor, before);

    EXPECT_EQ(descriptor.clap_version.major, 1u);
    EXPECT_EQ(descriptor.clap_version.minor, 2u);
    EXPECT_EQ(descriptor.clap_version.revision, 2u);
    EXPECT_STREQ(descriptor.id, "com.briso-made.quorvane");
    EXPECT_STREQ(descriptor.name, "Quorvane");
    // Texts without a value come out as empty strings, not null pointers, so a host can read them
    // without a check.
    for (const char* text : {descriptor.vendor, descriptor.url, descriptor.manual_url,
                             descriptor.support_url, descriptor.version, descriptor.description}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    EXPECT_EQ(features_of(descriptor), (std::vector<std::string>{"audio-effect", "distortion",
                                                                 "limiter", "mono", "stereo"}));
}

TEST(PluginDescriptor, InstanceSpecCopiesEverythingButFeatures) {
    const std::vector<std::byte> archive(8);
    auto records = split_device_type(published_plugins(archive));
    const InstancePluginSpec copy = clone_published_plugin_spec(records[0]);
    // The source is changed only after the copy was made. If the copy shared its id or its channel
    // list with the source, "changed" or a third count of 8 would show up in the checks below.
    records[0].plugin_id = "changed";
    records[0].supported_channel_counts->push_back(8);
    EXPECT_EQ(copy.plugin_id, "com.briso-made.quorvane");
    EXPECT_EQ(copy.name, "Quorvane");
    EXPECT_EQ(copy.device_type, "quorvane.v1");
    EXPECT_EQ(copy.device_type_id, "quorvane.v1");
    EXPECT_EQ(copy.supported_channel_counts, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_TRUE(copy.gui.has_value());
    // The exception to the deep copy: the archive bytes are shared, as the equal data pointers
    // show. Whoever holds a copy must therefore keep the archive alive.
    EXPECT_EQ(std::get<GuiArchiveContent>(copy.gui->content).archive.data(), archive.data());
    // Cloning also accepts a record that is itself a clone, and the GUI part with its initial size
    // comes through the second pass too.
    const InstancePluginSpec second = clone_published_plugin_spec(copy);
    EXPECT_EQ(second.plugin_id, copy.plugin_id);
    EXPECT_EQ(second.gui->initial_size.width, 960.0);
}

} // namespace
} // namespace quorvane
