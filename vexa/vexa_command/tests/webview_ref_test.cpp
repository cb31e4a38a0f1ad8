// The web-view handle: thread binding, closing with the last handle, and channels made from
// command arguments.
#include <gtest/gtest.h>

#include <thread>

#include "support/recording_web_view.hpp"
#include "vexa_channel/channel_data_store.hpp"
#include "vexa_command/channel_args.hpp"

namespace vexa {
namespace {

using nlohmann::json;

TEST(WebviewRef, OperationsReachTheViewAndItsErrorsBecomeBridgeErrors) {
    auto log = std::make_shared<testing::ViewLog>();
    auto view = testing::make_recording_view(log);
    ASSERT_TRUE(view.evaluate_script("1 + 1"));
    ASSERT_TRUE(view.set_bounds({0, 0, 960, 480}));
    EXPECT_EQ(view.focus_parent().error().display(), "WebView error: no parent");
    log->fail_scripts = true;
    EXPECT_EQ(view.evaluate_script("x").error().display(), "WebView error: script refused");
    // The refused script is missing: the double records a script only when it accepts it.
    EXPECT_EQ(log->scripts, std::vector<std::string>{"1 + 1"});
    EXPECT_EQ(BridgeError::io("bad archive").display(), "IO error: bad archive");
}

TEST(WebviewRef, TheLastHandleClosesTheViewAndDropsItsUnfetchedData) {
    auto log = std::make_shared<testing::ViewLog>();
    std::optional<WebviewRef> view = testing::make_recording_view(log);
    const auto other_id = next_channel_data_id();
    // Filed under a view id 1000 above this one's, so closing this view must leave the entry
    // alone.
    channel_data_put(other_id, ChannelData{ChannelDataKind::Json, {'1'}, view->id() + 1000});
    // Taken with the foreign entry already in, so the count returns to this value when the view's
    // own entry goes and the foreign one stays.
    const std::size_t before = channel_data_count();
    {
        Channel channel(view->channel_transport(), 0);
        ASSERT_TRUE(channel_send(channel, std::string(9000, 'x'))); // parked for the page
    }
    // The channel is already destroyed here, yet its entry remains; dropping the view is what
    // clears it.
    EXPECT_EQ(channel_data_count(), before + 1);
    WeakWebviewRef weak = view->downgrade();
    std::optional<WebviewRef> copy = view;
    // The copy still holds the view open, so this reset must not close it; the second must, and
    // the weak handle then has nothing to upgrade to.
    view.reset();
    EXPECT_FALSE(log->closed);
    copy.reset();
    EXPECT_TRUE(log->closed);
    EXPECT_FALSE(weak.upgrade());
    EXPECT_EQ(channel_data_count(), before); // only this view's entry went
    EXPECT_TRUE(channel_data_take(other_id));
}

using WebviewRefDeathTest = ::testing::Test;

TEST_F(WebviewRefDeathTest, UseFromAnotherThreadStopsTheProcess) {
    // The threadsafe style runs the test binary again for a death check instead of only forking,
    // which suits a body that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto log = std::make_shared<testing::ViewLog>();
    auto view = testing::make_recording_view(log);
    // Joining keeps the captured locals alive until the action ends; an action that returns
    // normally fails the death check.
    auto on_other_thread = [&](auto action) { std::thread(action).join(); };
    EXPECT_DEATH(on_other_thread([&] { (void)view.evaluate_script("x"); }),
                 "WebviewRef used on a thread other than the one that created it");
    EXPECT_DEATH(on_other_thread([&] { WebviewRef copy = view; }),
                 "WebviewRef used on a thread other than the one that created it");
    // Made on the view's own thread, so the upgrade is the one step taken on the wrong one.
    WeakWebviewRef weak = view.downgrade();
    EXPECT_DEATH(on_other_thread([&] { (void)weak.upgrade(); }),
                 "WebviewRef used on a thread other than the one that created it");
}

TEST(WebviewRef, AChannelSendFromAnotherThreadIsPostedToTheViewThread) {
    auto log = std::make_shared<testing::ViewLog>();
    auto thread = std::make_shared<testing::QueuedViewThread>();
    auto view = testing::make_recording_view(log, thread);
    Channel channel(view.channel_transport(), 4);
    std::thread([&] { ASSERT_TRUE(channel_send(channel, 1)); }).join();
    // The sender has been joined, so the send is over and an empty log means the script is queued,
    // not late.
    EXPECT_TRUE(log->scripts.empty());
    thread->run_posted();
    EXPECT_EQ(log->scripts,
              std::vector<std::string>{
                  R"(window.__VEXA_INTERNALS__.runCallback(4, {"message":1,"index":0}))"});
}

struct ArgCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and use letters,
    // digits and underscores only.
    const char* name;
    json args;
    std::string error; // empty: read, with id 7
};

class ChannelFromArgs : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ChannelFromArgs, ReadsThePagesChannelText) {
    const auto& c = GetParam();
    auto log = std::make_shared<testing::ViewLog>();
    auto view = testing::make_recording_view(log);
    const CommandContext context{"subscribe", c.args, view};
    auto channel = channel_from_args(context, "channel");
    if (c.error.empty()) {
        // The macro evaluates the streamed text only on failure, so error() is not called on a
        // channel that was read.
        ASSERT_TRUE(channel) << channel.error();
        EXPECT_EQ(channel->id(), 7u);
    } else {
        ASSERT_FALSE(channel);
        EXPECT_EQ(channel.error(), c.error);
    }
}

// These errors end with the whole argument, not just the part after the prefix: the id -1 is
// reported as __CHANNEL__:-1.
const std::string parse_text = "Failed to parse channel ID: Invalid channel ID format: ";

// A plus sign or leading zeros still read as 7. 4294967296 is 2 to the power 32, one more than a
// 32-bit unsigned id can hold, and a trailing space is refused rather than trimmed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ChannelFromArgs,
    ::testing::Values(
        ArgCase{"plain", {{"channel", "__CHANNEL__:7"}}, ""},
        ArgCase{"plus", {{"channel", "__CHANNEL__:+7"}}, ""},
        ArgCase{"leading_zeros", {{"channel", "__CHANNEL__:007"}}, ""},
        ArgCase{"missing", {{"other", "__CHANNEL__:7"}}, "Missing channel argument 'channel'"},
        ArgCase{"number",
                {{"channel", 7}},
                "Failed to deserialize channel ID: invalid type: integer `7`, expected a string"},
        ArgCase{"no_prefix",
                {{"channel", "channel:7"}},
                "Invalid channel value 'channel:7', expected a string in the '__CHANNEL__:ID' "
                "format"},
        ArgCase{"empty_id", {{"channel", "__CHANNEL__:"}}, parse_text + "__CHANNEL__:"},
        ArgCase{"negative", {{"channel", "__CHANNEL__:-1"}}, parse_text + "__CHANNEL__:-1"},
        ArgCase{"too_large",
                {{"channel", "__CHANNEL__:4294967296"}},
                parse_text + "__CHANNEL__:4294967296"},
        ArgCase{"trailing_space", {{"channel", "__CHANNEL__:7 "}}, parse_text + "__CHANNEL__:7 "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vexa
