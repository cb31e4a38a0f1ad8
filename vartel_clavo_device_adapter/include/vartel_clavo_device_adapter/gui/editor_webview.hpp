#pragma once
// What the CLAP size calls need of the open editor's web view: moving and sizing it inside the
// host window. The instance holds none while no editor is open.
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
};

} // namespace vartel::clavo_device_adapter
