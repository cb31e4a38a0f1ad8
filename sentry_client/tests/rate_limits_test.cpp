/*
 * Feeds RateLimits a status, the two optional header values and a time point, then asks is_limited
 * about later time points. Time is passed in as an argument, so no test sleeps, even for waits of
 * a day. The first test runs a table of single updates; the other two cover repeated updates and
 * an enormous wait.
 */
#include "sentry_client/rate_limits.hpp"

#include <gtest/gtest.h>

namespace sentry_client {
namespace {

using namespace std::chrono_literals;

struct Case {
    const char* name;
    int status;
    std::optional<std::string_view> rate_limits;
    std::optional<std::string_view> retry_after;
    // Whether "error" and "transaction" are limited 5 s later and 100 s later.
    bool error_at_5s, transaction_at_5s, error_at_100s;
};

TEST(RateLimitsTest, HeadersLimitTheNamedCategoriesForTheirTime) {
    // Two rows traced: "5.5" cut down to 5 s would end exactly at the first check, so rounding up
    // keeps it limited there. In the row with reason codes, transaction ends at 10 s while error
    // runs to 300 s, so only error would still be limited at 100 s.
    const Case cases[] = {
        {"ok without headers", 200, std::nullopt, std::nullopt, false, false, false},
        {"429 without headers waits the default minute", 429, std::nullopt, std::nullopt, true,
         true, false},
        {"429 with Retry-After", 429, std::nullopt, "120", true, true, true},
        {"429 with an HTTP date falls back to the minute", 429, std::nullopt,
         "Wed, 21 Oct 2015 07:28:00 GMT", true, true, false},
        {"category header beats Retry-After", 429, "10:transaction:key", "120", false, true, false},
        {"several categories", 200, "200:error;security:organization", std::nullopt, true, false,
         true},
        {"empty category list limits all", 200, "60::organization", std::nullopt, true, true,
         false},
        {"several entries, reason codes and spaces", 429,
         " 10:transaction:key , 300:error:project:spike_protection:ns", std::nullopt, true, true,
         true},
        {"malformed entry skipped, good one kept", 429, "abc:error:key, 30:error:key", std::nullopt,
         true, false, false},
        {"fractional seconds round up", 200, "5.5:error:key", std::nullopt, true, false, false},
        {"header on a server error still counts", 503, "10:error:key", std::nullopt, true, false,
         false},
    };
    const auto now = RateLimits::Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row, because limits left by an earlier row would leak into the
        // next.
        RateLimits limits;
        limits.update(c.status, c.rate_limits, c.retry_after, now);
        EXPECT_EQ(limits.is_limited("error", now + 5s), c.error_at_5s);
        EXPECT_EQ(limits.is_limited("transaction", now + 5s), c.transaction_at_5s);
        EXPECT_EQ(limits.is_limited("error", now + 100s), c.error_at_100s);
    }
}

TEST(RateLimitsTest, ALaterShorterLimitDoesNotShortenAnEarlierOne) {
    const auto now = RateLimits::Clock::now();
    RateLimits limits;
    limits.update(429, "100:error:key", std::nullopt, now);
    limits.update(429, "1:error:key", std::nullopt, now);
    // 50 s lies after the end of the second limit (1 s) and before that of the first (100 s), so
    // only the longer one can answer true.
    EXPECT_TRUE(limits.is_limited("error", now + 50s));
}

TEST(RateLimitsTest, AnAbsurdWaitIsCappedAtADay) {
    const auto now = RateLimits::Clock::now();
    RateLimits limits;
    limits.update(429, "1e300:error:key", std::nullopt, now);
    // 23 h and 25 h bracket the cap from both sides. 1e300 seconds does not fit a 64-bit tick
    // count, so it has to be capped before it becomes a time point.
    EXPECT_TRUE(limits.is_limited("error", now + 23h));
    EXPECT_FALSE(limits.is_limited("error", now + 25h));
}

} // namespace
} // namespace sentry_client
