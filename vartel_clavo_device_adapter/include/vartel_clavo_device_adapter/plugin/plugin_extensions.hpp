#pragma once
// The CLAP extensions an instance offers, by id.
#include <string_view>

#include "vartel_clavo_device_adapter/plugin/plugin_shared.hpp"

namespace vartel::clavo_device_adapter {

// [any-thread] The first match, compared as whole ids, in this order: "clap.audio-ports";
// the two configurable-audio-ports ids only when `shared` exists (after a successful init)
// and lists supported channel counts; "clap.note-ports"; "clap.params"; "clap.state". Any
// other id (and "clap.gui" until the editor is built) gets null.
const void* declare_extensions(std::string_view id, const PluginShared* shared) noexcept;

} // namespace vartel::clavo_device_adapter
