#pragma once
// The record filter, read from the environment variable `VARTEL_LOG` at set-up.
//
// Syntax: comma-separated directives, optionally followed by "/" and a text that a message
// must contain to be written. A directive is a level ("warn"), a target ("vartel_log", which
// enables everything of it) or both ("vartel_clavo_device_adapter::plugin=debug"). Levels:
// off, error, warn, info, debug, trace (any case). A target directive covers the target
// itself and every module below it ("a::b" covers "a::b" and "a::b::c", not "a::bc"); the
// longest matching target wins, and a target that no directive covers writes nothing.
// A text without any valid directive means the default: info and above for every target.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel_log/log.hpp"

namespace vartel::log {

class LogFilter {
public:
    struct Directive {
        std::string target; // empty: every target
        Level level;
    };

    // Info and above for every target.
    LogFilter();
    LogFilter(std::vector<Directive> directives, std::optional<std::string> message_pattern);

    // Whether a record of this level and target passes the directives.
    [[nodiscard]] bool enabled(Level level, std::string_view target) const noexcept;
    // Whether a message passes the message pattern (always true without one).
    [[nodiscard]] bool message_passes(std::string_view message) const noexcept;
    // The most verbose level any directive enables: the front end's one-load check.
    [[nodiscard]] Level max_level() const noexcept { return max_level_; }

    [[nodiscard]] const std::vector<Directive>& directives() const noexcept { return directives_; }

private:
    std::vector<Directive> directives_; // longest target first
    std::optional<std::string> message_pattern_;
    Level max_level_;
};

struct ParsedLogFilter {
    LogFilter filter;
    // One line per directive that was ignored, for standard error.
    std::vector<std::string> warnings;
};

ParsedLogFilter parse_log_filter(std::string_view text);

} // namespace vartel::log
