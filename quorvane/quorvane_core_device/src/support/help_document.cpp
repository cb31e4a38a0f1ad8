/*
 * Finds the help page that best fits a locale near the plugin and opens it, with the product page
 * as the fallback. The locale gives a list of file names, the search climbs from the plugin path
 * towards the root, and the result becomes a HelpTarget that a ShellOpener opens. Opener failures
 * are turned into device errors that name the target.
 */
#include "quorvane_core_device/help_document.hpp"

#include "quorvane_core_device/app_paths.hpp"
#include "vartel_utils/ascii.hpp"

#include <fmt/format.h>

#include <array>

namespace quorvane {

namespace cdi = core_device_interface;

namespace {

// The places below a folder, in search order.
const std::array<std::filesystem::path, 4>& help_places() {
    static const std::array<std::filesystem::path, 4> places = {
        std::filesystem::path("Contents") / "Resources" / "Quorvane" / "help",
        std::filesystem::path("Resources") / "Quorvane" / "help",
        std::filesystem::path("Quorvane") / "help",
        std::filesystem::path("help"),
    };
    return places;
}

bool is_existing_file(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; it simply counts
    // as no file.
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

// Gives file names from best to last resort, ending with English. "de-AT" gives de.html then
// en.html, "zh-CN" gives the two Simplified Chinese spellings then en.html, and "zh-TW" or a
// one-letter locale gives en.html alone. The views point to string literals, so they outlive the
// local lowered copy.
std::vector<std::string_view> help_document_candidates(std::string_view locale) {
    const std::string lowered = vartel::to_ascii_lower(locale);
    if (lowered.size() >= 2) {
        const std::string_view prefix = std::string_view(lowered).substr(0, 2);
        for (const std::string_view document : {"ja", "de", "fr", "es"}) {
            if (prefix == document) {
                static constexpr std::array<std::string_view, 4> names = {"ja.html", "de.html",
                                                                          "fr.html", "es.html"};
                const std::size_t index = prefix == "ja"   ? 0
                                          : prefix == "de" ? 1
                                          : prefix == "fr" ? 2
                                                           : 3;
                return {names[index], "en.html"};
            }
        }
        if (lowered.starts_with("zh-hans") || lowered.starts_with("zh-cn") ||
            lowered.starts_with("zh-sg")) {
            // Both spellings are tried because they are different files on a case-sensitive file
            // system.
            return {"zh-Hans.html", "zh-hans.html", "en.html"};
        }
    }
    return {"en.html"};
}

std::optional<std::filesystem::path>
resolve_help_document(const std::optional<std::filesystem::path>& plugin_path,
                      std::string_view locale) {
    if (!plugin_path || plugin_path->empty()) {
        return std::nullopt;
    }
    const auto candidates = help_document_candidates(locale);
    std::filesystem::path folder = *plugin_path;
    for (;;) {
        // Names form the outer loop, so within one folder a translated page in any place beats the
        // English one. Folders are the outermost loop, so an English page close to the plugin
        // beats a translated one further up. With two names and four places, a folder costs up to
        // eight checks.
        for (const std::string_view name : candidates) {
            for (const auto& place : help_places()) {
                std::filesystem::path candidate = folder / place / std::filesystem::path(name);
                if (is_existing_file(candidate)) {
                    return candidate;
                }
            }
        }
        std::filesystem::path parent = folder.parent_path();
        // The parent of a root is the root itself and the parent of a bare relative name is empty.
        // Without both tests the climb would not end.
        if (parent.empty() || parent == folder) {
            return std::nullopt;
        }
        folder = std::move(parent);
    }
}

HelpTarget help_target_for(std::optional<std::filesystem::path> document) {
    if (document) {
        return HelpDocument{std::move(*document)};
    }
    return HelpUrl{std::string(product_page_url)};
}

std::expected<void, cdi::DeviceError> open_help_target(ShellOpener& opener,
                                                       const HelpTarget& target) {
    if (const auto* url = std::get_if<HelpUrl>(&target)) {
        auto opened = opener.open_url(url->url);
        if (!opened) {
            return std::unexpected(
                cdi::new_device_error(fmt::format("Failed to open Quorvane help URL: {}: {}",
                                                  url->url, opened.error().message),
                                      cdi::DeviceErrorCode::INTERNAL));
        }
        return {};
    }
    // std::get throws if the target holds another alternative, so a new kind of target needs its
    // own branch above.
    const auto& document = std::get<HelpDocument>(target);
    auto opened = opener.open_path(document.path);
    if (!opened) {
        return std::unexpected(
            cdi::new_device_error(fmt::format("Failed to open Quorvane help document: {}: {}",
                                              display_path(document.path), opened.error().message),
                                  cdi::DeviceErrorCode::INTERNAL));
    }
    return {};
}

std::expected<void, cdi::DeviceError> open_product_page(ShellOpener& opener) {
    auto opened = opener.open_url(product_page_url);
    if (!opened) {
        return std::unexpected(
            cdi::new_device_error(fmt::format("Failed to open Quorvane product page: {}: {}",
                                              product_page_url, opened.error().message),
                                  cdi::DeviceErrorCode::INTERNAL));
    }
    return {};
}

std::expected<void, ShellOpenError> open_folder_of(ShellOpener& opener,
                                                   const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent and a root has nothing below it, so the path itself is
    // opened in those cases. For C:\a\b.zip the folder opened is C:\a.
    if (folder.empty() || !path.has_relative_path()) {
        folder = path;
    }
    return opener.open_path(folder);
}

} // namespace quorvane
