#include "sentry_client/rate_limits.hpp"

#include <charconv>
#include <cmath>

namespace sentry_client {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Seconds as the service writes them: an integer, sometimes with a fraction. Capped at a day so
// that a broken header cannot silence reporting for the rest of the session's life.
std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text) {
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds < 0) {
        return std::nullopt;
    }
    constexpr double max_seconds = 24.0 * 3600.0;
    return std::chrono::milliseconds(
        static_cast<long long>(std::ceil(std::min(seconds, max_seconds) * 1000.0)));
}

} // namespace

void RateLimits::limit(const std::string& category, Clock::time_point until) {
    auto& current = until_[category];
    if (until > current) {
        current = until;
    }
}

void RateLimits::update(int status, std::optional<std::string_view> sentry_rate_limits,
                        std::optional<std::string_view> retry_after, Clock::time_point now) {
    if (sentry_rate_limits && !trim(*sentry_rate_limits).empty()) {
        std::string_view rest = *sentry_rate_limits;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            std::string_view entry = trim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            const auto colon = entry.find(':');
            if (entry.empty() || colon == std::string_view::npos) {
                continue;
            }
            const auto wait = parse_seconds(entry.substr(0, colon));
            if (!wait) {
                continue;
            }
            std::string_view categories = entry.substr(colon + 1);
            categories = categories.substr(0, categories.find(':'));
            if (trim(categories).empty()) {
                limit("", now + *wait);
                continue;
            }
            while (!categories.empty()) {
                const auto semicolon = categories.find(';');
                std::string_view category = trim(categories.substr(0, semicolon));
                categories = semicolon == std::string_view::npos ? std::string_view{}
                                                                 : categories.substr(semicolon + 1);
                if (!category.empty()) {
                    limit(std::string(category), now + *wait);
                }
            }
        }
        return;
    }
    if (status == 429) {
        std::chrono::milliseconds wait = default_retry_after;
        if (retry_after) {
            // An HTTP date instead of seconds is not read; the default wait applies then.
            if (auto seconds = parse_seconds(*retry_after)) {
                wait = *seconds;
            }
        }
        limit("", now + wait);
    }
}

bool RateLimits::is_limited(std::string_view category, Clock::time_point now) const {
    if (auto all = until_.find(""); all != until_.end() && all->second > now) {
        return true;
    }
    auto it = until_.find(std::string(category));
    return it != until_.end() && it->second > now;
}

} // namespace sentry_client
