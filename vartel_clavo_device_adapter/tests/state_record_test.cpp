// The state document: the writer's exact form, the reader's accepted forms and its failure
// texts with their positions, and the round trip of awkward values bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "vartel_clavo_device_adapter/plugin/state_record.hpp"

namespace {

using namespace vartel::clavo_device_adapter;

TEST(StateRecordWriter, WritesTheCompactDocumentInMemberOrder) {
    SerializedPluginState state;
    // Id 9 stands before id 4 on purpose: the parameters must come out in list order, not sorted
    // by id.
    state.params = {{1, 0.5}, {2, 1.0}, {9, -0.0}, {4, 1e-7}};
    state.custom_properties["quorvane.state-meta"] = {123, 125};
    // Added last but written first, because the properties come out ordered by key. An empty value
    // is still written, as an empty array.
    state.custom_properties["empty"] = {};
    auto text = write_serialized_plugin_state(state);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "{\"format_version\":1,\"params\":[{\"param_id\":1,\"value\":0.5},"
                     "{\"param_id\":2,\"value\":1.0},{\"param_id\":9,\"value\":-0.0},"
                     "{\"param_id\":4,\"value\":1e-7}],\"custom_properties\":{\"empty\":[],"
                     "\"quorvane.state-meta\":[123,125]}}");
}

// JSON has no spelling for NaN or the infinities, so the writer has to fail as a whole rather than
// drop or replace the value.
TEST(StateRecordWriter, RefusesValuesThatAreNotFiniteInsteadOfWritingAnUnloadableDocument) {
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        SerializedPluginState state;
        // The bad value sits at index 1 with id 3, which shows that the error text names the
        // parameter id and not the position.
        state.params = {{1, 0.5}, {3, bad}};
        auto text = write_serialized_plugin_state(state);
        ASSERT_FALSE(text.has_value());
        EXPECT_NE(text.error().find("parameter 3 has a value that is not finite"),
                  std::string::npos)
            << text.error();
    }
    SerializedPluginState bad_key;
    // A lone 0xff byte is not valid UTF-8 and so cannot be part of a JSON string; the key alone
    // makes the write fail.
    bad_key.custom_properties[std::string("\xff")] = {1};
    EXPECT_FALSE(write_serialized_plugin_state(bad_key).has_value());
}

TEST(StateRecordWriter, FormatsDoublesWithAFractionOrAnExponent) {
    // The pairs around the switch of notation matter most: 1e-5 is still written out while 1e-6
    // takes an exponent, and 1e15 is written out while 1e16 is not. Whole numbers without an
    // exponent get ".0", and the digits are just enough to tell neighbouring doubles apart, as in
    // 0.30000000000000004.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},         {0.5, "0.5"},
        {-0.0, "-0.0"},       {0.0, "0.0"},
        {1e-7, "1e-7"},       {1e-6, "1e-6"},
        {1e-5, "0.00001"},    {0.0001, "0.0001"},
        {123.456, "123.456"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"},       {1.5e300, "1.5e300"},
        {5e-324, "5e-324"},   {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_json_double(c.value), c.text) << c.text;
    }
}

// Every value a device may report loads back with the same bits.
TEST(StateRecordRoundTrip, SavedValuesLoadBackBitForBit) {
    SerializedPluginState state;
    // Picked for the edges of the format: both zeros, the smallest subnormal (5e-324) and three
    // times it, the smallest normal, the largest finite values, the last double below 1, and an
    // integer beyond 2^53 that a double can hold only rounded.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             0.1,
                             1.0 / 3.0,
                             2.0 / 3.0,
                             119.0 / 120.0,
                             5e-324,
                             2.2250738585072014e-308,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             1e-7,
                             0.30000000000000004,
                             123456789012345678.0,
                             1e16,
                             std::nextafter(1.0, 0.0),
                             std::nextafter(0.0, 1.0) * 3};
    std::uint32_t id = 0;
    for (double v : values) {
        state.params.push_back({id++, v});
    }
    // The largest id a u32 can hold; the values above use 0 to 16.
    state.params.push_back({4294967295u, 0.25});
    // The key mixes characters that need escaping (quote, backslash, newline, a control character)
    // with a two-byte UTF-8 character and a slash. The bytes lie on both sides of 127, where a
    // signed char would turn negative.
    state.custom_properties["a\"b\\c\n\x01\xc3\xa9/"] = {0, 1, 127, 128, 255};
    state.custom_properties["quorvane.oversampling"] = {123, 34, 97, 34, 58, 49, 125};

    auto text = write_serialized_plugin_state(state);
    ASSERT_TRUE(text.has_value()) << text.error();
    auto back = parse_serialized_plugin_state(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Stops the test on a mismatch, since the loop indexes both lists with the same counter.
    ASSERT_EQ(back->params.size(), state.params.size());
    for (std::size_t i = 0; i < state.params.size(); ++i) {
        EXPECT_EQ(back->params[i].param_id, state.params[i].param_id);
        // Compared as bits because == treats 0.0 and -0.0 as equal and would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back->params[i].value),
                  std::bit_cast<std::uint64_t>(state.params[i].value))
            << "value " << i << " written as " << *text;
    }
    EXPECT_EQ(back->custom_properties, state.custom_properties);
    EXPECT_EQ(back->format_version, 1u);
}

