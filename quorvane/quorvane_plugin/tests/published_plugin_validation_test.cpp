/*
 * Pins which published plug-in lists are accepted and the exact message for each refusal. Most
 * cases build records with small helpers, run them through the validator and compare one string,
 * either "ok" or the error text. The order of the rules is part of the contract: the first broken
 * one is reported, and device types are looked up only once ids and sizes have passed. Further
 * tests check the number format in the messages, how often the registry is asked, and a registry
 * that offers no types.
 */
#include "quorvane_plugin/published_plugin_validation.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The registry's device types as this build has them.
std::vector<std::string> registry_types() {
    return {"quorvane.v1", "quorvane.pro.v1"};
}

// A record that passes as long as the id and device type do. The GUI stays unset, which the
// validator accepts, so a case breaks only what it names.
PublishedPluginSpec published(std::string id, std::string device_type = "quorvane.v1") {
    PublishedPluginSpec plugin;
    plugin.plugin_id = std::move(id);
    plugin.name = "Quorvane";
    plugin.device_type = std::move(device_type);
    plugin.features = {"audio-effect"};
    return plugin;
}

// Takes the record by value and returns it, so a case can wrap published(...) in one expression.
// The sizes are stored unchecked, which lets cases pass zero, NaN or infinity.
PublishedPluginSpec with_sizes(PublishedPluginSpec plugin, GuiSize initial, GuiSize min,
                               GuiSize max) {
    plugin.gui = GuiConfig{GuiUrlContent{"https://localhost/"}, initial, min, max};
    return plugin;
}

// Folds both outcomes into one string, so a table row needs a single expected text and a wrong
// message fails as clearly as a wrong verdict.
std::string validate(const std::vector<PublishedPluginSpec>& plugins) {
    const auto result = validate_published_plugins(registry_types, plugins);
    return result ? std::string("ok") : result.error().text();
}

TEST(PublishedPluginValidation, ThePublishedListOfThisBuildPasses) {
    const std::vector<std::byte> archive(16);
    const auto plugins = published_plugins(archive);
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(validate(plugins), "ok");
    const auto& gui = plugins[0].gui;
    ASSERT_TRUE(gui.has_value());
    // Gives null when the content holds the URL alternative instead, hence the check before the
    // fields are read.
    const auto* content = std::get_if<GuiArchiveContent>(&gui->content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->scheme, "quorvane");
    EXPECT_EQ(content->start_url, "quorvane://localhost/");
    // The record points at the caller's bytes and does not copy them.
    EXPECT_EQ(content->archive.data(), archive.data());
    EXPECT_EQ(plugins[0].supported_channel_counts, (std::vector<std::uint64_t>{1, 2}));
}

struct ValidationCase {
    const char* label;
    std::vector<PublishedPluginSpec> plugins;
    std::string expected;
};

