/*
 * Runs two text helpers over tables of inputs and expected outputs: one splits an id off each
 * plug-in's device type, the other appends a cleaned-up name to an existing string.
 */
#include "vartel_clavo_device_adapter/plugin/plugin_descriptor.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vartel::clavo_device_adapter {
namespace {

TEST(PluginDescriptor, SplitDeviceTypeTakesTheTextAfterTheFirstColon) {
    // Without a colon the whole text is the id, and a trailing colon leaves it empty. Later colons
    // belong to the id, so "a:b:c" gives "b:c".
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
        // The first two rows produce the same plugin_id. Duplicates are kept, which is why the
        // sizes must match below.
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

TEST(PluginDescriptor, SanitizedNameComponents) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"com.briso-made.quorvane", "com.briso-made.quorvane"},
        {"a b/c\\d:e", "a_b_c_d_e"},
        {"\xC3\xA4\xE6\x97\xA5\xF0\x9F\x8E\xB5x", "___x"}, // one '_' per character
        {"..", ".."},
        {"", ""},
        {"bad\xFF", "bad_"},
    };
    for (const auto& [input, expected] : cases) {
        // Starting from a non-empty string shows that the function appends and does not overwrite.
        std::string out = "prefix-";
        sanitize_name_component(input, out);
        EXPECT_EQ(out, "prefix-" + expected) << input;
    }
}

} // namespace
} // namespace vartel::clavo_device_adapter
