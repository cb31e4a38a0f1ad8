/*
 * Opens, shows, hides and closes the plugin's web view editor on behalf of the host. gui_create
 * only checks the requested window kind; the view is built in gui_set_parent, once the host has
 * supplied a parent window. The view is held both by PluginMainThread and by the command registry,
 * so closing it means letting go of both handles. Building can let other host calls run in
 * between, so a build token tells set_parent whether its editor is still wanted when the build
 * returns. The public functions are noexcept and, apart from the title hint and end_editor, check
 * first that they run on the main thread.
 */
#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "vartel_clavo_device_adapter/gui/device_commands.hpp"
#include "vartel_clavo_device_adapter/gui/editor_paths.hpp"
#include "vartel_clavo_device_adapter/gui/gui_commands.hpp"
#include "vartel_clavo_device_adapter/gui/gui_states.hpp"
#include "vartel_clavo_device_adapter/gui/param_refresh.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/diagnostics_hooks.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

namespace {

// Only an embedded Win32 window is accepted. The name is compared by content because the host
// passes its own copy of the string, and a null name is refused before strcmp could read it.
bool is_supported(const char* api, bool is_floating) noexcept {
    return api != nullptr && std::strcmp(api, k_gui_api_win32) == 0 && !is_floating;
}

// Drops the editor's view: both handles go (the registry's too), so the view closes now and
// replies of commands still running find no view to answer.
void drop_editor_view(PluginMainThread& m) noexcept {
    if (m.command_registry != nullptr) {
        (void)vexa::take_registry_webview(*m.command_registry);
    }
    m.editor_webview.reset();
}

// The page channels and the view of an earlier editor; the listener stays until a new build
// succeeds.
void tear_down_earlier_editor(PluginMainThread& m) noexcept {
    // Visibility drops first and the channels are cleared before the view goes, so nothing is left
    // pointing at the old page when the new build begins.
    m.editor_visible->store(false);
    clear_gui_param_channel(*m.gui_param_channel);
    clear_custom_event_gui_state(*m.custom_event_gui_state);
    clear_backend_error_channel(*m.backend_errors);
    drop_editor_view(m);
    m.editor_web_context.reset();
}

KnownFolders known_folders(const PluginMainThread& m) {
    // A lookup function set on the main-thread state takes precedence over the system's folders.
    return m.known_folders ? m.known_folders() : system_known_folders();
}

std::optional<std::string> user_data_folder_env(const KnownFolders& folders) {
    const char* value = std::getenv("WEBVIEW2_USER_DATA_FOLDER");
    if (value == nullptr) {
        return std::nullopt;
    }
    // The value ends up in a failure report, so the user's home folder is redacted from it; an
    // unset variable stays distinct from a set one through nullopt.
    return redact_user_home(std::filesystem::u8path(value), folders);
}

// Logs the failure in any case and sends the full report only if diagnostics hooks are installed.
// The folder paths are redacted before they enter the report.
void report_build_failure(PluginMainThread& m, EditorViewFactory& views,
                          const EditorBuildError& error, const std::filesystem::path& folder,
                          const KnownFolders& folders) {
    const std::string& name = m.shared->plugin.name;
    const std::string message = "Failed to build WebView for " + name + " GUI";
    VARTEL_LOG_ERROR(k_gui_log_target, "{}: {}", message, error.display);
    // Asking for the runtime version can itself fail; the report then carries "unavailable: " and
    // the reason in its place.
    auto version = views.runtime_version();
    vartel::clavo_device_adapter::GuiFailureReport report{
        .message = message,
        .gui_phase = k_build_phase,
        .plugin_display_name = name,
        .host_name = m.shared->host_name,
        .error_debug = error.debug,
        .error_display = error.display,
        .logical_width = m.editor_logical_size.width,
        .logical_height = m.editor_logical_size.height,
        .scale_factor = m.scale_factor,
        .webview_data_dir = redact_user_home(folder, folders),
        .webview2_user_data_folder_env = user_data_folder_env(folders),
        .webview2_runtime_version = version ? *version : "unavailable: " + version.error(),
        .host_vendor = m.shared->host_vendor,
        .host_version = m.shared->host_version,
        .host_process_name = host_executable_name()};
    if (m.shared->diagnostics_hooks != nullptr) {
        m.shared->diagnostics_hooks->report_gui_failure(std::move(report));
    }
}

// The whole of set_parent after the check; the error is what the host's log gets.
std::expected<void, std::string> set_parent(PluginMainThread& m, const clap::clap_window* window) {
    // Marks this build as the current one. If the token becomes 5 here and end_editor runs while
    // the build waits, it becomes 6, and the comparison after the build fails.
    const std::uint64_t token = ++m.editor_build_token;
    // The teardown comes before the window is checked, so even a call with an unusable window
    // closes the earlier editor.
    tear_down_earlier_editor(m);
    auto parent = parent_hwnd_from_clap_window(window);
    if (!parent) {
        return std::unexpected(parent.error());
    }
    // The commands are registered before the view is built on this registry, so a page that calls
    // one as soon as it loads finds its handler.
    register_gui_commands(*m.command_registry, gui_command_states(m));
    register_device_commands(*m.command_registry, device_command_states(m));

    const KnownFolders folders = known_folders(m);
    const std::filesystem::path folder =
        webview_data_directory(m.shared->plugin.plugin_id, folders);
    std::error_code made;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is not an error.
    std::filesystem::create_directories(folder, made);
    if (made) {
        VARTEL_LOG_ERROR(k_gui_log_target, "Failed to create WebView data directory {}: {}",
                         path_text(folder), made.message());
        return std::unexpected(std::string(k_data_directory_failed));
    }
    m.editor_web_context = folder;

    const auto& gui = m.shared->plugin.gui;
    // The bounds are physical pixels: a logical size of 800 by 600 at scale 1.5 gives 1200 by 900.
    // The content pointer refers to the plugin's spec without copying it and is null when the
    // plugin has no GUI section.
    EditorViewRequest request{.data_directory = folder,
                              .content = gui ? &gui->content : nullptr,
                              .bounds = webview_bounds(m.scale_factor, m.editor_logical_size.width,
                                                       m.editor_logical_size.height),
                              .parent_window = *parent,
                              .registry = m.command_registry};
    // A factory set on the main-thread state replaces the platform's. The local shared_ptr keeps
    // it alive through the build and for the version query in the failure report.
    std::shared_ptr<EditorViewFactory> views =
        m.editor_views ? m.editor_views : platform_editor_view_factory();
    auto built = views->build(request);
    if (!built) {
        // A fault in the page archive is not a web view failure, so it returns its own error and
        // sends no diagnostics report.
        if (built.error().archive) {
            return std::unexpected(std::string(k_serve_zip_failed));
        }
        report_build_failure(m, *views, built.error(), folder, folders);
        return std::unexpected(std::string(k_build_webview_failed));
    }
    if (m.editor_build_token != token) {
        // A host message handled while the build waited closed or replaced this editor: the
        // view just made must not outlive it.
        if (m.command_registry != nullptr) {
            auto held = m.command_registry->webview();
            // A replacing editor may have put its own view into the registry meanwhile, so the
            // registry is emptied only if it still holds the view made here. The `built` handle
            // itself goes when this function returns.
            if (held && held->id() == built->id()) {
                (void)vexa::take_registry_webview(*m.command_registry);
            }
        }
        return std::unexpected(std::string(k_editor_replaced_during_build));
    }
    m.editor_webview = std::move(*built);
    // The new listener is subscribed before the old one is dropped, so there is no gap in which
    // parameter events are missed. If subscribing fails, the old subscription is kept and the
    // editor still opens.
    auto subscribed = m.event_hub->subscribe_parameter_event_listener(
        forward_parameter_events_to_gui(m.gui_param_channel));
    if (subscribed) {
        unsubscribe_listener(m.parameter_event_subscription);
        m.parameter_event_subscription = std::move(*subscribed);
    }
    m.editor_visible->store(true);
    start_gui_refresh_timer(gui_refresh_states(m));
    return {};
}

} // namespace

