// The editor states outside the commands: clearing the page channels at an editor's start and
// close (broken locks included), the page's log writer, blank texts, and the parameter
// description the page starts from, as the page receives it.
#include <gtest/gtest.h>

#include <memory>

#include "support/gui_record.hpp"
#include "support/kept_log.hpp"
#include "vartel_clavo_device_adapter/gui/gui_states.hpp"
#include "vartel_clavo_device_adapter/gui/white_space.hpp"
#include "vartel_utils/json_writer.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::KeptLog;
using adapter_test::RecordingTransport;
using nlohmann::json;

// Debug and above everywhere, so that the page writer's default level is kept and trace is not.
vartel::log::LogFilter debug_everywhere() {
    return vartel::log::LogFilter({{"", vartel::log::Level::debug}}, std::nullopt);
}
KeptLog& log() {
    return adapter_test::kept_log(&debug_everywhere);
}

class GuiStates : public testing::Test {
protected:
    // take() hands over the kept lines and empties the log, so records written by an earlier test
    // cannot be counted in the next one.
    void SetUp() override { log().take(); }
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

TEST_F(GuiStates, ClearingTheParameterChannelEndsIt) {
    GuiParamChannel state;
    **state.channel.lock() = Channel(transport, 4);
    // The lock guard is a temporary that dies with the statement, so the lock is free again when
    // clear_gui_param_channel takes it.
    ASSERT_TRUE(channel_send(**(*state.channel.lock()), json{{"a", 1}}).has_value());
    clear_gui_param_channel(state);
    EXPECT_FALSE((*state.channel.lock())->has_value());
    const auto frames = transport->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[1].message.has_value()); // end marker, after the one message
    // The end marker is numbered in line with the messages: the one message took index 0, so the
    // marker gets 1.
    EXPECT_EQ(frames[1].index, 1u);

    clear_gui_param_channel(state); // nothing stored: nothing sent
    EXPECT_EQ(transport->frames().size(), 2u);
}

TEST_F(GuiStates, ClearingTheCustomEventStateDropsTheHeldEventWithOrWithoutAChannel) {
    CustomEventGuiState with_channel;
    **with_channel.data.lock() = {json{{"type", "t"}}, Channel(transport, 2)};
    clear_custom_event_gui_state(with_channel);
    EXPECT_FALSE((*with_channel.data.lock())->channel.has_value());
    EXPECT_FALSE((*with_channel.data.lock())->latest_event.has_value());
    // One frame and no message in it: the held event is dropped, not delivered, while the channel
    // still gets its end marker.
    ASSERT_EQ(transport->frames().size(), 1u);
    EXPECT_FALSE(transport->frames()[0].message.has_value());

    CustomEventGuiState without_channel;
    (*without_channel.data.lock())->latest_event = json{{"type", "t"}};
    // With no channel stored, the event has to be dropped on its own account and not as a side
    // effect of releasing a channel.
    clear_custom_event_gui_state(without_channel);
    EXPECT_FALSE((*without_channel.data.lock())->latest_event.has_value());
}

TEST_F(GuiStates, BrokenLocksAreLoggedAndNothingIsReleased) {
    GuiParamChannel channel_state;
    **channel_state.channel.lock() = Channel(transport, 1);
    // The channel is stored before the break, because a broken lock no longer gives access to the
    // value behind it.
    adapter_test::break_lock(channel_state.channel);
    CustomEventGuiState event_state;
    **event_state.data.lock() = {json{{"type", "t"}}, Channel(transport, 2)};
    adapter_test::break_lock(event_state.data);

    clear_gui_param_channel(channel_state);
    clear_custom_event_gui_state(event_state);
    EXPECT_TRUE(transport->frames().empty()); // both channels still held
    const auto lines = log().take();
    EXPECT_EQ(KeptLog::count(lines, "ERROR", "Failed to lock gui channel while clearing"), 1u);
    EXPECT_EQ(
        KeptLog::count(lines, "ERROR", "Failed to lock custom event GUI state while clearing"), 1u);
    // Both records carry this target, so the count is two, one from each clearing call.
    EXPECT_EQ(KeptLog::count(lines, "vartel_clavo_device_adapter::plugin::gui"), 2u);
}

