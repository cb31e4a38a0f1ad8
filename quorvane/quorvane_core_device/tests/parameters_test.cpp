/*
 * Checks the parameter table, ids 1 to 9, from several sides: storing a normalized value, turning
 * it into display text, reading text back and describing the parameters to a host. Values are kept
 * normalized from 0 to 1, and dB or percent appear only in text. The sides must agree, so each
 * default text has to parse back to exactly the default that a fresh ParameterBlock holds. The
 * edition flag affects which parameters are listed and which values are accepted.
 */
#include "quorvane_core_device/parameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace q = quorvane;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct StoreCase {
    const char* name;
    bool is_pro;
    std::uint32_t id;
    double value;
    // Compared with EXPECT_EQ, so it must match to the last bit; choices are written as fractions
    // such as 2.0 / 3.0 for that reason.
    double stored;
};

class Acceptance : public testing::TestWithParam<StoreCase> {};

TEST_P(Acceptance, StoresTheAcceptedValue) {
    const StoreCase& c = GetParam();
    q::ParameterBlock block;
    ASSERT_TRUE(q::set_parameter_base_value(block, c.is_pro, c.id, c.value).has_value());
    EXPECT_EQ(*q::get_parameter_base_value(block, c.id), c.stored);
}

// Type has four choices stored as 0, 1/3, 2/3 and 1, and input snaps to the nearest, with halves
// going up: 0.5 * 3 = 1.5 becomes 2, stored as 2/3, while 0.16 * 3 = 0.48 becomes 0. The standard
// edition accepts a value for Type or Ceiling Enabled but stores its fixed choice, so the call
// still succeeds. Continuous values are clamped, infinity included, and otherwise kept unrounded.
INSTANTIATE_TEST_SUITE_P(
    Table, Acceptance,
    testing::Values(StoreCase{"pro_type_half_is_curve", true, 3, 0.5, 2.0 / 3.0},
                    StoreCase{"pro_type_016_is_hard", true, 3, 0.16, 0.0},
                    StoreCase{"pro_type_sixth_rounds_up", true, 3, 1.0 / 6.0, 1.0 / 3.0},
                    StoreCase{"pro_type_above_range", true, 3, 4.0, 1.0},
                    StoreCase{"std_type_pinned", false, 3, 1.0, 1.0 / 3.0},
                    StoreCase{"std_type_pinned_low", false, 3, 0.0, 1.0 / 3.0},
                    StoreCase{"std_ceiling_enabled_pinned", false, 8, 1.0, 0.0},
                    StoreCase{"pro_ceiling_enabled", true, 8, 1.0, 1.0},
                    StoreCase{"bypass_half_on", false, 9, 0.5, 1.0},
                    StoreCase{"bypass_just_below", true, 9, 0.4999, 0.0},
                    StoreCase{"input_gain_clamped_high", false, 1, 1.7, 1.0},
                    StoreCase{"input_gain_clamped_low", true, 1, -0.2, 0.0},
                    StoreCase{"input_gain_plus_inf", true, 1, inf, 1.0},
                    StoreCase{"std_ceiling_kept", false, 6, 0.3, 0.3},
                    StoreCase{"dry_wet_exact", true, 7, 0.123456789, 0.123456789}),
    [](const auto& info) { return std::string(info.param.name); });

// Shares its name with the fixture above without using it: this runs in suite Acceptance, the
// parameterized cases in Table/Acceptance.
TEST(Acceptance, RefusesUnknownIdsAndNotANumber) {
    q::ParameterBlock block;
    // The ids just outside 1 to 9 on both sides, and the largest 32-bit value.
    for (std::uint32_t id : {0u, 10u, 4294967295u}) {
        auto r = q::set_parameter_base_value(block, true, id, 0.5);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "Unknown parameter id: " + std::to_string(id));
        EXPECT_EQ(r.error().code, core_device_interface::DeviceErrorCode::INVALID_ARGUMENT);
        EXPECT_EQ(q::get_parameter_base_value(block, id).error().message,
                  "Unknown parameter id: " + std::to_string(id));
    }
    auto r = q::set_parameter_base_value(block, true, 1, nan);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Invalid Input Gain value: not a number");
    // 0.25 is the default of 0 dB on a range from -12 to 36 dB: 12 / 48.
    EXPECT_EQ(*q::get_parameter_base_value(block, 1), 0.25) << "nothing stored";
}

struct FormatCase {
    std::uint32_t id;
    double value;
    const char* text;
};

class Format : public testing::TestWithParam<FormatCase> {};

TEST_P(Format, WritesTheDisplayText) {
    EXPECT_EQ(*q::format_parameter_value(GetParam().id, GetParam().value), GetParam().text);
}

