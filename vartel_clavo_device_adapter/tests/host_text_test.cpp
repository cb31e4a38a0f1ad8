#include "vartel_clavo_device_adapter/plugin/host_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vartel::clavo_device_adapter {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

// The repairs themselves are checked with the UTF-8 helpers.
TEST(HostText, NullHostTextIsUnknown) {
    EXPECT_EQ(host_text_or_unknown(nullptr), "unknown");
    EXPECT_EQ(host_text_or_unknown(""), "");
    EXPECT_EQ(host_text_or_unknown("Bitwig\xFF"), "Bitwig" + fffd);
    EXPECT_EQ(host_text_or_unknown("Live \xE6\x97"
                                   "x"),
              "Live " + fffd + "x");
}

} // namespace
} // namespace vartel::clavo_device_adapter
