#pragma once
// The host's "clap.gui" size calls: the editor's scale and logical size, kept on the instance
// and shared with the page's resize requests, and the web view's rectangle from them.
//
// The instance keeps its own scale and logical size; `shared_gui_size` and
// `shared_scale_factor` hold the same facts for the editor commands, which may change the size
// between two host calls (`get_size` takes it over). Both survive closing the editor.
//
// Every call is [main-thread], strict: elsewhere it reports the violation and answers false
// without touching any state. Host-facing: nothing throws. Log target:
// "vartel_clavo_device_adapter::plugin::gui".
#include <cstdint>

#include "clap_abi/gui.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

// "gui.set_scale". A scale that is not positive, finite and normal is refused (false) and the
// old one kept, so every later conversion has a usable scale.
bool gui_set_scale(PluginMainThread& main_thread, double scale) noexcept;

// "gui.get_size": the shared logical size (taken over by the instance) times the scale,
// truncated to host pixels.
bool gui_get_size(PluginMainThread& main_thread, std::uint32_t* width,
                  std::uint32_t* height) noexcept;

// "gui.set_size": stores width / scale, height / scale and resizes an open editor's web view;
// false when the web view refuses the bounds (the size stays stored).
bool gui_set_size(PluginMainThread& main_thread, std::uint32_t width,
                  std::uint32_t height) noexcept;

// "gui.adjust_size": the nearest size within the configured minimum and maximum, in place.
// Nothing is stored.
bool gui_adjust_size(PluginMainThread& main_thread, std::uint32_t* width,
                     std::uint32_t* height) noexcept;

// "gui.can_resize": always resizable.
bool gui_can_resize(PluginMainThread& main_thread) noexcept;

// "gui.get_resize_hints": both directions, free aspect ratio (1:1 written). Off the main thread
// the hints are written as not resizable before the call fails.
bool gui_get_resize_hints(PluginMainThread& main_thread,
                          clap::clap_gui_resize_hints* hints) noexcept;

} // namespace vartel::clavo_device_adapter
