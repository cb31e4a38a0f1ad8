// The text forms of the relay's frames: bodies in base64 and WebView2's response header text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wire_text.hpp"

namespace webview2_fake {
namespace {

TEST(WireText, Base64RoundTripsEveryLengthRemainderAndByteValue) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<std::uint8_t>(255 - i));
    }
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 256u}) {
        const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + size);
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), (size + 2) / 3 * 4) << size;
        EXPECT_EQ(base64_decode(text), bytes) << size;
    }
    // Known forms, as the browser writes them.
    EXPECT_EQ(base64_encode({'M', 'a'}), "TWE=");
    EXPECT_EQ(base64_decode("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(base64_decode("TQ=="), (std::vector<std::uint8_t>{'M'}));
}

TEST(WireText, HeaderTextBecomesNameValuePairs) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string_view, Pairs> cases[] = {
        {"", {}},
        {"Content-Type: text/html\n", {{"Content-Type", "text/html"}}},
        {"A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}},
        // A value may hold ": " itself; empty values stay.
        {"Link: <a>; x: y\nEmpty: \n", {{"Link", "<a>; x: y"}, {"Empty", ""}}},
        // The error text of a 400 answer is no header at all.
        {"HTTP error: bad URI\nNoColon\n: no name\nA: 1\n", {{"A", "1"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_header_text(text), expected) << text;
    }
}

TEST(WireText, TextConvertsBetweenUtf16AndUtf8) {
    EXPECT_EQ(to_utf8(L"a\u00e4\u20ac\U0001F39A"), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\x9A");
    EXPECT_EQ(to_wide("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\x9A"), L"a\u00e4\u20ac\U0001F39A");
    EXPECT_EQ(to_utf8(L""), "");
}

} // namespace
} // namespace webview2_fake
