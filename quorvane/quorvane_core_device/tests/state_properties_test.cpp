/*
 * Checks that a device's state survives saving and restoring, and that a failed restore leaves it
 * as it was. The state is nine parameter values, the oversampling settings and the active preset
 * id; the last two travel as JSON custom properties beside a metadata property with the schema
 * version. restore_state looks at the metadata first: without it the device goes back to defaults,
 * with an unsupported version it refuses. The tests first move a device off its defaults, so that
 * untouched, reset and restored values can be told apart.
 */
#include "quorvane_core_device/state_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quorvane_core_device/oversampling_settings.hpp"
#include "quorvane_core_device/parameters.hpp"

namespace q = quorvane;
using core_device_interface::DeviceErrorCode;

namespace {

struct Device {
    q::ParameterBlock block;
    q::ActivePreset preset;
    bool is_pro = true;
    // Built anew for each call, so a change to is_pro made beforehand takes effect. What
    // restore_state changes through it shows up in this device's block and preset.
    q::StateTarget target() { return {block, is_pro, preset}; }

    // Moves everything away from the defaults.
    void disturb() {
        // Uses the Pro rules whatever is_pro says. Id 1 gets 0.0625 and id 4 gets 0.25, while the
        // switches 8 and 9 get 0.5 and 0.5625 and so are stored as 1.0. The ASSERT macros return
        // from the enclosing function, which therefore has to be void.
        for (std::uint32_t id = 1; id <= 9; ++id) {
            ASSERT_TRUE(q::set_parameter_base_value(block, true, id, 0.0625 * id).has_value());
        }
        ASSERT_TRUE(q::apply_oversampling(block, true, {2, 32, 12, false}).has_value());
        ASSERT_TRUE(preset.set("drum-punch").has_value());
    }

    bool at_defaults() {
        for (std::uint32_t id = 1; id <= 9; ++id) {
            // An exact comparison is right here, because resetting must store the very defaults of
            // the table.
            if (block.load(id) != q::parameter_default_normalized(id)) {
                return false;
            }
        }
        return q::read_oversampling_settings(block) == q::default_oversampling_settings &&
               *preset.read() == "initial-state";
    }
};

const std::string meta = R"({"device_schema_version":1})";
// Differs from what disturb applies in factor (64, not 32) and filter order (10, not 12), so a
// test can tell a restored record from settings that were left alone.
const std::string oversampling =
    R"({"mode":2,"custom_factor":64,"filter_order":10,"adaa_enabled":false})";

TEST(StateProperties, KeysAndFreshValues) {
    Device d;
    // The order matters to saved_state, which joins the properties in the sequence given here.
    EXPECT_EQ(q::custom_property_keys(),
              (std::vector<std::string>{"quorvane.state-meta", "quorvane.oversampling",
                                        "quorvane.active-preset"}));
    EXPECT_EQ(*q::save_custom_property(d.target(), "quorvane.state-meta"), meta);
    EXPECT_EQ(*q::save_custom_property(d.target(), "quorvane.oversampling"),
              R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true})");
    EXPECT_EQ(*q::save_custom_property(d.target(), "quorvane.active-preset"),
              R"({"preset_id":"initial-state"})");
    auto unknown = q::save_custom_property(d.target(), "quorvane.other");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, DeviceErrorCode::NOT_FOUND);
    EXPECT_EQ(unknown.error().message, "Unknown custom property: quorvane.other");
}

TEST(StateProperties, WithoutMetadataEverythingReturnsToDefaults) {
    // Absent metadata outweighs all else: neither the Input Gain of 1.0 passed by name nor the
    // valid properties of the second set are applied, and the call still succeeds.
    for (const q::CustomProperties& props :
         {q::CustomProperties{},
          q::CustomProperties{{"quorvane.oversampling", oversampling},
                              {"quorvane.active-preset", R"({"preset_id":"x"})"}}}) {
        Device d;
        d.disturb();
        ASSERT_TRUE(q::restore_state(d.target(), {{"Input Gain", 1.0}}, props).has_value());
        EXPECT_TRUE(d.at_defaults());
    }
}