// Formatting clamps instead of refusing: 2.0 on Output Gain shows its top, 12.0 dB. Threshold
// spans -24 to 0 dB, so 0.875 * 24 - 24 gives -3.0. Percent halves go to the even number, 12.5 to
// 12 and 13.5 to 14. Negative zero must not show a minus sign. Not-a-number, which storing
// refuses, shows as the first choice for a choice and as "nan dB" for a gain.
INSTANTIATE_TEST_SUITE_P(
    Table, Format,
    testing::Values(FormatCase{1, 0.25, "0.0 dB"}, FormatCase{1, 0.0, "-12.0 dB"},
                    FormatCase{1, 1.0, "36.0 dB"}, FormatCase{2, 2.0, "12.0 dB"},
                    FormatCase{2, -1.0, "-36.0 dB"}, FormatCase{4, 0.0, "0.0 dB"},
                    FormatCase{4, -0.0, "0.0 dB"}, FormatCase{5, 0.875, "-3.0 dB"},
                    FormatCase{6, q::ceiling_default_normalized, "-0.1 dB"},
                    FormatCase{7, 0.125, "12 %"}, FormatCase{7, 0.135, "14 %"},
                    FormatCase{7, 0.5, "50 %"}, FormatCase{3, 0.5, "Curve"},
                    FormatCase{3, 0.9, "Linear Slope"}, FormatCase{3, 0.1, "Hard Clip"},
                    FormatCase{3, 1.0 / 6.0, "Soft Knee"}, FormatCase{3, nan, "Hard Clip"},
                    FormatCase{9, 0.49, "Off"}, FormatCase{8, 7.0, "On"}, FormatCase{9, nan, "Off"},
                    FormatCase{1, nan, "nan dB"}));

TEST(Format, UnknownId) {
    EXPECT_EQ(q::format_parameter_value(11, 0.5).error().message, "Unknown parameter id: 11");
}

struct ParseCase {
    const char* name;
    std::uint32_t id;
    const char* text;
    double value;
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsTheText) {
    auto r = q::parse_parameter_text(GetParam().id, GetParam().text);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, GetParam().value);
}

// Text becomes dB, then a normalized value: 6 dB on Input Gain is (6 + 12) / 48 = 0.375, and 1e1
// on Output Gain is (10 + 36) / 48. Numbers beyond the range clamp, including 1e999, which is too
// large for a double. Dry/Wet text is always percent, so a bare 0.5 means 0.005. The bytes around
// -3.0 dB are the UTF-8 forms of U+3000 and U+00A0, which are trimmed like plain blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    testing::Values(
        ParseCase{"blanks_around", 1, "  6 dB ", 0.375}, ParseCase{"no_space", 1, "6dB", 0.375},
        ParseCase{"bare", 1, "100", 1.0}, ParseCase{"minus_inf", 1, "-inf", 0.0},
        ParseCase{"infinity_word", 1, "InFiNiTy dB", 1.0},
        ParseCase{"exponent", 2, "1e1", 46.0 / 48.0}, ParseCase{"leading_point", 4, ".3e1", 0.25},
        ParseCase{"huge_exponent", 4, "1e999", 1.0}, ParseCase{"tiny_exponent", 4, "1e-999", 0.0},
        ParseCase{"unicode_space", 5, "\xE3\x80\x80-3.0 dB\xC2\xA0", 0.875},
        ParseCase{"ceiling_default", 6, "-0.1 dB", q::ceiling_default_normalized},
        ParseCase{"percent", 7, "50%", 0.5}, ParseCase{"percent_spaced", 7, " 50 % ", 0.5},
        ParseCase{"percent_fraction", 7, "0.5", 0.005},
        ParseCase{"type_capitals", 3, "LINEAR SLOPE", 1.0},
        ParseCase{"type_blanks", 3, " Curve ", 2.0 / 3.0},
        ParseCase{"bypass_true", 9, " TRUE ", 1.0}, ParseCase{"ceiling_enabled_zero", 8, "0", 0.0},
        ParseCase{"bypass_on", 9, "On", 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
    const char* name;
    std::uint32_t id;
    const char* text;
    const char* message;
};

class ParseRefusal : public testing::TestWithParam<RefuseCase> {};

TEST_P(ParseRefusal, NamesTheFault) {
    auto r = q::parse_parameter_text(GetParam().id, GetParam().text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, GetParam().message);
    EXPECT_EQ(r.error().code, core_device_interface::DeviceErrorCode::INVALID_ARGUMENT);
}