TEST_F(GuiStates, PageLogRecordsTargetsLevelsAndData) {
    // Fields stand in the order message, level, target, data. A missing level becomes Debug, and a
    // missing or blank target becomes the adapter's own, but a target with other text keeps its
    // spaces: " page " stays as it is after the padded level. Null data is written like absent
    // data, without a data= part. Object keys come out sorted, and 2.0 keeps its decimal.
    const struct {
        WriteGuiLogRequest request;
        const char* line; // the record's "LEVEL target] text", or null: nothing written
    } cases[] = {
        {{"m", {}, {}, json{{"a", 1}}}, "DEBUG vartel_clavo_device_adapter::gui] m data={\"a\":1}"},
        {{"m", {}, "  ", {}}, "DEBUG vartel_clavo_device_adapter::gui] m"},
        {{"m", {}, "\t\n\u3000", {}}, "DEBUG vartel_clavo_device_adapter::gui] m"},
        {{"m", GuiLogLevel::info, "page", {}}, "INFO  page] m"},
        {{"m", GuiLogLevel::warn, " page ", {}}, "WARN   page ] m"},
        {{"m", GuiLogLevel::error, {}, json{{"b", 2.0}, {"a", {1, "x"}}}},
         "ERROR vartel_clavo_device_adapter::gui] m data={\"a\":[1,\"x\"],\"b\":2.0}"},
        {{"m", {}, {}, json("s")}, "DEBUG vartel_clavo_device_adapter::gui] m data=\"s\""},
        {{"m", {}, {}, json(nullptr)}, "DEBUG vartel_clavo_device_adapter::gui] m"},
        {{"m", GuiLogLevel::trace, {}, {}}, nullptr},
    };
    for (const auto& c : cases) {
        write_gui_log_entry(c.request);
        // Taken inside the loop so that one row's record cannot satisfy the next row's check.
        const auto lines = log().take();
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.line;
        // The line feed pins the end of the record: without it, the rows that expect a bare m
        // would also accept m data=null. Searching instead of comparing leaves whatever stands
        // before the level unchecked.
        EXPECT_NE(lines[0].find(std::string(c.line) + "\n"), std::string::npos)
            << lines[0] << " lacks " << c.line;
    }
}

TEST(WhiteSpace, BlankTexts) {
    for (const char* blank : {"", " ", "\t\r\n\v\f", "\u00a0\u2003\u3000\u2028\u0085"}) {
        EXPECT_TRUE(is_blank_text(blank)) << blank;
    }
    // An overlong form of a space is no space: it is not UTF-8 at all.
    for (const char* text :
         {"a", " a ", "\u200b", "\xc2", "\xe3\x80", " \xff", "\xc0\xa0", "\xe0\x80\xa0"}) {
        // U+200B has no width but does not count as white space. The bytes c2 and e3 80 are the
        // cut-off beginnings of longer characters (e3 80 80 would be U+3000), so a truncated blank
        // must not pass as one, and a leading space does not excuse the invalid byte ff after it.
        EXPECT_FALSE(is_blank_text(text)) << text;
    }
}

TEST(GuiParamInfoLayout, KindsAndTheWrittenForm) {
    using quorvane::ChoiceKind;
    using quorvane::ContinuousKind;
    // The step is one divided by the step count: 4 gives 0.25. A count of 0 gives 1.0 instead of a
    // division by zero, and no count gives null. A choice without options is written as numeric,
    // so the page never gets a choice with an empty list.
    const struct {
        quorvane::ParameterKind kind;
        const char* json;
    } cases[] = {
        {ContinuousKind{"-24 dB", "24 dB", std::nullopt, 0.5},
         R"({"display_name":"P","kind":"numeric","options":[],"param_id":7,"step":null,"text":"t","value":1.0})"},
        {ContinuousKind{"0", "4", 4u, 0.0},
         R"({"display_name":"P","kind":"numeric","options":[],"param_id":7,"step":0.25,"text":"t","value":1.0})"},
        {ContinuousKind{"0", "1", 0u, 0.0},
         R"({"display_name":"P","kind":"numeric","options":[],"param_id":7,"step":1.0,"text":"t","value":1.0})"},
        {ChoiceKind{{"Off", "4x", "16x"}},
         R"({"display_name":"P","kind":"choice","options":["Off","4x","16x"],"param_id":7,"step":null,"text":"t","value":1.0})"},
        {ChoiceKind{{}},
         R"({"display_name":"P","kind":"numeric","options":[],"param_id":7,"step":null,"text":"t","value":1.0})"},
    };
    for (const auto& c : cases) {
        const quorvane::ParameterInfo info{
            .name = "P", .default_text = "d", .kind = c.kind, .id = 7};
        // The whole path to text is compared, including key order and number form. The text comes
        // from the third argument, "t"; the default text "d" must not appear.
        const auto written =
            quorvane::write_json(gui_param_info_to_json(gui_param_info(info, 1.0, "t")));
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, c.json);
    }
}

} // namespace
