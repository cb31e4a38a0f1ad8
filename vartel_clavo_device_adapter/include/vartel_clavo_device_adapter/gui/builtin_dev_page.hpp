#pragma once
// The page the editor shows when the published plug-in configures no content of its own: one
// row per parameter and a box to send a device command as JSON, through the same bridge
// commands as the product's page.
#include <string_view>

namespace vartel::clavo_device_adapter {

std::string_view builtin_dev_page() noexcept;

} // namespace vartel::clavo_device_adapter
