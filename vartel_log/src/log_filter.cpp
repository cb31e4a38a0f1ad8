/*
 * Turns the filter text into a list of directives and decides with it which records are written.
 * Parsing splits off the message pattern, then reads the directives one by one and falls back to
 * info when none is usable. The constructor puts the list in order of specificity, and the level
 * test depends on that order because it stops at the first directive that covers the target.
 */
#include "vartel_log/log_filter.hpp"

#include "vartel_utils/ascii.hpp"

#include <algorithm>
#include <array>

namespace vartel::log {
namespace {

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<Level> parse_level(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, Level>, 6> names{{
        {"off", Level::off},
        {"error", Level::error},
        {"warn", Level::warn},
        {"info", Level::info},
        {"debug", Level::debug},
        {"trace", Level::trace},
    }};
    for (const auto& [name, level] : names) {
        if (equals_ascii_case_insensitive(name, text)) {
            return level;
        }
    }
    return std::nullopt;
}

// "a::b" covers "a::b" and "a::b::c" but not "a::bc"; the empty name covers every target.
bool covers(std::string_view name, std::string_view target) noexcept {
    if (name.empty()) {
        return true;
    }
    if (!target.starts_with(name)) {
        return false;
    }
    return target.size() == name.size() || target.substr(name.size()).starts_with("::");
}

} // namespace

LogFilter::LogFilter()
    : LogFilter({{"", Level::info}}, std::nullopt) {}

LogFilter::LogFilter(std::vector<Directive> directives, std::optional<std::string> message_pattern)
    : directives_(std::move(directives))
    , message_pattern_(std::move(message_pattern))
    , max_level_(Level::off) {
    // Longest target first, so the first directive that covers a target is the most specific.
    // For equal targets the later directive wins, as a user who appends one would expect.
    std::reverse(directives_.begin(), directives_.end());
    // The sort must be stable to keep the reversed order among targets of equal length: for
    // "a=info,a=debug" the debug directive ends up first and decides.
    std::stable_sort(
        directives_.begin(), directives_.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    // An upper bound for all targets together: "warn,a=trace" gives trace, and enabled still has
    // to turn down a debug record of target "b". An empty list leaves it at off.
    for (const auto& directive : directives_) {
        max_level_ = std::max(max_level_, directive.level);
    }
}

bool LogFilter::enabled(Level level, std::string_view target) const noexcept {
    // Needed because off compares below the other levels and would otherwise pass any directive
    // that covers the target.
    if (level == Level::off) {
        return false;
    }
    for (const auto& directive : directives_) {
        // The first match decides even when it refuses, so "info,a=off" silences "a" although the
        // general directive would allow it.
        if (covers(directive.target, target)) {
            return level <= directive.level;
        }
    }
    return false;
}

bool LogFilter::message_passes(std::string_view message) const noexcept {
    return !message_pattern_ || message.find(*message_pattern_) != std::string_view::npos;
}

ParsedLogFilter parse_log_filter(std::string_view text) {
    std::optional<std::string> pattern;
    // Only the first slash splits; the pattern keeps later slashes, commas and spaces as they are.
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        pattern = std::string(text.substr(slash + 1));
        text = text.substr(0, slash);
    }
    std::vector<LogFilter::Directive> directives;
    std::vector<std::string> warnings;
    const auto ignore = [&](std::string_view part) {
        warnings.push_back("warning: invalid log filter directive '" + std::string(part) +
                           "', ignoring it");
    };
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view part = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (part.empty()) {
            continue;
        }
        const auto equals = part.find('=');
        if (equals == std::string_view::npos) {
            // A lone word that is no level counts as a target at trace, so a misspelt level gives
            // no warning.
            if (const auto level = parse_level(part)) {
                directives.push_back({"", *level});
            } else {
                directives.push_back({std::string(part), Level::trace});
            }
            continue;
        }
        const std::string_view name = trim(part.substr(0, equals));
        const auto level = parse_level(trim(part.substr(equals + 1)));
        if (!level || name.empty() || name.find('=') != std::string_view::npos ||
            part.find('=', equals + 1) != std::string_view::npos) {
            ignore(part);
            continue;
        }
        directives.push_back({std::string(name), *level});
    }
    // Reached for an empty text and when each directive was refused, as with "a=loud"; a message
    // pattern stays in force.
    if (directives.empty()) {
        directives.push_back({"", Level::info});
    }
    return {LogFilter(std::move(directives), std::move(pattern)), std::move(warnings)};
}

} // namespace vartel::log