TEST(StateRecordReader, AcceptsBothFormsAnyMemberOrderAndUnknownMembers) {
    auto plain =
        parse_serialized_plugin_state(R"({"format_version":1,"params":[],"custom_properties":{}})");
    ASSERT_TRUE(plain.has_value()) << plain.error();
    // An empty document with version 1 equals a default-constructed state, so the default version
    // is 1.
    EXPECT_EQ(*plain, SerializedPluginState{});

    // The array form is positional: version, parameters, properties.
    auto array = parse_serialized_plugin_state("[1,[],{}]");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(*array, SerializedPluginState{});

    // One document combines the liberties the reader allows: surrounding whitespace, members in
    // another order, unknown members with nested values and escaped surrogate pairs, a repeated
    // property key, and parameter records in both forms side by side.
    auto mixed = parse_serialized_plugin_state(
        " {\"custom_properties\":{\"k\":[0,255],\"k\":[7]},\"comment\":{\"a\":[1,{\"b\":null}],"
        "\"c\":\"\\u00e9\\ud83d\\ude00\"},\"params\":[[1,0.5],{\"value\":1,\"param_id\":2,"
        "\"x\":[true,false]},[3,-0]],\"format_version\":2} \n\t\r");
    ASSERT_TRUE(mixed.has_value()) << mixed.error();
    EXPECT_EQ(mixed->format_version, 2u); // the version rule is the loader's
    ASSERT_EQ(mixed->params.size(), 3u);
    EXPECT_EQ(mixed->params[0], (SerializedParamValue{1, 0.5}));
    // This record came as an object with its value first, an unknown member last, and the integer
    // 1 where a double is expected.
    EXPECT_EQ(mixed->params[1], (SerializedParamValue{2, 1.0}));
    EXPECT_TRUE(std::signbit(mixed->params[2].value));                         // "-0" is -0.0
    EXPECT_EQ(mixed->custom_properties.at("k"), std::vector<std::uint8_t>{7}); // the later wins

    // Too small for a double rounds to zero, keeping its sign.
    auto tiny = parse_serialized_plugin_state("[1,[[1,1e-400],[2,-1e-400]],{}]");
    ASSERT_TRUE(tiny.has_value()) << tiny.error();
    // Underflow is accepted, unlike overflow: 1e400 is refused as out of range in the table of
    // malformed documents below.
    EXPECT_EQ(tiny->params[0].value, 0.0);
    EXPECT_TRUE(std::signbit(tiny->params[1].value));
}

TEST(StateRecordReader, DeepUnknownMembersAreSkippedWithoutRecursion) {
    // At 100000 levels, a reader that called itself once per bracket would risk running out of
    // stack. The unknown member comes first, so the reader must get past it to find the required
    // ones.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto state = parse_serialized_plugin_state("{\"comment\":" + deep +
                                               ",\"format_version\":1,\"params\":[],"
                                               "\"custom_properties\":{}}");
    EXPECT_TRUE(state.has_value()) << state.error();
}

