/*
 * Checks is_white_space against a table of code points, many of them at the edge of a white-space
 * range beside a rejected neighbour such as U+200A and U+200B, so a range bound that is off by one
 * shows up.
 */
#include "vartel_utils/white_space.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vartel {
namespace {

TEST(WhiteSpace, TheWhiteSpacePropertyAndItsNeighbours) {
    const std::vector<std::pair<char32_t, bool>> cases{
        {U'\x08', false},   {U'\t', true},      {U'\r', true},      {U'\x0E', false},
        {U' ', true},       {U'!', false},      {U'\x85', true},    {U'\xA0', true},
        {U'\u1680', true},  {U'\u1FFF', false}, {U'\u2000', true},  {U'\u200A', true},
        {U'\u200B', false}, {U'\u2028', true},  {U'\u2029', true},  {U'\u202F', true},
        {U'\u205F', true},  {U'\u3000', true},  {U'\uFEFF', false}, {U'\U00010000', false},
    };
    for (const auto& [code_point, space] : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch; the streamed decimal number tells which
        // row failed.
        EXPECT_EQ(is_white_space(code_point), space) << static_cast<unsigned>(code_point);
    }
}

} // namespace
} // namespace vartel
