/*
 * Checks how views over channel storage report sizes, add up offsets and reject ranges beyond the
 * block. The tests share a fixture of two 16-sample channels and a third without storage. Sample
 * values encode channel and position, so one read shows where a view landed.
 */
#include "core_device_interface/audio_port_buffer.hpp"

#include <gtest/gtest.h>

#include <array>

namespace cdi = core_device_interface;

namespace {

// The slices point into this object's own arrays, so a copied fixture would still refer to the
// first one's samples.
struct Fixture {
    std::array<float, 16> left{};
    std::array<float, 16> right{};
    std::array<cdi::ChannelSlice, 3> slices{};

    Fixture() {
        for (int i = 0; i < 16; ++i) {
            left[i] = static_cast<float>(i);
            right[i] = static_cast<float>(100 + i);
        }
        slices[0] = {left.data(), left.size()};
        slices[1] = {right.data(), right.size()};
        slices[2] = {nullptr, 0}; // a channel without storage
    }

    cdi::AudioPortBuffer port() { return cdi::AudioPortBuffer::over(slices, 16); }
};

TEST(AudioPortBuffer, FreshViewCoversTheWholeBuffer) {
    Fixture f;
    auto port = f.port();
    EXPECT_EQ(port.channel_count, 3u);
    EXPECT_EQ(port.block_size, 16u);
    EXPECT_EQ(port.offset, 0u);
    EXPECT_EQ(port.channel<float>(1).size(), 16u);
    EXPECT_EQ(port.channel<float>(1)[0], 100.0f);
}

TEST(AudioPortBuffer, SubViewsAddTheirOffsets) {
    Fixture f;
    // Starts at sample 4 of 16; the next view's offset of 3 counts from there.
    auto first = f.port().sub_view(4, 8);
    auto second = first.sub_view(3, 5); // 4 + 3 = 7, ends at 12 <= 16
    EXPECT_EQ(second.offset, 7u);
    EXPECT_EQ(second.block_size, 5u);
    auto samples = second.channel<float>(0);
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_EQ(samples.front(), 7.0f);
    EXPECT_EQ(samples.back(), 11.0f);
    EXPECT_TRUE(second.channel<float>(2).empty());
    // An empty view at the very end is allowed.
    EXPECT_EQ(f.port().sub_view(16, 0).channel<float>(0).size(), 0u);
}

// The expected texts are regular expressions, hence the escaped plus signs.
TEST(AudioPortBufferDeathTest, OutOfRangeSubViewsStopWithTheirCondition) {
    Fixture f;
    // An offset of 17 fails even with no samples requested.
    EXPECT_DEATH((void)f.port().sub_view(17, 0),
                 "assertion failed: offset <= self.original_block_size");
    EXPECT_DEATH((void)f.port().sub_view(10, 7),
                 "assertion failed: offset \\+ block_size <= self.original_block_size");
    // The offsets add up before the check: 8 + 4 + 5 = 17 > 16.
    EXPECT_DEATH((void)f.port().sub_view(8, 4).sub_view(4, 5),
                 "assertion failed: offset \\+ block_size <= self.original_block_size");
}

} // namespace
