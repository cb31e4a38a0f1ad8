// `build_as_child` and `init_webview`: the container window, the WebView2 environment and
// controller, the view's configuration and its first navigation.

#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "platform/win32/custom_protocols.hpp"
#include "platform/win32/event_handlers.hpp"
#include "platform/win32/view_state.hpp"
#include "platform/win32/wait.hpp"
#include "text_rules.hpp"
#include "velm_webview2/utilities.hpp"
#include "webview2_abi/callback.hpp"
#include "webview2_abi/environment_options.hpp"
#include "webview2_abi/loader.hpp"

namespace velm::webview2 {

namespace win32 {

namespace {

constexpr char k_ipc_bootstrap_script[] =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
    "window.chrome.webview.postMessage(s) }) });";

// Destroys the container of a build that failed half-way, unless the build succeeded.
class ContainerGuard {
public:
    explicit ContainerGuard(HWND window) noexcept
        : window_(window) {}
    ContainerGuard(const ContainerGuard&) = delete;
    ContainerGuard& operator=(const ContainerGuard&) = delete;
    ~ContainerGuard() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    void release() noexcept { window_ = nullptr; }

private:
    HWND window_;
};

void register_container_class(HINSTANCE instance) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_VREDRAW | CS_HREDRAW;
    window_class.lpfnWndProc = &container_wnd_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = container_class_name().c_str();
    RegisterClassExW(&window_class); // fails harmlessly once the class exists
}

std::wstring user_language() {
    wchar_t name[32] = {};
    const LANGID language = GetUserDefaultUILanguage();
    if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) ==
        0) {
        return {};
    }
    return std::wstring(name);
}

Status await_script(ICoreWebView2* webview, std::string_view script) {
    const std::wstring wide = to_wide(script);
    auto slot = std::make_shared<CompletionSlot<std::optional<std::wstring>>>();
    auto handler = webview2_abi::make_callback<
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [slot](HRESULT code, LPCWSTR id) -> HRESULT {
            slot->complete(code, id == nullptr ? std::nullopt : std::optional<std::wstring>(id));
            return S_OK;
        });
    if (!handler) {
        return std::unexpected(webview2_error(E_OUTOFMEMORY));
    }
    if (auto added =
            check(webview->AddScriptToExecuteOnDocumentCreated(wide.c_str(), handler.Get()));
        !added) {
        return added;
    }
    auto done = wait_for_completion(slot);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

Status apply_theme(ICoreWebView2* webview, Theme theme) {
    const ComPtr<ICoreWebView2_13> webview13 =
        query<ICoreWebView2_13>(webview, IID_ICoreWebView2_13);
    if (!webview13) {
        return {}; // E_NOINTERFACE: a runtime without profiles keeps its scheme
    }
    ComPtr<ICoreWebView2Profile> profile;
    if (auto got = check(webview13->get_Profile(profile.GetAddressOf())); !got) {
        return got;
    }
    const COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme =
        theme == Theme::Dark    ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
        : theme == Theme::Light ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT
                                : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
    return check(profile->put_PreferredColorScheme(scheme));
}

Status apply_background(ICoreWebView2Controller* controller, const WebViewAttributes& attributes) {
    if (!attributes.transparent && !attributes.background_color) {
        return {}; // WebView2's own default stays
    }
    const WindowsVersion version = windows_version();
    const bool windows7 = version.major == 6 && version.minor == 1;
    COREWEBVIEW2_COLOR color{0, 0, 0, 0};
    if (attributes.transparent) {
        if (windows7) {
            return {}; // no transparency there
        }
    } else {
        const RgbaColor& rgba = *attributes.background_color;
        color = COREWEBVIEW2_COLOR{static_cast<BYTE>(rgba[3] != 0 || windows7 ? 255 : 0), rgba[0],
                                   rgba[1], rgba[2]};
    }
    const ComPtr<ICoreWebView2Controller2> controller2 =
        query<ICoreWebView2Controller2>(controller, IID_ICoreWebView2Controller2);
    if (!controller2) {
        return std::unexpected(webview2_error(E_NOINTERFACE));
    }
    return check(controller2->put_DefaultBackgroundColor(color));
}

