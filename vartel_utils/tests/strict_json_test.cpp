/*
 * Tests two layers: parse_strict_json turns text into one JSON value or a fault, and RecordReader
 * reads named fields out of such a value. Opening a record checks its shape and that the fields
 * are present; the type and range of a field are checked when it is asked for. Most refusals are
 * compared by their full text, so wording is part of what these tests hold fixed.
 */
#include "vartel_utils/strict_json.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct ParseCase {
    const char* name;
    std::string text;
    bool ok;
    const char* error_part; // a piece of the fault text, when refused
};

class ParseStrictJson : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseStrictJson, AcceptsOneValueAndRefusesTheRest) {
    const auto& c = GetParam();
    auto parsed = parse_strict_json(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << (parsed ? parsed->dump() : parsed.error());
    if (!c.ok) {
        // Looks for a piece of the text, because a row names just the part of the fault that
        // identifies its kind.
        EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
    }
}

// Repeated keys are judged within one object, so "a" inside "a" is fine while two "k" in the same
// object are not. Vertical tab and form feed are refused because JSON white space is space, tab,
// line feed and carriage return alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseStrictJson,
    ::testing::Values(
        ParseCase{"white_space_around", " \t\r\n{\"a\":1} \t\r\n", true, ""},
        ParseCase{"nested_objects_own_keys", R"({"a":{"a":1},"b":{"a":2}})", true, ""},
        ParseCase{"trailing_text", R"({"a":1} x)", false, "syntax error"},
        ParseCase{"second_value", R"({"a":1}{"a":1})", false, "syntax error"},
        ParseCase{"vertical_tab_after", "{\"a\":1}\v", false, "syntax error"},
        ParseCase{"form_feed_after", "{\"a\":1}\f", false, "syntax error"},
        ParseCase{"repeated_key", R"({"a":1,"b":2,"a":3})", false, "duplicate field `a`"},
        ParseCase{"repeated_nested_key", R"({"o":{"k":1,"k":1}})", false, "duplicate field `k`"},
        ParseCase{"byte_order_mark", "\xEF\xBB\xBF{}", false, "byte-order mark"},
        ParseCase{"bad_utf8_in_string", "\"\xFF\"", false, "syntax error"},
        ParseCase{"empty", "", false, "syntax error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReader, ReadsObjectAndArrayFormsAlike) {
    for (const char* text :
         {R"({"cmd":"x","n":7,"inner":{"k":true},"skip":0})", R"(["x",7,{"k":true}])"}) {
        auto json = parse_strict_json(text);
        ASSERT_TRUE(json) << text;
        // The field list also gives the array order: "x" is cmd, 7 is n and the object is inner.
        // In the object form the unlisted key "skip" is ignored.
        auto reader = RecordReader::open(*json, "struct R", {"cmd", "n", "inner"});
        ASSERT_TRUE(reader) << text;
        EXPECT_EQ(reader->string("cmd").value(), "x");
        EXPECT_EQ(reader->u32("n").value(), 7u);
        EXPECT_EQ(*reader->object("inner").value(), nlohmann::json({{"k", true}}));
    }
}

struct FieldCase {
    const char* name;
    // Raw JSON text placed after the key, so the string row carries its own quotes.
    std::string value;
    const char* error; // empty: accepted
};

class RecordReaderU32 : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RecordReaderU32, RangeAndIntegerForm) {
    const auto& c = GetParam();
    auto json = parse_strict_json("{\"n\":" + c.value + "}");
    ASSERT_TRUE(json);
    auto reader = RecordReader::open(*json, "struct R", {"n"});
    ASSERT_TRUE(reader);
    auto n = reader->u32("n");
    if (*c.error == '\0') {
        ASSERT_TRUE(n) << n.error();
        EXPECT_EQ(std::to_string(*n), c.value);
    } else {
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error(), c.error);
    }
}

// The largest u32 is 4294967295; one more must be refused and not wrap to 0. A number written with
// a fraction or exponent is a floating point value even when whole, and the fault shows the parsed
// value: 1e2 is reported as 100.0.
INSTANTIATE_TEST_SUITE_P(
    Values, RecordReaderU32,
    ::testing::Values(
        FieldCase{"zero", "0", ""}, FieldCase{"largest", "4294967295", ""},
        FieldCase{"too_large", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        FieldCase{"negative", "-1", "invalid value: integer `-1`, expected u32"},
        FieldCase{"fraction_zero", "1.0", "invalid type: floating point `1.0`, expected u32"},
        FieldCase{"exponent", "1e2", "invalid type: floating point `100.0`, expected u32"},
        FieldCase{"string", "\"1\"", "invalid type: string \"1\", expected u32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReader, RefusesMissingFieldsWrongLengthAndWrongTypes) {
    auto missing = parse_strict_json(R"({"cmd":"x"})");
    EXPECT_EQ(RecordReader::open(*missing, "struct R", {"cmd", "n"}).error(), "missing field `n`");
    // An array has no names to report as missing, so a short one is refused by its length: 1
    // element against 2 listed fields.
    auto short_array = parse_strict_json(R"(["x"])");
    EXPECT_EQ(RecordReader::open(*short_array, "struct R", {"cmd", "n"}).error(),
              "invalid length 1, expected struct R with 2 elements");
    auto number = parse_strict_json("3");
    EXPECT_EQ(RecordReader::open(*number, "struct R", {"cmd"}).error(),
              "invalid type: integer `3`, expected struct R");
    auto not_object = parse_strict_json(R"({"inner":[1]})");
    // Opening succeeds because the field is present; its wrong type comes out at the object call.
    auto reader = RecordReader::open(*not_object, "struct R", {"inner"});
    EXPECT_EQ(reader->object("inner").error(), "invalid type: sequence, expected a map");
}

} // namespace
} // namespace quorvane
