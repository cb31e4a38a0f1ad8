#pragma once
// The records of a published plug-in as the factory receives them: one `PublishedPluginSpec`
// per plug-in, with its editor (`GuiConfig`). The entry builds and validates the list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vartel::clavo_device_adapter {

// A size in logical pixels.
struct GuiSize {
    double width = 0.0;
    double height = 0.0;
};

// Editor content kind 1: a whole page as HTML text.
struct GuiHtmlContent {
    std::string html;
};

// Editor content kind 2: a page loaded from a URL.
struct GuiUrlContent {
    std::string url;
};

// Editor content kind 3: a ZIP archive served under a custom scheme.
struct GuiArchiveContent {
    std::string scheme;                 // custom scheme name, e.g. "quorvane"
    std::span<const std::byte> archive; // view of read-only data inside the library
    std::string start_url;              // first page, under the scheme
};

using GuiContent = std::variant<GuiHtmlContent, GuiUrlContent, GuiArchiveContent>;

struct GuiConfig {
    GuiContent content;
    GuiSize initial_size; // size the editor opens with
    GuiSize min_size;     // smallest size a host may set
    GuiSize max_size;     // largest size a host may set
};

// Sizes used wherever a published plug-in has no `GuiConfig`.
inline constexpr GuiSize default_gui_initial_size{520.0, 680.0};
inline constexpr GuiSize default_gui_min_size{360.0, 420.0};
inline constexpr GuiSize default_gui_max_size{1200.0, 1200.0};

struct PublishedPluginSpec {
    std::optional<GuiConfig> gui; // absent: the default sizes above
    std::string plugin_id;        // CLAP plug-in id, reverse-domain form
    std::string name;             // display name
    // Device type implementing the plug-in. An optional prefix ending in ':' is allowed; only
    // the text after the first ':' names the device type.
    std::string device_type;
    std::vector<std::string> features; // CLAP feature texts, in order
    // Channel counts a host may ask for through configurable audio ports; absent: no choice.
    std::optional<std::vector<std::uint64_t>> supported_channel_counts;
};

// The part of a device type text after its first ':' (the whole text when it has none).
inline std::string_view device_type_id_of(std::string_view device_type) noexcept {
    const auto colon = device_type.find(':');
    return colon == std::string_view::npos ? device_type : device_type.substr(colon + 1);
}

} // namespace vartel::clavo_device_adapter
