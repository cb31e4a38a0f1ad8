// The names of the log files: the stem, the archive names and the archive test.
#include <fmt/format.h>

#include "vartel_log/log_setup.hpp"
#include "vartel_utils/utf8.hpp"
#include "vartel_utils/white_space.hpp"

namespace vartel::log {
namespace {

// Tested on decoded code points, not bytes: the UTF-8 bytes 0x80 to 0x9F inside an ordinary
// character are therefore left alone.
bool is_control(char32_t c) noexcept {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_reserved_in_file_names(char32_t c) noexcept {
    switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string sanitize_log_file_stem(std::string_view app_name) {
    std::u32string characters;
    std::size_t pos = 0;
    while (pos < app_name.size()) {
        // A malformed sequence becomes U+FFFD, and the loop relies on decode to move pos forward.
        const char32_t c = utf8::decode(app_name, pos).value_or(U'\uFFFD');
        characters.push_back(is_control(c) || is_reserved_in_file_names(c) ? U'_' : c);
    }
    std::size_t first = 0;
    std::size_t last = characters.size();
    // Trimming follows the replacement, so a tab at the edge has already become '_' and stays: a
    // tab followed by "App " gives "_App".
    while (first < last && is_white_space(characters[first])) {
        ++first;
    }
    while (last > first && is_white_space(characters[last - 1])) {
        --last;
    }
    if (first == last) {
        return "Application";
    }
    std::string stem;
    for (std::size_t i = first; i < last; ++i) {
        utf8::append(stem, characters[i]);
    }
    return stem;
}

bool is_archived_log_name(std::string_view file_name, std::string_view stem) {
    // The length test has to come first: it guarantees that the character after the stem exists
    // before it is read.
    if (file_name.size() < stem.size() + 1 || !file_name.starts_with(stem) ||
        file_name[stem.size()] != ' ' || !file_name.ends_with(".log")) {
        return false;
    }
    return file_name.substr(stem.size()) != k_latest_log_suffix;
}

std::string archive_stamp(const LocalTime& t) {
    // Fixed widths with leading zeros make the archive names of one stem sort by time as plain
    // text, for years of four digits.
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}_{:03}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second, t.millisecond);
}

std::string archived_log_name(std::string_view stem, std::string_view stamp, unsigned attempt) {
    if (attempt == 0) {
        return fmt::format("{} {}.log", stem, stamp);
    }
    return fmt::format("{} {}-{}.log", stem, stamp, attempt);
}

} // namespace vartel::log
