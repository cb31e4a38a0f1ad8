#pragma once
// The editor's window lifecycle behind the host's "clap.gui" calls: the api checks, building
// the bridged web view inside the host's window (`gui_set_parent`), showing, hiding and
// tearing it down, and the report sent when the build fails.
//
// The web view itself is made by an `EditorViewFactory`: on Windows the bridge over WebView2;
// tests hand in one of their own. Closing the editor empties the registry's web-view slot as
// well as the editor's own handle, so the view really goes (controller closed, container
// destroyed) and no reply or telemetry reaches an orphaned page.
//
// [main-thread] Every call but `gui_suggest_title` makes the strict check: elsewhere it
// reports the violation and answers false without touching any state. Host-facing: nothing
// throws. Log target: "vartel_clavo_device_adapter::plugin::gui".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "clap_abi/gui.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/plugin/published_plugin_record.hpp"
#include "vexa_command/command_registry.hpp"
#include "vexa_command/webview_ref.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;

inline constexpr char k_gui_api_win32[] = "win32";
inline constexpr char k_unsupported_gui_configuration[] = "Unsupported GUI configuration";
inline constexpr char k_window_handle_conversion_failed[] = "Window handle conversion failed";
inline constexpr char k_data_directory_failed[] = "Failed to create data directory";
inline constexpr char k_serve_zip_failed[] = "Failed to set serve ZIP";
inline constexpr char k_build_webview_failed[] = "Failed to build webview";
inline constexpr char k_editor_replaced_during_build[] =
    "Editor was closed or replaced while it was being built";
inline constexpr char k_build_phase[] = "gui.set_parent.build_as_child";

// What the web view is built from.
struct EditorViewRequest {
    std::filesystem::path data_directory;
    const GuiContent* content = nullptr; // none: the built-in developer page
    WebviewRect bounds;
    std::uintptr_t parent_window = 0; // the host's HWND
    std::shared_ptr<vexa::CommandRegistry> registry;
};

struct EditorBuildError {
    bool archive = false; // the archive could not be opened: "Failed to set serve ZIP"
    std::string debug;    // the error's case and content: WebView("…")
    std::string display;  // "WebView error: …"
};

class EditorViewFactory {
public:
    virtual ~EditorViewFactory() = default;
    // May run the thread's message loop until the view exists.
    virtual std::expected<vexa::WebviewRef, EditorBuildError>
    build(const EditorViewRequest& request) = 0;
    // The installed runtime's version, or the error's display text.
    virtual std::expected<std::string, std::string> runtime_version() = 0;
};

// The platform's factory (on other systems every build fails).
std::shared_ptr<EditorViewFactory> platform_editor_view_factory();

// The HWND of a "win32" window, or none for another api or a zero handle.
std::expected<std::uintptr_t, std::string>
parent_hwnd_from_clap_window(const clap::clap_window* window);

bool gui_is_api_supported(PluginMainThread& main_thread, const char* api,
                          bool is_floating) noexcept;
bool gui_get_preferred_api(PluginMainThread& main_thread, const char** api,
                           bool* is_floating) noexcept;
bool gui_create(PluginMainThread& main_thread, const char* api, bool is_floating) noexcept;
bool gui_set_parent(PluginMainThread& main_thread, const clap::clap_window* window) noexcept;
bool gui_show(PluginMainThread& main_thread) noexcept;
bool gui_hide(PluginMainThread& main_thread) noexcept;
bool gui_set_transient(PluginMainThread& main_thread, const clap::clap_window* window) noexcept;
void gui_suggest_title(PluginMainThread& main_thread, const char* title) noexcept;
void gui_destroy(PluginMainThread& main_thread) noexcept;

// The editor's part of the instance's teardown: what `gui_destroy` does, without the check.
void end_editor(PluginMainThread& main_thread) noexcept;

} // namespace vartel::clavo_device_adapter