Status apply_settings(ICoreWebView2* webview, const WebViewAttributes& attributes,
                      const WindowsAttributes& windows) {
    ComPtr<ICoreWebView2Settings> settings;
    if (auto got = check(webview->get_Settings(settings.GetAddressOf())); !got) {
        return got;
    }
    const auto flag = [](bool value) { return value ? TRUE : FALSE; };
    for (const HRESULT code : {
             settings->put_IsStatusBarEnabled(FALSE),
             settings->put_AreDefaultContextMenusEnabled(flag(windows.context_menus)),
             settings->put_IsZoomControlEnabled(flag(attributes.zoom_enabled)),
             settings->put_AreDevToolsEnabled(flag(attributes.devtools)),
             settings->put_IsScriptEnabled(flag(!attributes.scripts_disabled)),
         }) {
        if (auto put = check(code); !put) {
            return put;
        }
    }
    // Each later setting lives on its own interface; a runtime without it skips the setting.
    if (attributes.user_agent) {
        if (auto settings2 =
                query<ICoreWebView2Settings2>(settings.Get(), IID_ICoreWebView2Settings2)) {
            const std::wstring agent = to_wide(*attributes.user_agent);
            if (auto put = check(settings2->put_UserAgent(agent.c_str())); !put) {
                return put;
            }
        }
    }
    if (!windows.accelerator_keys) {
        if (auto settings3 =
                query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3)) {
            if (auto put = check(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE)); !put) {
                return put;
            }
        }
    }
    if (auto settings5 =
            query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5)) {
        if (auto put = check(settings5->put_IsPinchZoomEnabled(flag(attributes.zoom_enabled)));
            !put) {
            return put;
        }
    }
    if (auto settings6 =
            query<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6)) {
        if (auto put =
                check(settings6->put_IsSwipeNavigationEnabled(flag(attributes.swipe_navigation)));
            !put) {
            return put;
        }
    }
    if (auto settings9 =
            query<ICoreWebView2Settings9>(settings.Get(), IID_ICoreWebView2Settings9)) {
        if (auto put = check(settings9->put_IsNonClientRegionSupportEnabled(TRUE)); !put) {
            return put;
        }
    }
    return {};
}

Status navigate(ICoreWebView2* webview, ICoreWebView2Environment* environment,
                const WebViewAttributes& attributes,
                const std::unordered_set<std::string>& protocol_names, const std::string& scheme) {
    if (attributes.url) {
        const std::wstring url =
            to_wide(rewrite_start_url(*attributes.url, protocol_names, scheme));
        if (!attributes.headers) {
            return check(webview->Navigate(url.c_str()));
        }
        const auto environment2 =
            query<ICoreWebView2Environment2>(environment, IID_ICoreWebView2Environment2);
        const auto webview2 = query<ICoreWebView2_2>(webview, IID_ICoreWebView2_2);
        if (!environment2 || !webview2) {
            return std::unexpected(webview2_error(E_NOINTERFACE));
        }
        const std::vector<Header> headers(attributes.headers->begin(), attributes.headers->end());
        const std::wstring header_lines = to_wide(header_text(headers));
        ComPtr<ICoreWebView2WebResourceRequest> request;
        if (auto made = check(environment2->CreateWebResourceRequest(
                url.c_str(), L"GET", nullptr, header_lines.c_str(), request.GetAddressOf()));
            !made) {
            return made;
        }
        return check(webview2->NavigateWithWebResourceRequest(request.Get()));
    }
    if (attributes.html) {
        const std::wstring html = to_wide(*attributes.html);
        return check(webview->NavigateToString(html.c_str()));
    }
    return {};
}

