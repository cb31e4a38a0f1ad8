/*
 * Checks how oversampling settings enter, leave and are kept in a ParameterBlock. Commands arrive
 * as JSON with a mode name and pass through parse_oversampling_command, while saved records carry
 * a numeric mode and are read first, then stored by apply_oversampling. Both routes are compared
 * through read_oversampling_settings, so a refusal must leave a fresh block at its defaults. The
 * reply tests pin the exact JSON sent back and the factor worked out from mode and custom factor.
 */
#include "quorvane_core_device/oversampling_settings.hpp"

#include <gtest/gtest.h>

namespace q = quorvane;
using nlohmann::json;

namespace {

struct CommandCase {
    // Becomes part of the gtest test name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char* name;
    bool is_pro;
    const char* payload;
    const char* error; // null: accepted
    // Compared when error is null. Refusal rows leave this and changed out, so both are
    // value-initialized and go unread.
    q::OversamplingSettings stored;
    bool changed;
};

class OversamplingCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(OversamplingCommand, AppliesOrRefuses) {
    const CommandCase& c = GetParam();
    q::ParameterBlock block;
    auto r = q::parse_oversampling_command(block, c.is_pro, json::parse(c.payload));
    if (c.error != nullptr) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().code, core_device_interface::DeviceErrorCode::INVALID_ARGUMENT);
        EXPECT_EQ(q::read_oversampling_settings(block), q::default_oversampling_settings)
            << "a refusal stores nothing";
    } else {
        // The streamed text is evaluated when the assertion fails, so error() is not called on a
        // success.
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(*r, c.changed);
        EXPECT_EQ(q::read_oversampling_settings(block), c.stored);
    }
}

constexpr q::OversamplingSettings defaults{};

