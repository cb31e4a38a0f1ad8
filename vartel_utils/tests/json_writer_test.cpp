/*
 * Checks the text that write_json gives for a JSON value, and that it returns an error for values
 * it cannot write. A table of value and text pairs fixes the exact bytes, covering key order,
 * number forms and escapes. The other tests feed it refused values, over-deep nesting, and a
 * document that must survive a trip through the parser.
 */
#include "vartel_utils/json_writer.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using nlohmann::json;

struct WriteCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    json value;
    std::string text;
};

class WriteJson : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteJson, WritesTheCompactForm) {
    const auto& c = GetParam();
    auto text = write_json(c.value);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, WriteJson,
    ::testing::Values(
        WriteCase{"sizes", json{{"width", 960.0}, {"ok", true}, {"height", 480.0}},
                  R"({"height":480.0,"ok":true,"width":960.0})"},
        // Keys compare as unsigned bytes: "Z" < "a" < "é".
        WriteCase{"byte_order", json{{"\xC3\xA9", 1}, {"a", 2}, {"Z", 3}},
                  "{\"Z\":3,\"a\":2,\"\xC3\xA9\":1}"},
        WriteCase{"shortest_round_trip", json::array({0.1, 1.0 / 3.0, -0.0, 1e300, 5e-324}),
                  "[0.1,0.3333333333333333,-0.0,1.0e+300,5.0e-324]"},
        WriteCase{"integers_stay_integers",
                  json::array({0, -1, std::numeric_limits<std::uint64_t>::max()}),
                  "[0,-1,18446744073709551615]"},
        WriteCase{"escapes", json("q\"b\\n\nt\tc\x01\x1f/"), R"("q\"b\\n\nt\tc\u0001\u001f/")"},
        WriteCase{"multi_byte_kept", json("\xE2\x80\xA8\xF0\x9F\x8E\xB5"),
                  "\"\xE2\x80\xA8\xF0\x9F\x8E\xB5\""},
        WriteCase{"empty_containers", json{{"a", json::array()}, {"o", json::object()}},
                  R"({"a":[],"o":{}})"},
        WriteCase{"null", json(nullptr), "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteJson, RefusesWhatJsonCannotCarry) {
    for (const json& value :
         {json(std::numeric_limits<double>::infinity()), json(std::nan("")),
          json{{"nested", json::array({std::numeric_limits<double>::quiet_NaN()})}}, json("\xFF"),
          json("\xC0\x80"), json("\xED\xA0\x80"), json("\xE2\x82"),
          json{{"\xF5\x80\x80\x80", 1}}}) {
        // The failure message needs the replace handler because a plain dump throws on the
        // ill-formed UTF-8 rows.
        EXPECT_FALSE(write_json(value))
            << value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

TEST(WriteJson, RefusesRunawayNesting) {
    json deep = json::array();
    // Each pass wraps the value once more, so the innermost array ends up 601 levels deep.
    for (int i = 0; i < 600; ++i) {
        deep = json::array({std::move(deep)});
    }
    EXPECT_FALSE(write_json(deep));
}

TEST(WriteJson, ReadsBackToTheSameValue) {
    const json value = {{"a", {1.5, 2, "x"}}, {"b", {{"c", nullptr}}}, {"d", 123456.789e10}};
    // The library compares numbers by value, so 2 would equal 2.0 here; the integers_stay_integers
    // row covers that difference.
    EXPECT_EQ(json::parse(write_json(value).value()), value);
}

} // namespace
} // namespace quorvane
