#include "quorvane_core_device/parameter_block.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(ParameterBlockTest, FreshBlockHoldsTheInitialSettings) {
    const ParameterBlock block;
    EXPECT_EQ(block.input_gain.load(), 0.25);
    EXPECT_EQ(block.output_gain.load(), 0.75);
    EXPECT_EQ(block.curve_type.load(), 1.0 / 3.0);
    EXPECT_EQ(block.saturation.load(), 0.0);
    EXPECT_EQ(block.threshold.load(), 0.875);
    EXPECT_EQ(block.dry_wet.load(), 1.0);
    EXPECT_EQ(block.ceiling_enabled.load(), 0.0);
    EXPECT_DOUBLE_EQ(block.ceiling.load(), 119.0 / 120.0);
    EXPECT_EQ(block.bypass.load(), 0.0);
    EXPECT_EQ(block.oversampling_mode.load(), 1u);
    EXPECT_EQ(block.custom_factor.load(), 8u);
    EXPECT_EQ(block.filter_order.load(), 8u);
    EXPECT_TRUE(block.adaa_enabled.load());
}

// Field order differs from id order (Dry/Wet and Ceiling Enabled come before Ceiling), so the
// mapping is easy to get wrong: each id must reach exactly its own field.
TEST(ParameterBlockTest, EachIdReachesItsOwnField) {
    ParameterBlock block;
    const struct {
        std::uint32_t id;
        std::atomic<double>* field;
    } cases[] = {
        {1, &block.input_gain}, {2, &block.output_gain},     {3, &block.curve_type},
        {4, &block.saturation}, {5, &block.threshold},       {6, &block.ceiling},
        {7, &block.dry_wet},    {8, &block.ceiling_enabled}, {9, &block.bypass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(block.field_for_id(c.id), c.field);
        block.store(c.id, 0.1 * c.id);
        EXPECT_EQ(c.field->load(), 0.1 * c.id);
        EXPECT_EQ(block.load(c.id), 0.1 * c.id);
    }
}

TEST(ParameterBlockTest, UnknownIdsReachNoField) {
    ParameterBlock block;
    for (const std::uint32_t id : {0u, 10u, 0xffffffffu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(block.field_for_id(id), nullptr);
        block.store(id, 0.5);
        EXPECT_EQ(block.load(id), 0.0);
    }
    // Nothing else was touched by the stores above.
    EXPECT_EQ(block.input_gain.load(), 0.25);
    EXPECT_EQ(block.bypass.load(), 0.0);
}

} // namespace
} // namespace quorvane
