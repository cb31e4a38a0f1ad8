/*
 * Supplies the editor view factory for systems without a web view, whose calls all answer with an
 * error instead of a view or a version.
 */
#include <memory>

#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"

namespace vartel::clavo_device_adapter {

namespace {

// No web view outside Windows: the editor cannot open, and says why.
class NoWebViews final : public EditorViewFactory {
public:
    std::expected<vexa::WebviewRef, EditorBuildError> build(const EditorViewRequest&) override {
        // The debug text has the same WebView("...") form that the Windows factory builds, and
        // archive is false because no archive was involved.
        return std::unexpected(
            EditorBuildError{.archive = false,
                             .debug = R"(WebView("no web view on this system"))",
                             .display = "WebView error: no web view on this system"});
    }
    std::expected<std::string, std::string> runtime_version() override {
        return std::unexpected(std::string("no web view on this system"));
    }
};

} // namespace

std::shared_ptr<EditorViewFactory> platform_editor_view_factory() {
    return std::make_shared<NoWebViews>();
}

} // namespace vartel::clavo_device_adapter