// Rows with two faults fix the order of the checks: {inf, 480} with a zero minimum reports the
// infinite initial size, so all three sizes are tested for finiteness before the minimum is tested
// for being positive. A device type may carry a prefix: "x:quorvane.v1" is looked up as
// "quorvane.v1", but a refusal quotes the full text.
TEST(PublishedPluginValidation, ReportsTheFirstBrokenRuleWithItsMessage) {
    // Baseline sizes that pass. The initial width equals the minimum, because bounds are
    // inclusive; 959.5 is therefore already too small, and a height of 1261 is one above the
    // maximum.
    const GuiSize initial{960, 480};
    const GuiSize min{960, 400};
    const GuiSize max{2760, 1260};
    // The refused id is appended as it stands, so for the empty id the message is this prefix
    // alone.
    const std::string bad_id = "plugin_id の形式が不正です（ASCII の英数字・'.'・'-'のみ使用可）: ";
    const std::vector<ValidationCase> cases{
        {"empty list", {}, "公開プラグインが1件も設定されていません"},
        {"no dot", {published("quorvane")}, bad_id + "quorvane"},
        {"leading dot", {published(".a.b")}, bad_id + ".a.b"},
        {"trailing dot", {published("a.b.")}, bad_id + "a.b."},
        {"double dot", {published("a..b")}, bad_id + "a..b"},
        {"underscore", {published("a_b.c")}, bad_id + "a_b.c"},
        {"non-ascii", {published("ä.b")}, bad_id + "ä.b"},
        {"empty id", {published("")}, bad_id},
        // The first copy of a repeated malformed id is already refused as malformed.
        {"malformed id repeated", {published("bad"), published("bad")}, bad_id + "bad"},
        {"duplicate",
         {published("a.b"), published("c.d"), published("a.b")},
         "plugin_id が重複しています: a.b"},
        {"prefixed device type", {published("a.b", "x:quorvane.v1")}, "ok"},
        {"pro edition", {published("a.b", "quorvane.pro.v1")}, "ok"},
        {"unknown device type",
         {published("a.b", "quorvane.v2")},
         "存在しない device_type が指定されています: quorvane.v2"},
        {"unknown prefixed type keeps the whole text",
         {published("a.b", "x:quorvane.v2")},
         "存在しない device_type が指定されています: x:quorvane.v2"},
        {"colon last leaves an empty type",
         {published("a.b", "quorvane.v1:")},
         "存在しない device_type が指定されています: quorvane.v1:"},
        {"size error of a later plug-in before a device type of an earlier one",
         {published("a.b", "nope"), with_sizes(published("c.d"), {0, 480}, min, max)},
         "plugin 'c.d' の GUI initial size は正の値である必要があります: 0x480"},
        {"published sizes", {with_sizes(published("a.b"), initial, min, max)}, "ok"},
        {"bounds may be equal", {with_sizes(published("a.b"), min, min, min)}, "ok"},
        {"no gui uses defaults", {published("a.b")}, "ok"},
        {"min above max",
         {with_sizes(published("a.b"), initial, {1000, 400}, {900, 1260})},
         "plugin 'a.b' の GUI min size が max size を超えています: min=1000x400, max=900x1260"},
        {"nan in max",
         {with_sizes(published("a.b"), initial, min, {nan, 1260})},
         "plugin 'a.b' の GUI max size に finite ではない値が含まれています: NaNx1260"},
        {"infinite min height",
         {with_sizes(published("a.b"), initial, {960, -inf}, max)},
         "plugin 'a.b' の GUI min size に finite ではない値が含まれています: 960x-inf"},
        {"negative fraction",
         {with_sizes(published("a.b"), initial, {-0.5, 400}, max)},
         "plugin 'a.b' の GUI min size は正の値である必要があります: -0.5x400"},
        {"finite check of initial before positive check of min",
         {with_sizes(published("a.b"), {inf, 480}, {0, 0}, max)},
         "plugin 'a.b' の GUI initial size に finite ではない値が含まれています: infx480"},
        {"initial outside bounds",
         {with_sizes(published("a.b"), {959.5, 480}, min, max)},
         "plugin 'a.b' の GUI initial size が min/max の範囲外です: initial=959.5x480, "
         "min=960x400, max=2760x1260"},
        {"initial above max height",
         {with_sizes(published("a.b"), {960, 1261}, min, max)},
         "plugin 'a.b' の GUI initial size が min/max の範囲外です: initial=960x1261, "
         "min=960x400, max=2760x1260"},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rest; the label tells which
    // row it was.
    for (const auto& c : cases) {
        EXPECT_EQ(validate(c.plugins), c.expected) << c.label;
    }
}

TEST(PublishedPluginValidation, NumbersInMessagesAreShortestWithoutExponent) {
    // With both bounds at 1x1, a width other than 1 is refused and echoed in the message. Do not
    // pass exactly 1 here: the result would hold no error to read.
    const auto message = [](double width) {
        return validate_gui_size({width, 1}, {1, 1}, {1, 1}, "a.b").error();
    };
    EXPECT_EQ(message(0.1), "plugin 'a.b' の GUI initial size が min/max の範囲外です: "
                            "initial=0.1x1, min=1x1, max=1x1");
    // Written out in full as a 1 followed by 21 zeros, where a default shortest format would
    // switch to an exponent.
    EXPECT_EQ(message(1e21), "plugin 'a.b' の GUI initial size が min/max の範囲外です: "
                             "initial=1000000000000000000000x1, min=1x1, max=1x1");
    // Negative zero is not greater than zero, so it fails the positive check before the range
    // check is reached, and its sign is kept in the text.
    EXPECT_EQ(message(-0.0), "plugin 'a.b' の GUI initial size は正の値である必要があります: -0x1");
}

TEST(PublishedPluginValidation, AsksTheRegistryOnlyAfterIdsAndSizesPassed) {
    int calls = 0;
    // Counts its calls through a reference to the local counter, so the test can see whether and
    // how often the registry was asked.
    const DeviceTypeIds counting = [&] {
        ++calls;
        return registry_types();
    };
    const std::vector<PublishedPluginSpec> bad_id{published("bad")};
    EXPECT_FALSE(validate_published_plugins(counting, bad_id).has_value());
    EXPECT_EQ(calls, 0);
    // Two plug-ins but one call: the list of types is fetched once per validation, not once per
    // plug-in.
    const std::vector<PublishedPluginSpec> good{published("a.b"), published("c.d")};
    EXPECT_TRUE(validate_published_plugins(counting, good).has_value());
    EXPECT_EQ(calls, 1);
}

TEST(PublishedPluginValidation, ARegistryWithoutTypesKnowsNone) {
    const std::vector<PublishedPluginSpec> plugins{published("a.b")};
    const auto empty = [] { return std::vector<std::string>{}; };
    const auto result = validate_published_plugins(empty, plugins);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, PublishedPluginConfigErrorKind::UnknownDeviceType);
    // A default-constructed DeviceTypeIds has to give an error value as well, just like a function
    // that returns an empty list.
    EXPECT_FALSE(validate_published_plugins(DeviceTypeIds{}, plugins).has_value());
}

} // namespace
} // namespace quorvane
