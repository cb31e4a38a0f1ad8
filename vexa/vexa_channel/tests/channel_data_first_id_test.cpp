// The data ids of a process start at 1: its own executable, so no other test takes one first.
#include <gtest/gtest.h>

#include "support/fake_view.hpp"
#include "vexa_channel/channel_data_store.hpp"

namespace vexa {
namespace {

TEST(ChannelDataIds, TheFirstStoredMessageOfAProcessGetsIdOne) {
    auto thread = std::make_shared<testing::ManualViewThread>();
    auto target = std::make_shared<testing::RecordingTarget>();
    auto transport = std::make_shared<WebviewTransport>(thread, target, 1);
    Channel channel(transport, 0);
    ASSERT_TRUE(channel_send(channel, std::string(9000, 'x')));
    ASSERT_FALSE(target->scripts.empty());
    EXPECT_NE(target->scripts[0].find("{'X-Channel-Data-Id': '1'}"), std::string::npos);
    EXPECT_TRUE(channel_data_take(1));
}

} // namespace
} // namespace vexa
