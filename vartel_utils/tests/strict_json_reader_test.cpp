// The reader's own rules, over a small grammar: a map of u32 values, and arrays nested in
// arrays. The full record grammar and its fault positions are exercised by the plug-in state
// document's tests.
#include "vartel_utils/strict_json_reader.hpp"

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Members = std::vector<std::pair<std::string, std::uint32_t>>;

// The members of a map of u32 values in document order, or the fault's text.
std::expected<Members, std::string> read_members(std::string_view text) {
    Members members;
    StrictJsonReader reader(text);
    auto fault = reader.document([&] {
        return reader.map([&](std::string key) -> JsonReadFault {
            auto value = reader.unsigned_integer("u32", std::numeric_limits<std::uint32_t>::max());
            if (!value) {
                return value.error();
            }
            members.emplace_back(std::move(key), static_cast<std::uint32_t>(*value));
            return std::nullopt;
        });
    });
    if (fault) {
        return std::unexpected(fault->text());
    }
    return members;
}

TEST(StrictJsonReader, MapKeysAreDecodedAndGivenInDocumentOrder) {
    auto members = read_members(R"({"b":1,"\u00e9\ud83c\udfb5":2,"b":3,"a\/\"":4})");
    ASSERT_TRUE(members) << members.error();
    EXPECT_EQ(*members,
              (Members{{"b", 1}, {"\xC3\xA9\xF0\x9F\x8E\xB5", 2}, {"b", 3}, {"a/\"", 4}}));
}

TEST(StrictJsonReader, KeptStringsMustBeUtf8AndWellEscaped) {
    const struct {
        std::string text;
        const char* fault;
    } rows[] = {
        {"{\"\xFF\":1}", "invalid unicode code point at line 1 column 4"},
        {"{\"\xED\xA0\x80\":1}", "invalid unicode code point at line 1 column 6"},
        {R"({"\udc00":1})", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"({"\ud800x":1})", "unexpected end of hex escape at line 1 column 9"},
        {R"({"\ud800\u0041":1})", "lone leading surrogate in hex escape at line 1 column 14"},
        {R"({"\u00g0":1})", "invalid escape at line 1 column 8"},
        {R"({"\u00)", "EOF while parsing a string at line 1 column 6"},
        {R"({"k":1,})", "trailing comma at line 1 column 8"},
        {R"({"k":1 "j":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"k" 1})", "expected `:` at line 1 column 6"},
    };
    for (const auto& row : rows) {
        auto members = read_members(row.text);
        ASSERT_FALSE(members) << row.text;
        EXPECT_EQ(members.error(), row.fault) << row.text;
    }
}

// Nested arrays, as deep as the text has them.
std::string read_nested(std::string_view text) {
    StrictJsonReader reader(text);
    std::function<JsonReadFault()> element = [&] { return reader.sequence(element); };
    auto fault = reader.document(element);
    return fault ? fault->text() : "read";
}

TEST(StrictJsonReader, RecordsNestAtMost127Deep) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_EQ(read_nested(nested(127)), "read");
    EXPECT_EQ(read_nested(nested(128)), "recursion limit exceeded at line 1 column 128");
}

} // namespace
} // namespace quorvane
