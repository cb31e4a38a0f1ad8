// Channel sends through a web view's transport: the scripts, the inline limit, the store and
// the thread the script runs on.
#include <gtest/gtest.h>

#include <thread>

#include "support/fake_view.hpp"
#include "vexa_channel/channel_data_store.hpp"
#include "vexa_channel/channel_scripts.hpp"

namespace vexa {
namespace {

using testing::ManualViewThread;
using testing::RecordingTarget;

// ManualViewThread takes the thread that constructs it as the view's thread. Sends from the test
// body therefore run their script at once, and only sends from another thread are queued. The
// transport comes last because its initializer uses the two members before it.
struct Fixture {
    std::shared_ptr<ManualViewThread> thread = std::make_shared<ManualViewThread>();
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
    std::shared_ptr<WebviewTransport> transport =
        std::make_shared<WebviewTransport>(thread, target, 77);
};

// A text of exactly `bytes` UTF-8 bytes, mostly two-byte letters.
std::string text_of_bytes(std::size_t bytes) {
    // Two-byte letters make bytes and characters differ, so a limit that counted characters would
    // be noticed. For 8167 bytes this gives 4083 letters and one 'a'; for 8168 it gives 4084
    // letters.
    std::string text;
    while (text.size() + 2 <= bytes) {
        text += "\xC3\xA9";
    }
    if (text.size() < bytes) {
        text += 'a';
    }
    return text;
}

// {"message":"<text>","index":0} has 24 bytes around the text.
constexpr std::size_t envelope_overhead = 24;

TEST(ChannelScripts, EnvelopeKeepsItsKeyOrderAndEndMarkerIsCompact) {
    // Inside the message the JSON library sorts the keys, so "a" comes before "b". The envelope's
    // own keys are not sorted: "message" stays ahead of "index".
    EXPECT_EQ(message_envelope({{"b", 1.0}, {"a", true}}, 4).value(),
              R"({"message":{"a":true,"b":1.0},"index":4})");
    EXPECT_EQ(end_marker(3), R"({"end":true,"index":3})");
    EXPECT_EQ(inline_message_script(9, end_marker(0)),
              R"(window.__VEXA_INTERNALS__.runCallback(9, {"end":true,"index":0}))");
    // NaN has no JSON form, so the writer's error becomes the envelope's error.
    EXPECT_FALSE(message_envelope(std::nan(""), 0));
}

TEST(WebviewTransport, EnvelopesBelow8192BytesGoInlineAndLargerOnesThroughTheStore) {
    struct Case {
        std::size_t envelope_bytes;
        bool inline_;
    };
    // The three sizes sit just below, on and just above the limit. A new fixture for each gives an
    // empty script list and an index of 0, the single digit that envelope_overhead counts on.
    for (const Case c : {Case{8191, true}, Case{8192, false}, Case{8193, false}}) {
        Fixture f;
        const std::string text = text_of_bytes(c.envelope_bytes - envelope_overhead);
        // Guards the test's own arithmetic: if the text were escaped or the overhead wrong, the
        // sizes below would not test the limit.
        ASSERT_EQ(message_envelope(text, 0)->size(), c.envelope_bytes);
        Channel channel(f.transport, 5);
        ASSERT_TRUE(channel_send(channel, text));
        ASSERT_EQ(f.target->scripts.size(), 1u);
        const std::string& script = f.target->scripts[0];
        if (c.inline_) {
            EXPECT_EQ(script, inline_message_script(5, *message_envelope(text, 0)));
            continue;
        }
        // The script names the data id; the store holds the message's JSON alone.
        const auto quote = script.find("'X-Channel-Data-Id': '") + 22;
        // The 22 added above is the length of the searched text, so the substring starts at the
        // id's first digit; stoul stops at the closing quote.
        const auto id = static_cast<std::uint32_t>(std::stoul(script.substr(quote)));
        EXPECT_EQ(script, fetch_message_script(5, id, 0));
        auto stored = channel_data_take(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->kind, ChannelDataKind::Json);
        // The stored bytes have the quotes of a JSON string but no "message" or "index" key.
        EXPECT_EQ(std::string(stored->bytes.begin(), stored->bytes.end()), "\"" + text + "\"");
    }
}

// The line breaks and the indentation are part of the script's text, so reformatting the builder's
// literal makes this fail.
TEST(WebviewTransport, FetchScriptText) {
    EXPECT_EQ(fetch_message_script(4, 1, 2),
              "window.__VEXA_INTERNALS__.fetchChannelData('__vexa_channel_fetch_data__', "
              "{'X-Channel-Data-Id': '1'})\n"
              "                .then((response) => window.__VEXA_INTERNALS__.runCallback(4, "
              "{ message: response, index: 2 }))\n"
              "                .catch((error) => window.__VEXA_INTERNALS__.runCallback(4, "
              "{ lost: error, index: 2 }))");
}

TEST(WebviewTransport, EveryReleaseEndsWithTheCurrentIndex) {
    Fixture f;
    {
        // The inner block destroys the channel before the checks. Its three messages use indexes 0
        // to 2, and the end marker becomes the fourth script with index 3.
        Channel channel(f.transport, 2);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(channel_send(channel, i));
        }
    }
    ASSERT_EQ(f.target->scripts.size(), 4u);
    EXPECT_EQ(f.target->scripts[3], inline_message_script(2, R"({"end":true,"index":3})"));
}

TEST(WebviewTransport, AFailingScriptIsTheSendsErrorAndAnUnwritableMessageUsesItsIndex) {
    Fixture f;
    Channel channel(f.transport, 1);
    f.target->fail = true;
    // On the view's thread the script's own error comes back to the sender; a send from another
    // thread would report success and only log it.
    auto failed = channel_send(channel, 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "WebView error: view is busy");
    f.target->fail = false;
    // A lone 0xFF byte is not valid UTF-8, so this fails while the envelope is written and no
    // script is made.
    auto unwritable = channel_send(channel, "\xFF");
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().kind, ChannelError::Kind::Json);
    // Both failed sends used up an index, 0 and 1.
    EXPECT_EQ(channel.next_index(), 2u);
}

