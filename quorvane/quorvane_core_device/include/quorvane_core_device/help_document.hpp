#pragma once
// The help, product-page and folder actions. The help document is one HTML file per language,
// installed in a "help" folder somewhere at or above the plug-in's library file; the search tries
// the locale's whole candidate list at one folder level before it climbs to the parent. When no
// document exists the product page opens instead.

#include "core_device_interface/device_error.hpp"
#include "quorvane_core_device/shell_open.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

// The product's page on the maker's site; also the help fallback.
inline constexpr std::string_view product_page_url = "https://www.brisomade.com/quorvane";

// The documents to look for, best first: the locale's own (when it has one) and then English.
// ASCII letters of the locale are compared without case.
std::vector<std::string_view> help_document_candidates(std::string_view locale);

// [main-thread] The first existing file (links followed; a folder does not count) among the
// candidates in the four help places below the plug-in path and each folder above it; none when
// there is no plug-in path or nothing is found.
std::optional<std::filesystem::path>
resolve_help_document(const std::optional<std::filesystem::path>& plugin_path,
                      std::string_view locale);

struct HelpDocument {
    std::filesystem::path path;
};
struct HelpUrl {
    std::string url;
};
using HelpTarget = std::variant<HelpDocument, HelpUrl>;

// A found document, or the product page when none was found.
HelpTarget help_target_for(std::optional<std::filesystem::path> document);

// [pool-thread] INTERNAL "Failed to open Quorvane help URL: <url>: <error>" or
// "Failed to open Quorvane help document: <path>: <error>".
std::expected<void, core_device_interface::DeviceError> open_help_target(ShellOpener& opener,
                                                                         const HelpTarget& target);

// [pool-thread] INTERNAL "Failed to open Quorvane product page: <url>: <error>".
std::expected<void, core_device_interface::DeviceError> open_product_page(ShellOpener& opener);

// [pool-thread] Opens the folder holding `path` (the path itself when it has no parent). The
// caller words the message around the handler's error.
std::expected<void, ShellOpenError> open_folder_of(ShellOpener& opener,
                                                   const std::filesystem::path& path);

} // namespace quorvane
