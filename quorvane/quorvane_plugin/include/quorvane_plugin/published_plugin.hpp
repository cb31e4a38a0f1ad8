#pragma once
// What this library publishes to hosts, fixed at build time: one `PublishedPluginSpec` per
// plug-in, with its editor (`GuiConfig`). The records are the adapter's; the entry builds the
// list each time it comes up and validates it (published_plugin_validation.hpp) before
// anything is made from it.

#include <cstddef>
#include <span>
#include <vector>

#include "vartel_clavo_device_adapter/plugin/published_plugin_record.hpp"

namespace quorvane {

using vartel::clavo_device_adapter::default_gui_initial_size;
using vartel::clavo_device_adapter::default_gui_max_size;
using vartel::clavo_device_adapter::default_gui_min_size;
using vartel::clavo_device_adapter::device_type_id_of;
using vartel::clavo_device_adapter::GuiArchiveContent;
using vartel::clavo_device_adapter::GuiConfig;
using vartel::clavo_device_adapter::GuiContent;
using vartel::clavo_device_adapter::GuiHtmlContent;
using vartel::clavo_device_adapter::GuiSize;
using vartel::clavo_device_adapter::GuiUrlContent;
using vartel::clavo_device_adapter::PublishedPluginSpec;

// The published plug-in list of this build (exactly one plug-in), whose editor serves the given
// archive. The archive view must stay valid for as long as the list and its copies live; the
// library passes its embedded editor archive.
std::vector<PublishedPluginSpec> published_plugins(std::span<const std::byte> editor_archive);

} // namespace quorvane
