// `build_as_child`: the container window, the WebView2 environment and controller, then the
// view's configuration (init_webview.cpp) and its placement.

#include "platform/win32/custom_protocols.hpp"
#include "platform/win32/init_webview.hpp"
#include "platform/win32/view_state.hpp"
#include "platform/win32/wait.hpp"
#include "velm_webview2/utilities.hpp"
#include "webview2_abi/callback.hpp"
#include "webview2_abi/environment_options.hpp"
#include "webview2_abi/loader.hpp"

namespace velm::webview2 {

namespace win32 {

namespace {

// Destroys the container of a build that failed half-way, unless the build succeeded.
class ContainerGuard {
public:
    explicit ContainerGuard(HWND window) noexcept
        : window_(window) {}
    // A copy would hold the same handle and destroy the window a second time.
    ContainerGuard(const ContainerGuard&) = delete;
    ContainerGuard& operator=(const ContainerGuard&) = delete;
    ~ContainerGuard() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    // Makes the destructor do nothing; to be called once something else has taken over destroying
    // the window.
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

// The locale name of the user's interface language, such as "en-US". The result is empty when the
// conversion fails, which includes a name that does not fit in 32 characters with its terminator.
std::wstring user_language() {
    wchar_t name[32] = {};
    const LANGID language = GetUserDefaultUILanguage();
    if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) ==
        0) {
        return {};
    }
    return std::wstring(name);
}

template <class Interface>
auto completion_into(const std::shared_ptr<CompletionSlot<ComPtr<Interface>>>& slot) {
    // The lambda shares ownership of the slot, so a completion that arrives after the waiting
    // function has returned still has somewhere to write. Wrapping the object in a ComPtr takes a
    // reference that lasts beyond the callback.
    return [slot](HRESULT code, Interface* object) -> HRESULT {
        slot->complete(code, ComPtr<Interface>(object));
        return S_OK;
    };
}

// Starts the asynchronous creation and waits for it, so the caller sees a plain return value. The
// options, the folder text and the handler are locals that stay alive until the wait is over.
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
    // A call that fails at once is reported here without waiting; a failure during the creation
    // itself comes back through the slot.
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
    // Controller options need this newer interface. When the runtime does not offer it, the
    // controller is created without options, so neither private mode nor the background colour is
    // passed at this step.
    const auto environment10 =
        query<ICoreWebView2Environment10>(environment, IID_ICoreWebView2Environment10);
    // Both ways of starting leave their result here, so one check below serves both before the
    // wait.
    HRESULT started = S_OK;
    if (environment10) {
        ComPtr<ICoreWebView2ControllerOptions> options;
        if (auto made =
                check(environment10->CreateCoreWebView2ControllerOptions(options.GetAddressOf()));
            !made) {
            return std::unexpected(std::move(made.error()));
        }
        if (attributes.transparent || attributes.background_color) {
            // The colour is optional: a runtime without this interface skips it and the build goes
            // on, while a failing put ends the build.
            if (auto options3 = query<ICoreWebView2ControllerOptions3>(
                    options.Get(), IID_ICoreWebView2ControllerOptions3)) {
                COREWEBVIEW2_COLOR color{0, 0, 0, 0};
                // Transparent wins over a background colour and leaves all four channels at 0.
                if (!attributes.transparent) {
                    const RgbaColor& rgba = *attributes.background_color;
                    // COREWEBVIEW2_COLOR begins with alpha, RgbaColor ends with it. Alpha is
                    // reduced to 0 or 255 because WebView2 rejects partly transparent colours:
                    // {10, 20, 30, 128} becomes {255, 10, 20, 30}.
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
    // Not const, unlike the Windows attributes, so that init_webview can move handlers out of it.
    WebViewAttributes& attributes = builder.attributes;
    const WindowsAttributes& windows = builder.windows;

    // WebView2 needs a single-threaded apartment on a thread that pumps messages.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // already initialised is fine too
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    register_container_class(instance);

    // The container does not exist yet, so the parent's DPI is used. At 144 DPI the scale is 1.5
    // and the default 200 by 200 logical size becomes 300 by 300 pixels.
    const double scale = scale_factor(hwnd_dpi(parent.handle));
    PixelRect initial{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    if (attributes.bounds) {
        initial = creation_rect(*attributes.bounds, scale);
    }
    // WS_CLIPCHILDREN keeps the container from painting over the view's window inside it.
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
    // From here until release, every early return destroys the container.
    ContainerGuard guard(container);
    // Cleared first so that an error code left by an earlier call is not taken for a failure of
    // SetWindowPos. The call changes just the stacking order, raising the container above its
    // siblings.
    SetLastError(ERROR_SUCCESS);
    if (SetWindowPos(container, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                         SWP_ASYNCWINDOWPOS) == FALSE &&
        GetLastError() != ERROR_SUCCESS) {
        return std::unexpected(last_error());
    }

    // Needs the container handle when no id was given: handle 0xA0B2C gives "658220". It is
    // settled before init_webview, which takes it as an argument.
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
    // Both objects are shared: init_webview receives them here, and the finished view's state
    // takes them over below.
    auto tasks = std::make_shared<PostedTasks>();
    auto open = std::make_shared<OpenResponses>();
    auto webview = init_webview(environment->Get(), controller->Get(), container, id, attributes,
                                windows, tasks, open);
    // No ShellWebView exists yet whose destructor could clean up, so the controller, the open
    // responses and the posted tasks are closed by hand. The guard destroys the container
    // afterwards, on return.
    if (!webview) {
        (*controller)->Close();
        open->close();
        tasks->close();
        return std::unexpected(std::move(webview.error()));
    }

    auto state = std::make_unique<ShellWebView::State>();
    // WebView2's own handling of outside drags is switched off so that the registered targets can
    // receive them. The targets are kept in the state, so they last as long as the view.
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
    // Set just before the guard lets go, with no return in between, so the container has one owner
    // at a time.
    state->owns_container = true;
    state->posted_tasks = std::move(tasks);
    state->open_responses = std::move(open);
    guard.release(); // the view owns the container from here on
    ShellWebView view(std::move(state));
    // Without bounds the container is placed at the origin with size 0 by 0.
    const ViewRect bounds =
        attributes.bounds.value_or(ViewRect{LogicalPosition{0.0, 0.0}, LogicalSize{0.0, 0.0}});
    // Placement is repeated although the container was created with a rectangle: set_bounds uses
    // the container's own DPI and also makes the view fill it.
    if (auto placed = view.set_bounds(bounds); !placed) {
        return std::unexpected(std::move(placed.error())); // the view is dropped on the way out
    }
    return view;
}

} // namespace velm::webview2