std::expected<std::uintptr_t, std::string>
parent_hwnd_from_clap_window(const clap::clap_window* window) {
    // A window of another API is refused before the union is read as a Win32 handle, and a null
    // handle counts as a failure too.
    if (window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, k_gui_api_win32) != 0 || window->win32 == nullptr) {
        return std::unexpected(std::string(k_window_handle_conversion_failed));
    }
    return reinterpret_cast<std::uintptr_t>(window->win32);
}

bool gui_is_api_supported(PluginMainThread& m, const char* api, bool is_floating) noexcept {
    if (!check_strict_main_thread(m, "gui.is_api_supported")) {
        return false;
    }
    return is_supported(api, is_floating);
}

bool gui_get_preferred_api(PluginMainThread& m, const char** api, bool* is_floating) noexcept {
    if (!check_strict_main_thread(m, "gui.get_preferred_api")) {
        return false;
    }
    // Both output pointers are checked before either is written, so a refused call leaves the
    // host's variables untouched.
    if (api == nullptr || is_floating == nullptr) {
        return false;
    }
    *api = k_gui_api_win32;
    *is_floating = false;
    return true;
}

bool gui_create(PluginMainThread& m, const char* api, bool is_floating) noexcept {
    if (!check_strict_main_thread(m, "gui.create")) {
        return false;
    }
    if (!is_supported(api, is_floating)) {
        VARTEL_LOG_ERROR(k_gui_log_target, "gui.create failed: {}",
                         k_unsupported_gui_configuration);
        return false;
    }
    // Nothing is allocated here, so a host that creates the GUI and never sets a parent leaves no
    // editor to clean up.
    return true;
}

