/*
 * Builds the editor's web view on Windows as a child of the host's window. A build passes one
 * builder along: it starts from the data directory and command registry, gains the page content,
 * then the bounds and flags, and is finally consumed to create the view. Failures at the archive
 * step and at the creation step are both turned into an EditorBuildError, whose archive flag tells
 * them apart.
 */
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "vartel_clavo_device_adapter/gui/builtin_dev_page.hpp"
#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"
#include "velm_webview2/utilities.hpp"
#include "vexa_bridge/bridge_builder.hpp"

namespace vartel::clavo_device_adapter {

namespace {

EditorBuildError build_error(const vexa::BridgeError& error, bool archive) {
    // The debug text is the kind followed by the message as a JSON string, so quotes and line
    // breaks in the message come out escaped, as in Io("a \"b\"").
    const char* kind = error.kind == vexa::BridgeError::Kind::WebView ? "WebView" : "Io";
    return {.archive = archive,
            .debug = std::string(kind) + "(" + nlohmann::json(error.text).dump() + ")",
            .display = error.display()};
}

// The bridge over WebView2, built as a child of the host's window.
class BridgeViews final : public EditorViewFactory {
public:
    std::expected<vexa::WebviewRef, EditorBuildError>
    build(const EditorViewRequest& request) override {
        const vexa::WebContext context(request.data_directory);
        auto builder =
            vexa::attach_command_registry(vexa::new_bridge_builder(context), request.registry);
        // No configured content means the built-in page. Each step moves the builder in and stores
        // the returned one, so the old builder must not be used in between.
        if (request.content == nullptr) {
            builder = vexa::with_html(std::move(builder), std::string(builtin_dev_page()));
        } else if (const auto* html =
                       std::get_if<vartel::clavo_device_adapter::GuiHtmlContent>(request.content)) {
            builder = vexa::with_html(std::move(builder), html->html);
        } else if (const auto* url =
                       std::get_if<vartel::clavo_device_adapter::GuiUrlContent>(request.content)) {
            builder = vexa::with_start_url(std::move(builder), url->url);
        } else {
            // HTML and URL are ruled out by now. std::get would throw if the variant ever gained a
            // fourth alternative, so a new kind needs its own branch above.
            const auto& zip =
                std::get<vartel::clavo_device_adapter::GuiArchiveContent>(*request.content);
            auto served = vexa::serve_zip_archive(
                std::move(builder), zip.scheme,
                std::span(reinterpret_cast<const std::uint8_t*>(zip.archive.data()),
                          zip.archive.size()));
            if (!served) {
                return std::unexpected(build_error(served.error(), true));
            }
            // On success the result holds the builder itself, which was moved into the archive
            // step; the start page is then set on that one.
            builder = vexa::with_start_url(std::move(*served), zip.start_url);
        }
        // The bounds are passed on as physical pixels with no scaling here, so the request must
        // already carry scaled values.
        builder.shell.attributes.bounds = velm::webview2::ViewRect{
            velm::webview2::PhysicalPosition{request.bounds.x, request.bounds.y},
            velm::webview2::PhysicalSize{request.bounds.width, request.bounds.height}};
        builder.shell.attributes.visible = true;
        builder.shell.attributes.devtools = false;
        // The request carries the parent window as a plain value that is cast back to a handle; it
        // must name a window that exists at this point.
        auto built = vexa::build_webview_as_child(
            std::move(builder),
            velm::webview2::ParentWindow::win32(reinterpret_cast<HWND>(request.parent_window)));
        if (!built) {
            return std::unexpected(build_error(built.error(), false));
        }
        return std::move(*built);
    }

    std::expected<std::string, std::string> runtime_version() override {
        auto version = velm::webview2::webview_runtime_version();
        if (!version) {
            return std::unexpected(version.error().display());
        }
        return *version;
    }
};

} // namespace

std::shared_ptr<EditorViewFactory> platform_editor_view_factory() {
    return std::make_shared<BridgeViews>();
}

} // namespace vartel::clavo_device_adapter