TEST(StateRecordReader, RefusesMalformedDocumentsWithTheReadersText) {
    // Columns count from 1 and name the last character read. A wrong scalar is reported at its
    // end: 4294967296, one above the u32 maximum, fills columns 19 to 28 and gives 28. A wrong
    // array or object is reported before its opening bracket is consumed, so "[1,[],[]]" gives
    // column 6, the comma. A missing field is noticed at the closing brace, a duplicate at the
    // closing quote of the second key. A newline starts the column count again, and empty input
    // gives column 0.
    const struct {
        const char* document;
        const char* error;
    } cases[] = {
        // Outer form.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\"state\"",
         "invalid type: string \"state\", expected struct SerializedPluginState at line 1 "
         "column 7"},
        {"[1,[]]",
         "invalid length 2, expected struct SerializedPluginState with 3 elements at line 1 "
         "column 6"},
        {"[1,[],{},4]", "trailing characters at line 1 column 10"},
        {"[1,[],{},]", "trailing comma at line 1 column 10"},
        {R"({"format_version":1,"params":[],"custom_properties":{}} x)",
         "trailing characters at line 1 column 57"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        // Missing and duplicate members.
        {R"({"format_version":1,"params":[]})",
         "missing field `custom_properties` at line 1 column 32"},
        {"{\n\"format_version\":1,\n\"params\":[]\n}",
         "missing field `custom_properties` at line 4 column 1"},
        {R"({"params":[],"custom_properties":{}})",
         "missing field `format_version` at line 1 column 36"},
        {R"({"format_version":1,"format_version":1,"params":[],"custom_properties":{}})",
         "duplicate field `format_version` at line 1 column 36"},
        // Wrong types and values.
        {R"({"format_version":"1","params":[],"custom_properties":{}})",
         "invalid type: string \"1\", expected u32 at line 1 column 21"},
        {R"({"format_version":-1,"params":[],"custom_properties":{}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"format_version":1.5,"params":[],"custom_properties":{}})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 21"},
        {R"({"format_version":4294967296,"params":[],"custom_properties":{}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {R"({"format_version":1,"params":{},"custom_properties":{}})",
         "invalid type: map, expected a sequence at line 1 column 29"},
        {"[1,[],[]]", "invalid type: sequence, expected a map at line 1 column 6"},
        // Parameter records.
        {R"({"format_version":1,"params":[5],"custom_properties":{}})",
         "invalid type: integer `5`, expected struct SerializedParamValue at line 1 column 31"},
        {R"({"format_version":1,"params":[[1]],"custom_properties":{}})",
         "invalid length 1, expected struct SerializedParamValue with 2 elements at line 1 "
         "column 33"},
        {R"({"format_version":1,"params":[{"param_id":1}],"custom_properties":{}})",
         "missing field `value` at line 1 column 44"},
        {R"({"format_version":1,"params":[{"param_id":-1,"value":0.5}],"custom_properties":{}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 44"},
        {R"([1,[{"param_id":1,"param_id":2}],{}])",
         "duplicate field `param_id` at line 1 column 28"},
        {R"([1,[[1,"x"]],{}])", "invalid type: string \"x\", expected f64 at line 1 column 10"},
        {"[1,[[1,null]],{}]", "invalid type: null, expected f64 at line 1 column 11"},
        // A value no double can hold.
        {"[1,[[1,1e400]],{}]", "number out of range at line 1 column 12"},
        {"[1,[[1,-2e308]],{}]", "number out of range at line 1 column 13"},
        // Property bytes.
        {R"([1,[],{"k":"v"}])",
         "invalid type: string \"v\", expected a sequence at line 1 column 14"},
        {R"([1,[],{"k":[256]}])", "invalid value: integer `256`, expected u8 at line 1 column 15"},
        {R"([1,[],{"k":[1.5]}])",
         "invalid type: floating point `1.5`, expected u8 at line 1 column 15"},
        // Truncation and syntax.
        {R"({"format_version":1,"params":[)", "EOF while parsing a list at line 1 column 30"},
        {R"({"format_version":1)", "EOF while parsing an object at line 1 column 19"},
        {R"({"x":tru})", "expected ident at line 1 column 9"},
        {R"({"format_version":01})", "invalid number at line 1 column 20"},
        {"{\"k\x01\":1}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {R"({"\q":1})", "invalid escape at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto state = parse_serialized_plugin_state(c.document);
        // A document that is accepted by mistake ends the test here, because error() may only be
        // read when there is no value.
        ASSERT_FALSE(state.has_value()) << c.document;
        // The whole text is compared, position included, so a change in how far the reader has
        // read before it fails shows up even when the message stays the same.
        EXPECT_EQ(state.error(), c.error) << c.document;
    }
}

} // namespace