TEST(StateProperties, SavedPropertiesRestoreOnAFreshDevice) {
    Device original;
    original.disturb();
    q::CustomProperties props;
    for (const auto& key : q::custom_property_keys()) {
        props[key] = *q::save_custom_property(original.target(), key);
    }
    Device fresh;
    // No parameter values are passed by name, so the block's parameters stay at their defaults
    // while settings and preset come from the properties.
    ASSERT_TRUE(q::restore_state(fresh.target(), {}, props).has_value());
    EXPECT_EQ(q::read_oversampling_settings(fresh.block),
              q::read_oversampling_settings(original.block));
    EXPECT_EQ(*fresh.preset.read(), "drum-punch");
    EXPECT_EQ(fresh.block.load(1), 0.25) << "parameters come by id from the adapter, not from here";
}

TEST(StateProperties, NamedParametersGoThroughTheAcceptanceRules) {
    Device d;
    d.is_pro = false;
    // Bypass 0.7 snaps to 1.0, and Type 0.0 is accepted but stored as the fixed 1/3. A name that
    // matches no parameter is skipped without failing the restore.
    ASSERT_TRUE(q::restore_state(d.target(), {{"Bypass", 0.7}, {"Type", 0.0}, {"Unknown", 1.0}},
                                 {{"quorvane.state-meta", meta}})
                    .has_value());
    EXPECT_EQ(d.block.load(9), 1.0);
    EXPECT_EQ(d.block.load(3), 1.0 / 3.0) << "the standard edition keeps Soft Knee";
}

// What a save of the device holds: the nine values and the three properties (or the failure
// a property's save answers).
std::string saved_state(Device& d) {
    std::string saved;
    for (std::uint32_t id = 1; id <= 9; ++id) {
        // std::to_string writes six decimals, which is enough for the multiples of 0.0625 that
        // disturb stores.
        saved += std::to_string(d.block.load(id)) + ";";
    }
    for (const auto& key : q::custom_property_keys()) {
        auto property = q::save_custom_property(d.target(), key);
        // A poisoned preset cannot be read, so its failure text goes into the result. That keeps
        // the before and after strings comparable for those cases as well.
        saved += property ? *property : "failed: " + property.error().message;
        saved += ";";
    }
    return saved;
}

const std::string good_preset = R"({"preset_id":"x"})";

struct FailureCase {
    const char* name;
    bool is_pro;
    q::ParameterValuesByName names;
    q::CustomProperties props;
    DeviceErrorCode code;
    // A prefix, because messages for unreadable JSON go on with details that the table does not
    // pin.
    const char* message_prefix;
    // Comes last and has a default, so rows that do not need it can leave it out.
    bool poisoned_preset = false;
};

class StateRestoreFailure : public testing::TestWithParam<FailureCase> {};

// Each document is good up to the step that refuses it, so a half-applied restore would show
// in the save.
TEST_P(StateRestoreFailure, AnswersTheFirstFaultAndChangesNothing) {
    const FailureCase& c = GetParam();
    Device d;
    d.disturb();
    d.is_pro = c.is_pro;
    if (c.poisoned_preset) {
        // Has to follow disturb, which sets the preset and would fail on a poisoned one, and has
        // to precede the first snapshot, or the two strings would differ even after a clean
        // refusal.
        d.preset.poison();
    }
    const std::string before = saved_state(d);
    auto r = q::restore_state(d.target(), c.names, c.props);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_TRUE(r.error().message.starts_with(c.message_prefix)) << r.error().message;
    EXPECT_EQ(saved_state(d), before);
}

// Saturation is 0.25 after disturb, so storing this 0.5 before a later step fails would show in
// the comparison.
const q::ParameterValuesByName some_names = {{"Saturation", 0.5}, {"Bypass", 1.0}};