Status load_extensions(ICoreWebView2* webview, const std::filesystem::path& folder) {
    const auto webview13 = query<ICoreWebView2_13>(webview, IID_ICoreWebView2_13);
    if (!webview13) {
        return std::unexpected(webview2_error(E_NOINTERFACE));
    }
    ComPtr<ICoreWebView2Profile> profile;
    if (auto got = check(webview13->get_Profile(profile.GetAddressOf())); !got) {
        return got;
    }
    const auto profile7 = query<ICoreWebView2Profile7>(profile.Get(), IID_ICoreWebView2Profile7);
    if (!profile7) {
        return std::unexpected(webview2_error(E_NOINTERFACE));
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    const auto io_failure = [](const std::error_code& code) {
        return std::unexpected(ShellError::io(IoError{code.value(), code.message()}));
    };
    if (error) {
        return io_failure(error);
    }
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return io_failure(error);
        }
        auto ignored =
            webview2_abi::make_callback<ICoreWebView2ProfileAddBrowserExtensionCompletedHandler>(
                [](HRESULT, ICoreWebView2BrowserExtension*) -> HRESULT { return S_OK; });
        profile7->AddBrowserExtension(entries->path().c_str(), ignored.Get()); // not awaited
    }
    if (error) {
        return io_failure(error);
    }
    return {};
}

template <class Interface>
auto completion_into(const std::shared_ptr<CompletionSlot<ComPtr<Interface>>>& slot) {
    return [slot](HRESULT code, Interface* object) -> HRESULT {
        slot->complete(code, ComPtr<Interface>(object));
        return S_OK;
    };
}

Result<ComPtr<ICoreWebView2Environment>> create_environment(const WebViewAttributes& attributes,
                                                            const WindowsAttributes& windows) {
    const auto loader = webview2_abi::active_loader();
    if (!loader) {
        return std::unexpected(webview2_error(loader.error()));
    }
    webview2_abi::EnvironmentOptionsValues values;
    values.additional_browser_arguments = to_wide(browser_arguments_for(attributes, windows));
    values.language = user_language();
    values.target_compatible_browser_version = L"143.0.3650.58"; // the SDK this is built against
    values.scroll_bar_style = static_cast<COREWEBVIEW2_SCROLLBAR_STYLE>(windows.scrollbar_style);
    values.are_browser_extensions_enabled = windows.extensions_enabled;
    const auto options = webview2_abi::make_environment_options(std::move(values));
    if (!options) {
        return std::unexpected(webview2_error(E_OUTOFMEMORY));
    }
    // An empty text, not a null pointer, when there is no folder.
    const std::wstring data_folder = attributes.web_context != nullptr
                                         ? attributes.web_context->data_directory().wstring()
                                         : std::wstring();
    auto slot = std::make_shared<CompletionSlot<ComPtr<ICoreWebView2Environment>>>();
    auto handler =
        webview2_abi::make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            completion_into(slot));
    if (!handler) {
        return std::unexpected(webview2_error(E_OUTOFMEMORY));
    }
    if (auto started = check(loader->create_environment_with_options(nullptr, data_folder.c_str(),
                                                                     options.Get(), handler.Get()));
        !started) {
        return std::unexpected(std::move(started.error()));
    }
    return wait_for_completion(slot);
}

Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment* environment,
                                                          HWND container,
                                                          const WebViewAttributes& attributes) {
    auto slot = std::make_shared<CompletionSlot<ComPtr<ICoreWebView2Controller>>>();
    auto handler =
        webview2_abi::make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            completion_into(slot));
    if (!handler) {
        return std::unexpected(webview2_error(E_OUTOFMEMORY));
    }
    const auto environment10 =
        query<ICoreWebView2Environment10>(environment, IID_ICoreWebView2Environment10);
    HRESULT started = S_OK;
    if (environment10) {
        ComPtr<ICoreWebView2ControllerOptions> options;
        if (auto made =
                check(environment10->CreateCoreWebView2ControllerOptions(options.GetAddressOf()));
            !made) {
            return std::unexpected(std::move(made.error()));
        }
        if (attributes.transparent || attributes.background_color) {
            if (auto options3 = query<ICoreWebView2ControllerOptions3>(
                    options.Get(), IID_ICoreWebView2ControllerOptions3)) {
                COREWEBVIEW2_COLOR color{0, 0, 0, 0};
                if (!attributes.transparent) {
                    const RgbaColor& rgba = *attributes.background_color;
                    color = COREWEBVIEW2_COLOR{static_cast<BYTE>(rgba[3] != 0 ? 255 : 0), rgba[0],
                                               rgba[1], rgba[2]};
                }
                if (auto put = check(options3->put_DefaultBackgroundColor(color)); !put) {
                    return std::unexpected(std::move(put.error()));
                }
            }
        }
        if (auto put =
                check(options->put_IsInPrivateModeEnabled(attributes.incognito ? TRUE : FALSE));
            !put) {
            return std::unexpected(std::move(put.error()));
        }
        started = environment10->CreateCoreWebView2ControllerWithOptions(container, options.Get(),
                                                                         handler.Get());
    } else {
        started = environment->CreateCoreWebView2Controller(container, handler.Get());
    }
    if (auto ok = check(started); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return wait_for_completion(slot);
}

} // namespace

