#pragma once
// What the editor hosting needs of the open editor's web view: moving and sizing it inside the
// host window, and handing the keyboard focus back to that window. The instance holds none
// while no editor is open.
//
// [main-thread] The web view is bound to the thread that built it.
#include <expected>
#include <string>

#include "vartel_clavo_device_adapter/gui/gui_size.hpp"

namespace vartel::clavo_device_adapter {

class EditorWebview {
public:
    virtual ~EditorWebview() = default;
    // Errors carry the web view's own text.
    virtual std::expected<void, std::string> set_bounds(WebviewRect bounds) = 0;
    // Gives the keyboard focus to the window the web view is a child of.
    virtual std::expected<void, std::string> focus_parent() = 0;
};

} // namespace vartel::clavo_device_adapter