TEST(WebviewTransport, SendsFromAnotherThreadRunOnTheViewThreadInIndexOrder) {
    Fixture f;
    Channel channel(f.transport, 3);
    std::thread sender([&] {
        // The copy shares the original's counter but sends an end marker of its own when the
        // thread's function returns.
        Channel copy = channel;
        ASSERT_TRUE(channel_send(copy, "a"));
        ASSERT_TRUE(channel_send(copy, text_of_bytes(9000)));
    }); // the copy's release posts its end marker too
    sender.join();
    EXPECT_TRUE(f.target->scripts.empty()); // nothing touched the view off its thread
    // Two messages and the copy's end marker. The original handle is still open and adds nothing
    // yet.
    ASSERT_EQ(f.thread->posted(), 3u);
    f.thread->run_posted();
    ASSERT_EQ(f.target->scripts.size(), 3u);
    for (auto id : f.target->threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_EQ(f.target->scripts[0], inline_message_script(3, R"({"message":"a","index":0})"));
    // The 9000-byte text is over the inline limit, so this is a fetch script, which writes its
    // index in this form. The page here is a double, so the parked entry is not fetched and stays
    // in the store after the test.
    EXPECT_NE(f.target->scripts[1].find("index: 1 }"), std::string::npos);
    EXPECT_EQ(f.target->scripts[2], inline_message_script(3, R"({"end":true,"index":2})"));
}

TEST(WebviewTransport, ParkedDataIsDroppedWhenItsViewGoesBeforeThePostedScriptRuns) {
    Fixture f;
    Channel channel(f.transport, 3);
    // The store belongs to the process and other tests may leave entries in it, so only the
    // difference is checked.
    const std::size_t before = channel_data_count();
    std::thread([&] { ASSERT_TRUE(channel_send(channel, text_of_bytes(9000))); }).join();
    EXPECT_EQ(channel_data_count(), before + 1);
    // This was the only strong reference: the transport and the queued work both hold the target
    // weakly. The work then finds no view and takes the parked entry out.
    f.target.reset(); // the view goes
    f.thread->run_posted();
    EXPECT_EQ(channel_data_count(), before);
}

TEST(WebviewTransport, AThreadThatTakesNoMoreWorkClosesTheChannel) {
    Fixture f;
    Channel channel(f.transport, 3);
    f.thread->accepting = false;
    const std::size_t before = channel_data_count();
    // Sent from another thread because the view's own thread would run the script without posting
    // it. The refused post must both report the closed channel and take the parked entry back.
    std::thread([&] {
        auto sent = channel_send(channel, text_of_bytes(9000));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().display(), "Channel already closed");
    }).join();
    EXPECT_EQ(channel_data_count(), before);
}

TEST(ChannelDataStore, DroppingAViewDropsOnlyItsEntries) {
    const auto mine = next_channel_data_id();
    const auto other = next_channel_data_id();
    channel_data_put(mine, ChannelData{ChannelDataKind::Json, {'1'}, 501});
    channel_data_put(other, ChannelData{ChannelDataKind::Raw, {'2'}, 502});
    // The second put under the same id overwrites the first, so view 501 has one entry to drop.
    channel_data_put(mine, ChannelData{ChannelDataKind::Json, {'3'}, 501}); // replaces
    channel_data_drop_view(501);
    EXPECT_FALSE(channel_data_take(mine));
    auto kept = channel_data_take(other);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bytes, std::vector<std::uint8_t>{'2'});
    EXPECT_FALSE(channel_data_take(other)); // taken once
}

} // namespace
} // namespace vexa
