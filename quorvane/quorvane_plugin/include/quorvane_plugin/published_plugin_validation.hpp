#pragma once
// Validation of the published plug-in list. A failure keeps the entry from coming up: the host
// then sees no plug-in at all, which is better than a plug-in whose id or editor is broken.
// The messages are the product's own (in Japanese) and are shown as they stand.
//
// [main-thread] Pure functions; they allocate only the id set and the message texts.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_plugin/published_plugin.hpp"

namespace quorvane {

enum class PublishedPluginConfigErrorKind {
    NoPublishedPlugins, // the list is empty
    DuplicatePluginId,  // detail: the id
    InvalidPluginId,    // detail: the id
    UnknownDeviceType,  // detail: the whole device_type text, prefix included
    InvalidGuiSize,     // detail: the size message of validate_gui_size
};

struct PublishedPluginConfigError {
    PublishedPluginConfigErrorKind kind;
    std::string detail;

    // The display form, e.g. "plugin_id が重複しています: com.example.a".
    [[nodiscard]] std::string text() const;
};

// What validation needs of the device registry: the ids of the device types it can create.
// Called at most once, and only after every plug-in passed the id and size checks.
using DeviceTypeIds = std::function<std::vector<std::string>()>;

// Checks, in order: the list is not empty; per plug-in (in list order) the id is new, well
// formed and the editor sizes are sound; then per plug-in the device type is known. The first
// failure found is answered; nothing after it is checked.
std::expected<void, PublishedPluginConfigError>
validate_published_plugins(const DeviceTypeIds& device_type_ids,
                           std::span<const PublishedPluginSpec> plugins);

// Each size finite and positive (initial, then min, then max), min within max, initial within
// min..max. Equal values pass. Answers the message of the first broken rule.
std::expected<void, std::string> validate_gui_size(GuiSize initial, GuiSize min, GuiSize max,
                                                   std::string_view plugin_id);

// An id is well formed when it is non-empty, has only ASCII letters, digits, '.' and '-', holds
// at least one '.', and neither begins nor ends with '.' nor holds "..".
bool is_valid_plugin_id(std::string_view plugin_id) noexcept;

// Writes the one error line the entry logs when validation fails.
void log_published_plugin_config_error(const PublishedPluginConfigError& error) noexcept;

} // namespace quorvane