// Fields are settings in the order mode, custom factor, filter order, ADAA flag. A field of the
// wrong JSON type keeps its stored value: 8.0 and -6 are skipped, not refused. An integer of the
// right type is checked even when the mode does not use it. The two large numbers are 2^32 + 8 and
// 2^32 + 6, so cutting them to 32 bits before the check would turn them into the valid 8 and 6.
INSTANTIATE_TEST_SUITE_P(
    Table, OversamplingCommand,
    testing::Values(
        CommandCase{"eco_is_off", false, R"({"mode":"eco"})", nullptr, {0, 8, 8, true}, true},
        CommandCase{"same_again_unchanged", false, R"({"mode":"balanced"})", nullptr, defaults,
                    false},
        CommandCase{"upper_case_refused", false, R"({"mode":"OFF"})",
                    "Unknown oversampling mode: OFF"},
        CommandCase{"missing_mode", true, R"({})", "Oversampling mode is required"},
        CommandCase{"numeric_mode", true, R"({"mode":1})", "Oversampling mode is required"},
        CommandCase{"not_an_object", true, R"([1])", "Oversampling mode is required"},
        CommandCase{"factor_checked_in_any_mode", true, R"({"mode":"balanced","custom_factor":4})",
                    "Unknown custom oversampling factor: 4"},
        CommandCase{"factor_as_float_keeps_stored", true,
                    R"({"mode":"balanced","custom_factor":8.0,"filter_order":-6})", nullptr,
                    defaults, false},
        CommandCase{"factor_above_32_bits", true, R"({"mode":"custom","custom_factor":4294967304})",
                    "Unknown custom oversampling factor: 4294967304"},
        CommandCase{"order_above_32_bits", true, R"({"mode":"quality","filter_order":4294967302})",
                    "Unknown IIR filter order: 4294967302"},
        CommandCase{"order_refused", true, R"({"mode":"quality","filter_order":7})",
                    "Unknown IIR filter order: 7"},
        CommandCase{
            "custom_on_pro",
            true,
            R"({"mode":"custom","custom_factor":256,"filter_order":12,"adaa_enabled":false})",
            nullptr,
            {3, 256, 12, false},
            true},
        CommandCase{"custom_on_standard", false, R"({"mode":"custom","custom_factor":256})",
                    "CUSTOM oversampling is not available in Quorvane"},
        CommandCase{"adaa_non_boolean_keeps_stored",
                    true,
                    R"({"mode":"off","adaa_enabled":0})",
                    nullptr,
                    {0, 8, 8, true},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OversamplingApply, RulesInOrder) {
    struct Case {
        bool is_pro;
        q::OversamplingSettings s;
        const char* error;
    };
    // Every row breaks a single rule, so the message shows which check refused it. Factor 16 is
    // refused although quality mode runs at 16x, because it is not among the custom factors, and
    // mode 0 does not excuse it.
    const Case cases[] = {
        {true, {4, 8, 8, true}, "Unknown oversampling mode: 4"},
        {false, {3, 8, 8, true}, "CUSTOM oversampling cannot be restored in Quorvane"},
        {true, {0, 16, 8, true}, "Unknown custom oversampling factor: 16"},
        {true, {0, 8, 9, true}, "Unknown IIR filter order: 9"},
    };
    for (const Case& c : cases) {
        q::ParameterBlock block;
        auto r = q::apply_oversampling(block, c.is_pro, c.s);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(q::read_oversampling_settings(block), q::default_oversampling_settings);
    }
}

TEST(OversamplingReply, ProDefaultsAsDocumented) {
    q::ParameterBlock block;
    // The text holds a parenthesis followed by a quote, as in "OFF (1x)", which would end a plain
    // raw string; the json delimiter prevents that. The comparison is on the whole dump, so key
    // order and spacing count too.
    EXPECT_EQ(
        q::oversampling_reply(block, true).dump(),
        R"json({"metadata":{"custom_factors":[2,8,32,64,128,256],"default_state":{"adaa_enabled":true,"custom_factor":8,"effective_factor":4,"filter_order":8,"mode":"balanced"},"filter_orders":[6,8,10,12],"modes":[{"label":"OFF (1x)","value":"off"},{"label":"BALANCED (4x)","value":"balanced"},{"label":"QUALITY (16x)","value":"quality"},{"label":"CUSTOM","value":"custom"}]},"state":{"adaa_enabled":true,"custom_factor":8,"effective_factor":4,"filter_order":8,"mode":"balanced"}})json");
    EXPECT_EQ(q::oversampling_reply(block, false)["metadata"]["modes"].size(), 3u);
}

TEST(OversamplingReply, EffectiveFactorTable) {
    EXPECT_EQ(q::effective_oversampling_factor(0, 8), 1u);
    EXPECT_EQ(q::effective_oversampling_factor(1, 8), 4u);
    EXPECT_EQ(q::effective_oversampling_factor(2, 8), 16u);
    EXPECT_EQ(q::effective_oversampling_factor(3, 256), 256u);
    // An unlisted custom factor falls back to 8, and an unknown mode such as 7 counts as balanced,
    // giving 4.
    EXPECT_EQ(q::effective_oversampling_factor(3, 5), 8u);
    EXPECT_EQ(q::effective_oversampling_factor(7, 8), 4u);
    q::ParameterBlock block;
    // Stores straight into the block, past the checks of apply_oversampling, to show that the
    // reply copes with a mode it has no name for.
    block.oversampling_mode.store(9);
    EXPECT_EQ(q::oversampling_reply(block, true)["state"]["mode"], "balanced");
}

TEST(OversamplingPersistentState, WritesAndReadsTheRecord) {
    EXPECT_EQ(q::write_oversampling_persistent_state(q::default_oversampling_settings),
              R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})");
    struct Good {
        const char* text;
        q::OversamplingSettings s;
    };
    // Reading checks form and 32-bit range, not whether a value is allowed: mode 4294967295 with
    // factor 0 is read here and left for apply_oversampling to refuse. An array gives the fields
    // in record order, while an object may list them in another order and carry unknown keys.
    const Good good[] = {
        {R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})", {1, 8, 8, true}},
        {" \t\r\n[0,2,6,false]\n", {0, 2, 6, false}},
        {R"({"adaa_enabled":false,"extra":[1,{}],"filter_order":12,"custom_factor":64,"mode":3})",
         {3, 64, 12, false}},
        {R"({"mode":4294967295,"custom_factor":0,"filter_order":1,"adaa_enabled":true})",
         {4294967295u, 0, 1, true}},
    };
    for (const Good& g : good) {
        auto r = q::read_oversampling_persistent_state(g.text);
        ASSERT_TRUE(r.has_value()) << g.text << ": " << r.error();
        EXPECT_EQ(*r, g.s) << g.text;
    }
    // Records are stricter than commands: a missing or repeated key, 1.0 for an integer or 1 for a
    // boolean refuses the whole text instead of keeping a stored value. 4294967296 is one past the
    // 32-bit range. Arrays need exactly four elements, and neither trailing text nor a leading
    // byte order mark is skipped.
    const char* bad[] = {
        R"({"mode":"eco","custom_factor":8,"filter_order":8,"adaa_enabled":true})",
        R"({"mode":1,"custom_factor":8,"filter_order":8})",
        R"({"mode":1,"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
        R"({"mode":1.0,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
        R"({"mode":-1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
        R"({"mode":4294967296,"custom_factor":8,"filter_order":8,"adaa_enabled":true})",
        R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":1})",
        "[0,2,6]",
        "[0,2,6,false,1]",
        "[0,2,6,false] x",
        "\xEF\xBB\xBF[0,2,6,false]",
        "1",
        "",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(q::read_oversampling_persistent_state(text).has_value()) << text;
    }
}

} // namespace
