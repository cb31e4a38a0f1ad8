#include "vexa_archive/content_type.hpp"

#include "vartel_utils/ascii.hpp"

#include <array>
#include <utility>

namespace vexa {
namespace {

// Extensions in lower case. What the editor's archive holds, and the few more a page built
// by its tools may carry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"txt", "text/plain"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
}};

} // namespace

std::optional<std::string_view> file_extension(std::string_view name) noexcept {
    const auto slash = name.rfind('/');
    const std::string_view component =
        slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || component == "..") {
        return std::nullopt;
    }
    if (dot == 0) {
        return std::nullopt; // ".hidden": its only '.' starts it
    }
    return component.substr(dot + 1);
}

std::string_view content_type_for(std::string_view name) noexcept {
    if (const auto extension = file_extension(name)) {
        for (const auto& [known, type] : types) {
            if (vartel::equals_ascii_case_insensitive(*extension, known)) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

} // namespace vexa