// The code tells the kinds of fault apart. Text that cannot be read as its record, or an
// unsupported schema version, is DATA_LOSS. A record that reads well but holds a value the device
// may not take is INVALID_ARGUMENT, with the message apply_oversampling gives. A preset that
// cannot be stored is INTERNAL, and the last row shows that the return to defaults must also
// change nothing in that case.
INSTANTIATE_TEST_SUITE_P(
    Table, StateRestoreFailure,
    testing::Values(
        FailureCase{"schema_2",
                    true,
                    some_names,
                    {{"quorvane.state-meta", R"({"device_schema_version":2})"},
                     {"quorvane.oversampling", oversampling},
                     {"quorvane.active-preset", good_preset}},
                    DeviceErrorCode::DATA_LOSS,
                    "Unsupported Quorvane device schema version: 2"},
        FailureCase{"meta_unreadable",
                    true,
                    some_names,
                    {{"quorvane.state-meta", R"({"version":1})"},
                     {"quorvane.oversampling", oversampling},
                     {"quorvane.active-preset", good_preset}},
                    DeviceErrorCode::DATA_LOSS,
                    "Failed to restore Quorvane state metadata: "},
        FailureCase{"parameter_not_a_number",
                    true,
                    {{"Input Gain", 0.5}, {"Saturation", std::nan("")}},
                    {{"quorvane.state-meta", meta},
                     {"quorvane.oversampling", oversampling},
                     {"quorvane.active-preset", good_preset}},
                    DeviceErrorCode::INVALID_ARGUMENT,
                    "Invalid Saturation value: not a number"},
        FailureCase{
            "oversampling_mode_text",
            true,
            some_names,
            {{"quorvane.state-meta", meta},
             {"quorvane.oversampling",
              R"({"mode":"balanced","custom_factor":8,"filter_order":8,"adaa_enabled":true})"},
             {"quorvane.active-preset", good_preset}},
            DeviceErrorCode::DATA_LOSS,
            "Failed to restore oversampling settings: "},
        FailureCase{"custom_on_standard",
                    false,
                    some_names,
                    {{"quorvane.state-meta", meta},
                     {"quorvane.oversampling",
                      R"({"mode":3,"custom_factor":8,"filter_order":8,"adaa_enabled":true})"},
                     {"quorvane.active-preset", good_preset}},
                    DeviceErrorCode::INVALID_ARGUMENT,
                    "CUSTOM oversampling cannot be restored in Quorvane"},
        FailureCase{"oversampling_mode_4",
                    true,
                    some_names,
                    {{"quorvane.state-meta", meta},
                     {"quorvane.oversampling",
                      R"({"mode":4,"custom_factor":8,"filter_order":8,"adaa_enabled":true})"}},
                    DeviceErrorCode::INVALID_ARGUMENT,
                    "Unknown oversampling mode: 4"},
        FailureCase{"custom_factor_4",
                    true,
                    some_names,
                    {{"quorvane.state-meta", meta},
                     {"quorvane.oversampling",
                      R"({"mode":3,"custom_factor":4,"filter_order":8,"adaa_enabled":true})"},
                     {"quorvane.active-preset", good_preset}},
                    DeviceErrorCode::INVALID_ARGUMENT,
                    "Unknown custom oversampling factor: 4"},
        FailureCase{"filter_order_7",
                    true,
                    some_names,
                    {{"quorvane.state-meta", meta},
                     {"quorvane.oversampling",
                      R"({"mode":2,"custom_factor":8,"filter_order":7,"adaa_enabled":true})"},
                     {"quorvane.active-preset", good_preset}},
                    DeviceErrorCode::INVALID_ARGUMENT,
                    "Unknown IIR filter order: 7"},
        FailureCase{"preset_number",
                    true,
                    some_names,
                    {{"quorvane.state-meta", meta},
                     {"quorvane.oversampling", oversampling},
                     {"quorvane.active-preset", R"({"preset_id":3})"}},
                    DeviceErrorCode::DATA_LOSS,
                    "Failed to restore active preset state: "},
        FailureCase{"preset_cannot_be_stored",
                    true,
                    some_names,
                    {{"quorvane.state-meta", meta},
                     {"quorvane.oversampling", oversampling},
                     {"quorvane.active-preset", good_preset}},
                    DeviceErrorCode::INTERNAL,
                    "Failed to update active preset state",
                    true},
        FailureCase{"defaults_preset_cannot_be_stored",
                    true,
                    some_names,
                    {},
                    DeviceErrorCode::INTERNAL,
                    "Failed to update active preset state",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateProperties, AStateThatPassesEveryCheckIsAppliedWhole) {
    Device d;
    d.disturb();
    // The counterpart to the failure table: the same names and properties, now without a fault,
    // must all arrive. Id 1 is not named and keeps the 0.0625 from disturb.
    ASSERT_TRUE(q::restore_state(d.target(), some_names,
                                 {{"quorvane.state-meta", meta},
                                  {"quorvane.oversampling", oversampling},
                                  {"quorvane.active-preset", good_preset}})
                    .has_value());
    EXPECT_EQ(d.block.load(4), 0.5);
    EXPECT_EQ(d.block.load(9), 1.0);
    EXPECT_EQ(d.block.load(1), 0.0625) << "a parameter not named stays";
    EXPECT_EQ(q::read_oversampling_settings(d.block), (q::OversamplingSettings{2, 64, 10, false}));
    EXPECT_EQ(*d.preset.read(), "x");
}

TEST(StateProperties, MetadataFormsThatProceed) {
    // The metadata may be an array holding the version, may carry unknown keys and may have
    // whitespace around it. With valid metadata, a missing property leaves that part of the device
    // alone instead of resetting it.
    for (const char* m : {"[1]", R"({"device_schema_version":1,"extra":true})",
                          " {\"device_schema_version\":1}\n"}) {
        Device d;
        d.disturb();
        ASSERT_TRUE(q::restore_state(d.target(), {}, {{"quorvane.state-meta", m}}).has_value())
            << m;
        EXPECT_EQ(*d.preset.read(), "drum-punch") << "metadata alone changes nothing";
        EXPECT_EQ(q::read_oversampling_settings(d.block).mode, 2u);
    }
}

TEST(ActivePreset, CommandPayloadAndLockFaults) {
    using nlohmann::json;
    // The id is taken as it stands: blanks are not trimmed and an empty string is accepted.
    EXPECT_EQ(*q::take_preset_id(json::parse(R"({"preset_id":" gentle "})")), " gentle ");
    EXPECT_EQ(*q::take_preset_id(json::parse(R"({"preset_id":""})")), "");
    // A command must be an object with a string preset_id. The array form is refused here,
    // although the saved record read further down accepts it.
    for (const char* bad : {R"({"preset_id":3})", R"({"preset_id":null})", "{}", R"(["x"])"}) {
        auto r = q::take_preset_id(json::parse(bad));
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().message, "Active preset id must be a string");
    }
    q::ActivePreset preset;
    // The result tells whether the id changed, so setting the same id again succeeds with false.
    EXPECT_EQ(*preset.set("a"), true);
    EXPECT_EQ(*preset.set("a"), false);
    EXPECT_EQ(q::active_preset_reply(preset)->dump(), R"({"preset_id":"a"})");
    // From here on this preset can be neither set nor read, and both report an error instead of a
    // value.
    preset.poison();
    EXPECT_EQ(preset.set("b").error().message, "Failed to update active preset state");
    EXPECT_EQ(preset.read().error().message, "Failed to read active preset state");
    EXPECT_EQ(preset.read().error().code, DeviceErrorCode::INTERNAL);
    EXPECT_EQ(q::read_active_preset_persistent_state(R"(["initial-state"])").value(),
              "initial-state");
    // The C++ literal is a, a quote, b; in the raw string the backslash is real text, so the quote
    // must be escaped in the JSON written.
    EXPECT_EQ(q::write_active_preset_persistent_state("a\"b"), R"({"preset_id":"a\"b"})");
}

} // namespace
