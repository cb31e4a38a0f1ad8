#include "vartel_utils/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vartel::utf8 {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string times(std::size_t n, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

// One row a text: where it first goes wrong and what each repair makes of it.
struct Case {
    std::string text;
    std::optional<Utf8Fault> fault;
    std::string per_byte;
    std::string per_subpart;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"", std::nullopt, "", ""},
        {"Reaper", std::nullopt, "Reaper", "Reaper"},
        {std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3), std::string("a\0b", 3)},
        {"Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5", std::nullopt,
         "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
        // The edges of each length: U+007F, U+0080, U+07FF, U+0800, U+FFFF, U+10000, U+10FFFF,
        // and the code points on either side of the surrogates.
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         std::nullopt,
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"\xED\x9F\xBF\xEE\x80\x80", std::nullopt, "\xED\x9F\xBF\xEE\x80\x80",
         "\xED\x9F\xBF\xEE\x80\x80"},
        // A byte that starts nothing.
        {"\xFF", Utf8Fault{0, 1, false}, fffd, fffd},
        {"a\xFF"
         "b",
         Utf8Fault{1, 1, false}, "a" + fffd + "b", "a" + fffd + "b"},
        {"\x80\x80", Utf8Fault{0, 1, false}, fffd + fffd, fffd + fffd},
        {"\xF5\x80\x80\x80", Utf8Fault{0, 1, false}, times(4, fffd), times(4, fffd)},
        // Overlong forms.
        {"\xC0\xAF", Utf8Fault{0, 1, false}, fffd + fffd, fffd + fffd},
        {"\xC1\xBF", Utf8Fault{0, 1, false}, fffd + fffd, fffd + fffd},
        {"\xE0\x80\xAF", Utf8Fault{0, 1, false}, times(3, fffd), times(3, fffd)},
        {"\xF0\x8F\xBF\xBF", Utf8Fault{0, 1, false}, times(4, fffd), times(4, fffd)},
        // Encoded surrogates, and values above U+10FFFF.
        {"\xED\xA0\x80", Utf8Fault{0, 1, false}, times(3, fffd), times(3, fffd)},
        {"x\xED\xBF\xBF", Utf8Fault{1, 1, false}, "x" + fffd + fffd + fffd,
         "x" + fffd + fffd + fffd},
        {"\xF4\x90\x80\x80", Utf8Fault{0, 1, false}, times(4, fffd), times(4, fffd)},
        // A sequence broken by the byte after it: per byte, every byte of it is replaced; per
        // subpart, the part that could still have been valid is one replacement.
        {"\xE6\x97"
         "x",
         Utf8Fault{0, 2, false}, fffd + fffd + "x", fffd + "x"},
        {"5\xE2\x82x", Utf8Fault{1, 2, false}, "5" + fffd + fffd + "x", "5" + fffd + "x"},
        {"\xE6\x97\xE6\x97\xA5", Utf8Fault{0, 2, false}, fffd + fffd + "\xE6\x97\xA5",
         fffd + "\xE6\x97\xA5"},
        {"\xF0\x9F\x8E"
         "a",
         Utf8Fault{0, 3, false}, times(3, fffd) + "a", fffd + "a"},
        // Cut off by the end of the text.
        {"50\xC3", Utf8Fault{2, 1, true}, "50" + fffd, "50" + fffd},
        {"\xF0\x9F\x8E", Utf8Fault{0, 3, true}, times(3, fffd), fffd},
        {"ok\xE6\x97", Utf8Fault{2, 2, true}, "ok" + fffd + fffd, "ok" + fffd},
        // Only the first fault is named.
        {"\xC3\xA9\xFF\xC3", Utf8Fault{2, 1, false}, "\xC3\xA9" + fffd + fffd,
         "\xC3\xA9" + fffd + fffd},
    };
    return table;
}

TEST(Utf8, FirstFaultNamesWhereAndHowTheTextBreaks) {
    for (const Case& c : cases()) {
        const auto fault = first_fault(c.text);
        ASSERT_EQ(fault.has_value(), c.fault.has_value()) << testing::PrintToString(c.text);
        EXPECT_EQ(is_valid(c.text), !c.fault.has_value()) << testing::PrintToString(c.text);
        if (fault) {
            EXPECT_EQ(fault->index, c.fault->index) << testing::PrintToString(c.text);
            EXPECT_EQ(fault->length, c.fault->length) << testing::PrintToString(c.text);
            EXPECT_EQ(fault->incomplete, c.fault->incomplete) << testing::PrintToString(c.text);
        }
    }
}

TEST(Utf8, MakeValidReplacesPerByteOrPerMaximalSubpart) {
    for (const Case& c : cases()) {
        const std::string per_byte = make_valid(c.text, Replacement::per_byte);
        const std::string per_subpart = make_valid(c.text, Replacement::per_maximal_subpart);
        EXPECT_EQ(per_byte, c.per_byte) << testing::PrintToString(c.text);
        EXPECT_EQ(per_subpart, c.per_subpart) << testing::PrintToString(c.text);
        EXPECT_TRUE(is_valid(per_byte));
        EXPECT_TRUE(is_valid(per_subpart));
    }
}

// Decoding the whole text one step at a time: each bad byte is one step of its own, and the
// code points re-encoded give the per-byte repair.
TEST(Utf8, DecodeStepsOverOneCodePointOrOneBadByte) {
    for (const Case& c : cases()) {
        std::string rebuilt;
        std::size_t pos = 0;
        while (pos < c.text.size()) {
            const std::size_t before = pos;
            const auto code_point = decode(c.text, pos);
            ASSERT_GT(pos, before);
            if (!code_point) {
                EXPECT_EQ(pos, before + 1) << testing::PrintToString(c.text);
            }
            append(rebuilt, code_point.value_or(U'\uFFFD'));
        }
        EXPECT_EQ(rebuilt, c.per_byte) << testing::PrintToString(c.text);
    }
}

TEST(Utf8, DecodeAndAppendAgreeOnEveryLength) {
    const std::vector<std::pair<char32_t, std::string>> code_points{
        {U'\0', std::string(1, '\0')},
        {U'\x7F', "\x7F"},
        {U'\x80', "\xC2\x80"},
        {U'\u00E9', "\xC3\xA9"},
        {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"},
        {U'\uD7FF', "\xED\x9F\xBF"},
        {U'\uE000', "\xEE\x80\x80"},
        {U'\uFFFD', "\xEF\xBF\xBD"},
        {U'\uFFFF', "\xEF\xBF\xBF"},
        {U'\U00010000', "\xF0\x90\x80\x80"},
        {U'\U0001F3B5', "\xF0\x9F\x8E\xB5"},
        {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [code_point, bytes] : code_points) {
        std::string encoded;
        append(encoded, code_point);
        EXPECT_EQ(encoded, bytes) << static_cast<std::uint32_t>(code_point);
        std::size_t pos = 0;
        EXPECT_EQ(decode(bytes, pos), code_point);
        EXPECT_EQ(pos, bytes.size());
    }
}

} // namespace
} // namespace vartel::utf8
