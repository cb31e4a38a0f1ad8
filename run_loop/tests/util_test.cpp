/*
 * Checks the base-36 conversion from zero up to the largest 64-bit value, with upper-case digits
 * and no leading zeros.
 */
#include <gtest/gtest.h>

#include "util.hpp"

namespace vartel::run_loop {
namespace {

TEST(WindowClassSuffix, Base36Digits) {
    struct Case {
        std::uint64_t value;
        const char* text;
    };
    // 35 is the last one-digit value; 36 = 1 * 36 + 0 gives "10".
    const Case cases[] = {
        {0, "0"},
        {35, "Z"},
        {36, "10"},
        {1767225600000ull, "MJUOHS00"}, // 2026-01-01 00:00 UTC in milliseconds
        {~0ull, "3W5E11264SGSF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_base36(c.value), c.text) << c.value;
    }
}

} // namespace
} // namespace vartel::run_loop
