// Backend-error records, their JSON, the editor channel they go to, and the page channel
// handle itself (shared counter, end marker on every release).
#include <gtest/gtest.h>

#include <memory>

#include "support/kept_log.hpp"
#include "support/recording_fakes.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::RecordingTransport;

// The record passed in has only a code and a message; the conversion adds the type. Any added
// space or changed key order in the dump would fail the comparison.
TEST(BackendErrorJson, KeysSortedAndCompact) {
    EXPECT_EQ(
        backend_error_to_json({"clap.main_thread_violation", "x"}).dump(),
        R"({"code":"clap.main_thread_violation","message":"x","type":"vartel.backend_error.v1"})");
}

TEST(PageChannel, CopiesShareTheCounterAndEachReleaseSendsTheEndMarker) {
    auto transport = std::make_shared<RecordingTransport>();
    {
        Channel channel(transport, 3);
        ASSERT_TRUE(channel_send(channel, 1).has_value());
        {
            // The copy continues the count: its message takes index 1 after the original's 0. Its
            // end marker carries 2 without using it up, so the original's next message has index 2
            // as well.
            Channel copy = channel;
            ASSERT_TRUE(channel_send(copy, 2).has_value());
        } // end marker with index 2, not advancing
        ASSERT_TRUE(channel_send(channel, 3).has_value());
        // Both handles go out of scope at the brace below, but only this one sends an end marker.
        // That makes five frames in total, not six.
        Channel moved = std::move(channel); // a moved-from handle sends nothing
    }
    const auto frames = transport->frames();
    ASSERT_EQ(frames.size(), 5u);
    // Each pair is whether the frame carries a message, then its index. A frame without a message
    // is an end marker.
    const std::vector<std::pair<bool, std::uint32_t>> expected{
        {true, 0}, {true, 1}, {false, 2}, {true, 2}, {false, 3}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].message.has_value(), expected[i].first) << i;
        EXPECT_EQ(frames[i].index, expected[i].second) << i;
        EXPECT_EQ(frames[i].channel_id, 3u);
    }
}

TEST(PageChannel, AChannelWithoutItsWebViewIsClosed) {
    auto transport = std::make_shared<RecordingTransport>();
    Channel channel(transport, 1);
    // Drops the test's only reference. The channel must not keep the transport alive by itself, or
    // the send below would succeed.
    transport.reset();
    auto sent = channel_send(channel, "x");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().display(), "Channel already closed");
    EXPECT_EQ(channel.next_index(), 0u); // no index used
}

TEST(PageChannel, ErrorDisplayTexts) {
    using K = ChannelError::Kind;
    // The text given with a kind follows that kind's prefix, except for Closed, which has a fixed
    // text.
    const std::vector<std::pair<ChannelError, std::string>> cases{
        {{K::WebView, "e"}, "WebView error: e"},
        {{K::Json, "r"}, "JSON serialization error: r"},
        {{K::Closed, ""}, "Channel already closed"},
        {{K::InvalidId, "__CHANNEL__:x"}, "Invalid channel ID format: __CHANNEL__:x"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.display(), text);
    }
}

class BackendErrorChannelTest : public testing::Test {
protected:
    // Writes straight into the pending list and sends nothing, so a test decides whether a record
    // is there before or after a channel attaches.
    void add(std::string message) {
        (*state.pending.lock())->push_back({"clap.main_thread_violation", std::move(message)});
    }
    BackendErrorState state;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

TEST_F(BackendErrorChannelTest, EveryAttachmentGetsTheWholePendingListInOrder) {
    add("a");
    add("b");
    ASSERT_TRUE(attach_backend_error_channel(state, Channel(transport, 1)).has_value());
    clear_backend_error_channel(state); // editor closed
    ASSERT_TRUE(attach_backend_error_channel(state, Channel(transport, 2)).has_value());
    std::vector<std::string> seen;
    // Clearing and replacing channels also produces end markers, but those carry no message and do
    // not appear in this list.
    for (const auto& message : transport->messages()) {
        seen.push_back(message["message"]);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ((*state.pending.lock())->size(), 2u); // never emptied
}

TEST_F(BackendErrorChannelTest, AttachingReplacesAndEndsTheEarlierChannel) {
    ASSERT_TRUE(attach_backend_error_channel(state, Channel(transport, 1)).has_value());
    // Frames sent up to here belong to the first attachment, so the search below starts after
    // them.
    const auto before = transport->frames().size();
    ASSERT_TRUE(attach_backend_error_channel(state, Channel(transport, 2)).has_value());
    const auto frames = transport->frames();
    bool first_ended = false;
    for (std::size_t i = before; i < frames.size(); ++i) {
        // A frame without a message is an end marker, and channel id 1 ties it to the replaced
        // channel, not the new one.
        first_ended = first_ended || (frames[i].channel_id == 1 && !frames[i].message);
    }
    EXPECT_TRUE(first_ended);
    EXPECT_TRUE((*state.channel.lock())->channel.has_value());
}

TEST_F(BackendErrorChannelTest, FailuresAnswerTheirTexts) {
    add("a");
    // Makes the send of the pending record fail. The attachment then answers the channel's own
    // error text behind a prefix, and the record stays in the list.
    transport->fail_sends = true;
    auto attached = attach_backend_error_channel(state, Channel(transport, 1));
    ASSERT_FALSE(attached.has_value());
    EXPECT_EQ(attached.error(),
              "failed to send pending backend error: WebView error: script failed");
    EXPECT_EQ((*state.pending.lock())->size(), 1u);

    (*state.channel.lock()).poison();
    // The channel slot's lock is poisoned by now, so this attachment fails with the lock error
    // instead of a send error, even though sends are still set to fail.
    auto broken = attach_backend_error_channel(state, Channel(transport, 2));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), "failed to lock backend error channel");
    clear_backend_error_channel(state); // logged, nothing else
}

TEST_F(BackendErrorChannelTest, AFailedForwardIsLoggedAndTheRecordStaysPending) {
    // Empties the log first, so the count of one below belongs to this test.
    adapter_test::kept_log().take();
    ASSERT_TRUE(attach_backend_error_channel(state, Channel(transport, 1)).has_value());
    // Added after the attachment, which therefore had nothing to send. The only failing send is
    // the forward below.
    add("late");
    transport->fail_sends = true;
    send_backend_error_to_channel(state, {"clap.main_thread_violation", "late"}, 0);
    const auto lines = adapter_test::kept_log().take();
    EXPECT_EQ(adapter_test::KeptLog::count(
                  lines, "ERROR",
                  "Failed to forward backend error to GUI channel: WebView error: script failed"),
              1u);
    EXPECT_EQ((*state.pending.lock())->size(), 1u);
}

} // namespace