// The dB unit is case-sensitive, although infinity and choice words are not, and nan is refused
// where infinity is accepted. An unknown Type is quoted after trimming, but a Bypass text is
// quoted as given, hence the two blanks before yes. The overlong_space literal is split because a
// hex escape takes in following hex digits, so the 6 would otherwise join \xA0.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRefusal,
    testing::Values(RefuseCase{"lower_case_db", 1, "6 db", "Invalid Input Gain dB value"},
                    RefuseCase{"nan_word", 1, "nan", "Invalid Input Gain dB value"},
                    RefuseCase{"nan_db", 2, "NaN dB", "Invalid Output Gain dB value"},
                    RefuseCase{"empty", 4, "", "Invalid Saturation dB value"},
                    RefuseCase{"hex", 5, "0x10", "Invalid Threshold dB value"},
                    RefuseCase{"two_numbers", 6, "1 2", "Invalid Ceiling dB value"},
                    // An overlong form of a space is no space, so nothing is trimmed.
                    RefuseCase{"overlong_space", 1,
                               "\xC0\xA0"
                               "6 dB",
                               "Invalid Input Gain dB value"},
                    RefuseCase{"bare_exponent", 6, "1e", "Invalid Ceiling dB value"},
                    RefuseCase{"percent_nan", 7, "nan %", "Invalid Dry/Wet percent value"},
                    RefuseCase{"type_number", 3, "2", "Unknown Type value: 2"},
                    RefuseCase{"type_no_blank", 3, " softknee ", "Unknown Type value: softknee"},
                    RefuseCase{"bypass_yes", 9, " yes", "Invalid Bypass choice:  yes"},
                    RefuseCase{"ceiling_enabled_word", 8, "enabled",
                               "Invalid Ceiling Enabled choice: enabled"},
                    RefuseCase{"unknown_id", 0, "1", "Unknown parameter id: 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterInfo, EditionsListTheirParametersInOrder) {
    auto ids = [](bool pro) {
        std::vector<std::uint32_t> out;
        for (const auto& info : q::list_parameter_info(pro)) {
            out.push_back(info.id);
        }
        return out;
    };
    // The listing follows its own order, not the ids. The standard edition leaves out 6, 8 and 3,
    // though setting them by id still succeeds there.
    EXPECT_EQ(ids(true), (std::vector<std::uint32_t>{1, 2, 9, 6, 7, 8, 3, 4, 5}));
    EXPECT_EQ(ids(false), (std::vector<std::uint32_t>{1, 2, 9, 7, 4, 5}));
}

TEST(ParameterInfo, DescriptionsMatchTheTable) {
    struct Expected {
        std::uint32_t id;
        const char* name;
        const char* default_text;
        const char* min_text; // null for a choice
        const char* max_text;
    };
    const Expected table[] = {
        {1, "Input Gain", "0.0 dB", "-12.0 dB", "36.0 dB"},
        {2, "Output Gain", "0.0 dB", "-36.0 dB", "12.0 dB"},
        {9, "Bypass", "Off", nullptr, nullptr},
        {6, "Ceiling", "-0.1 dB", "-12.0 dB", "0.0 dB"},
        {7, "Dry/Wet", "100 %", "0 %", "100 %"},
        {8, "Ceiling Enabled", "Off", nullptr, nullptr},
        {3, "Type", "Soft Knee", nullptr, nullptr},
        {4, "Saturation", "0.0 dB", "0.0 dB", "12.0 dB"},
        {5, "Threshold", "-3.0 dB", "-24.0 dB", "0.0 dB"},
    };
    const auto infos = q::list_parameter_info(true);
    // Must stop the test on a mismatch, since the loop indexes table by the size of infos.
    ASSERT_EQ(infos.size(), std::size(table));
    for (std::size_t i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        const auto& info = infos[i];
        EXPECT_EQ(info.id, table[i].id);
        EXPECT_EQ(info.name, table[i].name);
        EXPECT_EQ(info.default_text, table[i].default_text);
        EXPECT_EQ(info.is_bypass, info.id == 9);
        // The default text reads back as the table's default value.
        EXPECT_EQ(*q::parse_parameter_text(info.id, info.default_text),
                  q::parameter_default_normalized(info.id));
        if (table[i].min_text != nullptr) {
            const auto* c = std::get_if<q::ContinuousKind>(&info.kind);
            // Stops before c is dereferenced if the parameter is described as a choice.
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->min_text, table[i].min_text);
            EXPECT_EQ(c->max_text, table[i].max_text);
            EXPECT_FALSE(c->steps.has_value());
            EXPECT_EQ(c->default_normalized, q::parameter_default_normalized(info.id));
        } else {
            EXPECT_NE(std::get_if<q::ChoiceKind>(&info.kind), nullptr);
        }
    }
    // Index 6 is Type in the Pro order checked above. A label's position is its choice number, so
    // position 2, Curve, is stored as 2/3.
    EXPECT_EQ(std::get<q::ChoiceKind>(infos[6].kind).labels,
              (std::vector<std::string>{"Hard Clip", "Soft Knee", "Curve", "Linear Slope"}));
}

TEST(ParameterInfo, FreshBlockHoldsTheTableDefaults) {
    q::ParameterBlock block;
    for (std::uint32_t id = 1; id <= 9; ++id) {
        EXPECT_EQ(*q::get_parameter_base_value(block, id), q::parameter_default_normalized(id))
            << id;
    }
}

} // namespace
