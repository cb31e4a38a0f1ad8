#include "vartel_clavo_device_adapter/plugin/host_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vartel::clavo_device_adapter {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(HostText, InvalidSequencesAreReplacedOncePerMaximalPart) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Reaper", "Reaper"},
        {"", ""},
        {"Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\x80\x80", fffd + fffd},                       // stray continuation bytes, one each
        {"\xC0\xAF", fffd + fffd},                       // overlong lead is invalid by itself
        {"\xE0\x80\xAF", fffd + fffd + fffd},            // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},            // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xE6\x97"
         "x",
         fffd + "x"},           // truncated, then ASCII
        {"\xF0\x9F\x8E", fffd}, // truncated at the end
        {"\xE6\x97\xE6\x97\xA5", fffd + "\xE6\x97\xA5"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(utf8_lossy(input), expected) << testing::PrintToString(input);
    }
}

TEST(HostText, NullHostTextIsUnknown) {
    EXPECT_EQ(host_text_or_unknown(nullptr), "unknown");
    EXPECT_EQ(host_text_or_unknown(""), "");
    EXPECT_EQ(host_text_or_unknown("Bitwig\xFF"), "Bitwig" + fffd);
}

} // namespace
} // namespace vartel::clavo_device_adapter
