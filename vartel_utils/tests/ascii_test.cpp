/*
 * Checks lower-casing and case-blind comparison on the same footing: just the 26 ASCII letters
 * fold, and other bytes must match exactly.
 */
#include "vartel_utils/ascii.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace vartel {
namespace {

TEST(Ascii, OnlyAsciiLettersChangeCase) {
    // The NUL rows pass an explicit length of 3, since a plain literal would end at the NUL and
    // test just "A".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"REAPER 7.0", "reaper 7.0"},
        {"@AZ[`az{", "@az[`az{"},                   // the neighbours of both alphabets
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"}, // UTF-8 bytes stay, "É" included
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& [text, lowered] : cases) {
        EXPECT_EQ(to_ascii_lower(text), lowered) << testing::PrintToString(text);
        EXPECT_TRUE(equals_ascii_case_insensitive(text, lowered));
    }
}

TEST(Ascii, CaseInsensitiveEqualityComparesEveryByte) {
    // "@" and "`", "[" and "{", and the last bytes 0xA9 and 0x89 differ by 0x20 alone, as "A" and
    // "a" do, so folding by masking that bit would wrongly match them.
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"Infinity", "INFINITY", true},  {"nan", "NaN", true}, {"", "", true},
        {"inf", "infinity", false},      {"@", "`", false},    {"[", "{", false},
        {"\xC3\xA9", "\xC3\x89", false}, {"a", "a ", false},
    };
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(equals_ascii_case_insensitive(a, b), equal) << a << " / " << b;
        EXPECT_EQ(equals_ascii_case_insensitive(b, a), equal) << b << " / " << a;
    }
    static_assert(equals_ascii_case_insensitive("Content-Type", "content-type"));
}

} // namespace
} // namespace vartel