bool gui_set_parent(PluginMainThread& m, const clap::clap_window* window) noexcept {
    if (!check_strict_main_thread(m, "gui.set_parent")) {
        return false;
    }
    // The function is noexcept, so an exception escaping set_parent would end the host process; it
    // is turned into a logged failure here.
    try {
        auto done = set_parent(m, window);
        if (!done) {
            VARTEL_LOG_ERROR(k_gui_log_target, "gui.set_parent failed: {}", done.error());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_gui_log_target, "gui.set_parent failed: {}", e.what());
    } catch (...) {
        VARTEL_LOG_ERROR(k_gui_log_target, "gui.set_parent failed");
    }
    // Reached only after an exception, which may come after the view was stored, for instance
    // while the refresh timer starts. The view is dropped so that a failed call leaves no editor
    // open.
    m.editor_visible->store(false);
    drop_editor_view(m);
    return false;
}

bool gui_show(PluginMainThread& m) noexcept {
    if (!check_strict_main_thread(m, "gui.show")) {
        return false;
    }
    // set_parent already makes the editor visible and starts the refresh, so a show right after it
    // does nothing. Without a view there is nothing to start, and the call still succeeds.
    if (m.editor_webview && !m.editor_visible->load()) {
        m.editor_visible->store(true);
        try {
            start_gui_refresh_timer(gui_refresh_states(m));
        } catch (...) {
            // The view can be shown without its refresh, so a failure here is logged and the host
            // still gets true.
            VARTEL_LOG_ERROR(k_gui_log_target, "gui.show could not start the refresh");
        }
    }
    return true;
}

bool gui_hide(PluginMainThread& m) noexcept {
    if (!check_strict_main_thread(m, "gui.hide")) {
        return false;
    }
    // Only the flag changes; the view, its channels and the listener stay, which lets gui_show
    // bring the editor back without a new build.
    m.editor_visible->store(false);
    return true;
}

bool gui_set_transient(PluginMainThread& m, const clap::clap_window*) noexcept {
    return check_strict_main_thread(m, "gui.set_transient");
}

void gui_suggest_title(PluginMainThread&, const char*) noexcept {}

// Unlike the teardown before a rebuild, this also ends the parameter listener, since no new build
// follows to replace it. Raising the token makes a set_parent still waiting in its build discard
// its view. The thread is not checked here, so that is left to the caller.
void end_editor(PluginMainThread& m) noexcept {
    ++m.editor_build_token;
    m.editor_visible->store(false);
    clear_gui_param_channel(*m.gui_param_channel);
    clear_backend_error_channel(*m.backend_errors);
    unsubscribe_listener(m.parameter_event_subscription);
    drop_editor_view(m);
    m.editor_web_context.reset();
}

void gui_destroy(PluginMainThread& m) noexcept {
    if (!check_strict_main_thread(m, "gui.destroy")) {
        return;
    }
    end_editor(m);
}

} // namespace vartel::clavo_device_adapter