// Configures the view in the controller; the handlers and the protocol map move out of
// `attributes`.
Result<ComPtr<ICoreWebView2>>
init_webview(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller,
             HWND container, const std::string& webview_id, WebViewAttributes& attributes,
             const WindowsAttributes& windows, const std::shared_ptr<PostedTasks>& tasks) {
    ComPtr<ICoreWebView2> webview;
    if (auto got = check(controller->get_CoreWebView2(webview.GetAddressOf())); !got) {
        return std::unexpected(std::move(got.error()));
    }
    if (!webview) {
        return std::unexpected(webview2_error(E_POINTER));
    }
    const auto fail = [](ShellError error) -> Result<ComPtr<ICoreWebView2>> {
        return std::unexpected(std::move(error));
    };
    if (windows.theme) {
        if (auto done = apply_theme(webview.Get(), *windows.theme); !done) {
            return fail(std::move(done.error()));
        }
    }
    if (auto done = apply_background(controller, attributes); !done) {
        return fail(std::move(done.error()));
    }
    if (auto done = apply_settings(webview.Get(), attributes, windows); !done) {
        return fail(std::move(done.error()));
    }
    if (auto done = add_window_close_requested(webview.Get(), container); !done) {
        return fail(std::move(done.error()));
    }
    if (auto done = add_optional_handlers(webview.Get(), attributes); !done) {
        return fail(std::move(done.error()));
    }
    if (auto done = await_script(webview.Get(), k_ipc_bootstrap_script); !done) {
        return fail(std::move(done.error()));
    }
    std::optional<IpcHandler> ipc_handler = std::move(attributes.ipc_handler);
    attributes.ipc_handler.reset();
    if (auto done = add_web_message_received(webview.Get(), std::move(ipc_handler)); !done) {
        return fail(std::move(done.error()));
    }
    const std::string scheme = windows.https_scheme ? "https" : "http";
    std::unordered_set<std::string> protocol_names;
    for (const auto& entry : attributes.custom_protocols) {
        protocol_names.insert(entry.first);
    }
    if (!attributes.custom_protocols.empty()) {
        if (auto done =
                register_custom_protocols(webview.Get(), environment, container, webview_id, scheme,
                                          std::move(attributes.custom_protocols), tasks);
            !done) {
            return fail(std::move(done.error()));
        }
        attributes.custom_protocols.clear();
    }
    for (const InitScript& script : attributes.init_scripts) {
        if (auto done = await_script(webview.Get(), script.script); !done) {
            return fail(std::move(done.error()));
        }
    }
    if (attributes.clipboard_read) {
        if (auto done = add_permission_requested(webview.Get()); !done) {
            return fail(std::move(done.error()));
        }
    }
    if (auto done = navigate(webview.Get(), environment, attributes, protocol_names, scheme);
        !done) {
        return fail(std::move(done.error()));
    }
    if (auto done = check(controller->put_IsVisible(attributes.visible ? TRUE : FALSE)); !done) {
        return fail(std::move(done.error()));
    }
    if (attributes.focused) {
        const HRESULT code = controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        if (FAILED(code) && code != E_INVALIDARG) {
            return fail(webview2_error(code));
        }
    }
    if (windows.extensions_enabled && windows.extensions_path) {
        if (auto done = load_extensions(webview.Get(), *windows.extensions_path); !done) {
            return fail(std::move(done.error()));
        }
    }
    return webview;
}

} // namespace win32

