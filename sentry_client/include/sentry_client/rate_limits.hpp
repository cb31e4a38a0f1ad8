#pragma once
// What the service says about sending less: the "X-Sentry-Rate-Limits" header (any status) and,
// for a 429 without it, "Retry-After". Each limit stops one data category, or all of them,
// until a point in time.
//
//   X-Sentry-Rate-Limits: <seconds>:<category>[;<category>...]:<scope>[:<reason>...], ...
//   an empty category list means every category.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sentry_client {

class RateLimits {
public:
    using Clock = std::chrono::steady_clock;

    // The wait after a 429 that gives neither header.
    static constexpr std::chrono::seconds default_retry_after{60};

    // Takes in one response. Malformed parts of the headers are skipped; the rest counts.
    void update(int status, std::optional<std::string_view> sentry_rate_limits,
                std::optional<std::string_view> retry_after, Clock::time_point now);

    // Whether an item of the category may not be sent now.
    [[nodiscard]] bool is_limited(std::string_view category, Clock::time_point now) const;

private:
    void limit(const std::string& category, Clock::time_point until);

    std::map<std::string, Clock::time_point> until_; // "" stands for every category
};

} // namespace sentry_client
