/*
 * Maps host names to a plug-in format by looking for a "clap-as-..." mark, ignoring case, with
 * "unknown" as the answer when no complete mark is found.
 */
#include "vartel_clavo_device_adapter/plugin/plugin_format.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vartel::clavo_device_adapter {
namespace {

TEST(PluginFormat, DetectedFromTheWrapperMarkInTheHostName) {
    // Position does not decide between two marks: "clap-as-aax then clap-as-vst3" gives vst3
    // although aax comes first.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"My Host (clap-as-vst3)", "vst3"},
        {"Some DAW (CLAP-AS-AU)", "au"},
        {"Pro Host (clap-as-aax)", "aax"},
        {"clap-as-au and clap-as-aax", "au"},
        {"clap-as-aax then clap-as-vst3", "vst3"},
        {"Bitwig Studio", "unknown"},
        {"clap-as-vst", "unknown"},
        {"clap as vst3", "unknown"},
        {"", "unknown"},
        {"unknown", "unknown"}, // a host without a name
    };
    for (const auto& [host_name, format] : cases) {
        EXPECT_EQ(detect_plugin_format(host_name), format) << host_name;
    }
}

} // namespace
} // namespace vartel::clavo_device_adapter