std::expected<ShellWebView, ShellError> build_as_child(WebViewBuilder builder,
                                                       ParentWindow parent) {
    using namespace win32;
    if (builder.first_error) {
        return std::unexpected(std::move(*builder.first_error));
    }
    if (parent.kind != ParentWindow::Kind::Win32) {
        return std::unexpected(ShellError::plain(ShellErrorKind::UnsupportedWindowHandle));
    }
    if (parent.handle == nullptr) {
        return std::unexpected(ShellError::window_handle(WindowHandleProblem::Unavailable));
    }
    WebViewAttributes& attributes = builder.attributes;
    const WindowsAttributes& windows = builder.windows;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // already initialised is fine too
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    register_container_class(instance);

    const double scale = scale_factor(hwnd_dpi(parent.handle));
    PixelRect initial{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    if (attributes.bounds) {
        initial = creation_rect(*attributes.bounds, scale);
    }
    DWORD style = WS_CHILD | WS_CLIPCHILDREN;
    if (attributes.visible) {
        style |= WS_VISIBLE;
    }
    const HWND container =
        CreateWindowExW(0, container_class_name().c_str(), nullptr, style, initial.x, initial.y,
                        initial.width, initial.height, parent.handle, nullptr, instance, nullptr);
    if (container == nullptr) {
        return std::unexpected(last_error());
    }
    ContainerGuard guard(container);
    SetLastError(ERROR_SUCCESS);
    if (SetWindowPos(container, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                         SWP_ASYNCWINDOWPOS) == FALSE &&
        GetLastError() != ERROR_SUCCESS) {
        return std::unexpected(last_error());
    }

    std::string id =
        attributes.id
            ? *attributes.id
            : std::to_string(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(container)));

    auto environment = create_environment(attributes, windows);
    if (!environment) {
        return std::unexpected(std::move(environment.error()));
    }
    auto controller = create_controller(environment->Get(), container, attributes);
    if (!controller) {
        return std::unexpected(std::move(controller.error()));
    }
    auto tasks = std::make_shared<PostedTasks>();
    auto webview = init_webview(environment->Get(), controller->Get(), container, id, attributes,
                                windows, tasks);
    if (!webview) {
        (*controller)->Close();
        tasks->close();
        return std::unexpected(std::move(webview.error()));
    }

    auto state = std::make_unique<ShellWebView::State>();
    if (attributes.drop_handler) {
        if (auto controller4 =
                query<ICoreWebView2Controller4>(controller->Get(), IID_ICoreWebView2Controller4)) {
            controller4->put_AllowExternalDrop(FALSE);
        }
        state->drop_targets = register_drop_targets(container, attributes.drop_handler);
    }
    state->id = std::move(id);
    state->controller = std::move(*controller);
    state->webview = std::move(*webview);
    state->environment = std::move(*environment);
    state->parent = parent.handle;
    state->container = container;
    state->owns_container = true;
    state->posted_tasks = std::move(tasks);
    guard.release(); // the view owns the container from here on
    ShellWebView view(std::move(state));
    const ViewRect bounds =
        attributes.bounds.value_or(ViewRect{LogicalPosition{0.0, 0.0}, LogicalSize{0.0, 0.0}});
    if (auto placed = view.set_bounds(bounds); !placed) {
        return std::unexpected(std::move(placed.error())); // the view is dropped on the way out
    }
    return view;
}

} // namespace velm::webview2
