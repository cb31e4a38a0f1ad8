// `init_webview`: the view's configuration inside its new controller, in the order WebView2
// is asked for it.

#include "platform/win32/init_webview.hpp"

#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "platform/win32/event_handlers.hpp"
#include "platform/win32/wait.hpp"
#include "text_rules.hpp"
#include "velm_webview2/utilities.hpp"
#include "webview2_abi/callback.hpp"

namespace velm::webview2::win32 {

namespace {

// Gives pages `window.ipc.postMessage(s)`, which forwards to WebView2's own channel and so ends up
// in the WebMessageReceived handler. The object is frozen and the property is defined without
// `writable`, so page scripts can't replace either.
constexpr char k_ipc_bootstrap_script[] =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
    "window.chrome.webview.postMessage(s) }) });";

// Registers a script to run in each new document and waits until WebView2 confirms it. Without the
// wait, the first navigation could start before the script is in place. The script's id is
// dropped, so it can't be removed later.
Status await_script(ICoreWebView2* webview, std::string_view script) {
    const std::wstring wide = to_wide(script);
    // Shared with the callback, so the slot still exists if the completion arrives after this
    // function has stopped waiting.
    auto slot = std::make_shared<CompletionSlot<std::optional<std::wstring>>>();
    auto handler = webview2_abi::make_callback<
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [slot](HRESULT code, LPCWSTR id) -> HRESULT {
            // The id is copied because WebView2's string is only valid during the callback.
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

// Called only when a theme was chosen. Auto is therefore an explicit request to follow the system,
// whereas no theme leaves the profile's scheme untouched.
Status apply_theme(ICoreWebView2* webview, Theme theme) {
    const ComPtr<ICoreWebView2_13> webview13 =
        query<ICoreWebView2_13>(webview, IID_ICoreWebView2_13);
    if (!webview13) {
        return {}; // E_NOINTERFACE: a runtime without profiles keeps its scheme
    }
    // E_NOINTERFACE anywhere on the way is a runtime without the feature: skipped.
    const auto unless_missing = [](HRESULT code) -> Status {
        return code == E_NOINTERFACE ? Status{} : check(code);
    };
    ComPtr<ICoreWebView2Profile> profile;
    if (const HRESULT code = webview13->get_Profile(profile.GetAddressOf()); FAILED(code)) {
        return unless_missing(code);
    }
    const COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme =
        theme == Theme::Dark    ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
        : theme == Theme::Light ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT
                                : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
    return unless_missing(profile->put_PreferredColorScheme(scheme));
}

// Sets the colour shown behind the page. `transparent` wins over `background_color`. Unlike the
// theme, a missing interface is an error here, because the requested background would otherwise be
// lost without notice.
Status apply_background(ICoreWebView2Controller* controller, const WebViewAttributes& attributes) {
    if (!attributes.transparent && !attributes.background_color) {
        return {}; // WebView2's own default stays
    }
    const WindowsVersion version = windows_version();
    // Version 6.1 is Windows 7, where WebView2 has no transparent background.
    const bool windows7 = version.major == 6 && version.minor == 1;
    // The first field is alpha, so this start value is fully transparent; it is used as it stands
    // when `transparent` is set.
    COREWEBVIEW2_COLOR color{0, 0, 0, 0};
    if (attributes.transparent) {
        if (windows7) {
            return {}; // no transparency there
        }
    } else {
        const RgbaColor& rgba = *attributes.background_color;
        // WebView2 accepts only alpha 0 or 255 here, so partial alpha is raised to opaque, and
        // alpha moves from last place to first. RGBA {10, 20, 30, 128} becomes {255, 10, 20, 30}.
        // With alpha 0 it becomes {0, 10, 20, 30}, or {255, 10, 20, 30} on Windows 7.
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

// Writes the settings before the first navigation, since WebView2 applies most changes only from
// the next one. The base settings must all succeed. On the later interfaces only a missing
// interface is tolerated: a put that fails still ends the build.
Status apply_settings(ICoreWebView2* webview, const WebViewAttributes& attributes,
                      const WindowsAttributes& windows) {
    ComPtr<ICoreWebView2Settings> settings;
    if (auto got = check(webview->get_Settings(settings.GetAddressOf())); !got) {
        return got;
    }
    const auto flag = [](bool value) { return value ? TRUE : FALSE; };
    // In this order; the first failing put ends the build.
    const std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL), BOOL> puts[] = {
        {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
        {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, flag(windows.context_menus)},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, flag(attributes.zoom_enabled)},
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, flag(attributes.devtools)},
        {&ICoreWebView2Settings::put_IsScriptEnabled, flag(!attributes.scripts_disabled)},
    };
    for (const auto& [put, value] : puts) {
        if (auto done = check((settings.Get()->*put)(value)); !done) {
            return done;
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
    // Written only to switch the keys off, as WebView2 has them on by default. A runtime without
    // this interface therefore keeps them on.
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
        // Pinch zoom is a separate switch from the zoom control above, so the same attribute has
        // to be written to both to turn zooming off completely.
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
        // Lets a page mark parts of itself as window drag areas through the CSS `app-region`
        // property.
        if (auto put = check(settings9->put_IsNonClientRegionSupportEnabled(TRUE)); !put) {
            return put;
        }
    }
    return {};
}

// Starts the first page load. A URL wins over HTML, headers count only together with a URL, and
// with neither the function succeeds without navigating. It returns once the load is requested,
// not when it has finished.
Status navigate(ICoreWebView2* webview, ICoreWebView2Environment* environment,
                const WebViewAttributes& attributes,
                const std::unordered_set<std::string>& protocol_names, const std::string& scheme) {
    if (attributes.url) {
        // The names and scheme are the same ones init_webview registers the custom protocols with,
        // so the rewritten address and the registered handlers must agree on them.
        const std::wstring url =
            to_wide(rewrite_start_url(*attributes.url, protocol_names, scheme));
        if (!attributes.headers) {
            return check(webview->Navigate(url.c_str()));
        }
        // Navigate takes no headers, so the request is built by the environment and sent through
        // ICoreWebView2_2. If either interface is missing the build fails instead of loading the
        // page without its headers.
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

// Offers each entry of `folder` to the profile as an extension. Here a missing interface is an
// error, not a skipped feature as in apply_theme, because the caller asked for extensions
// explicitly.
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
    // The error_code form reports a missing or unreadable folder through `error` instead of
    // throwing.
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
        // Neither the returned code nor the completion is looked at, so an entry that is not a
        // valid extension does not end the build.
        profile7->AddBrowserExtension(entries->path().c_str(), ignored.Get()); // not awaited
    }
    // A failed increment turns the iterator into `end`, which leaves the loop before the check
    // inside it can run; the error is picked up here.
    if (error) {
        return io_failure(error);
    }
    return {};
}

} // namespace

// Runs the setup steps in a fixed order and stops at the first error. Settings, handlers, scripts
// and protocols come before navigate, because the first page must already find them in place;
// visibility, focus and extensions follow it. On failure nothing is undone: steps already taken
// stay on the controller, and callbacks already moved out of `attributes` are not put back.
Result<ComPtr<ICoreWebView2>>
init_webview(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller,
             HWND container, const std::string& webview_id, WebViewAttributes& attributes,
             const WindowsAttributes& windows, const std::shared_ptr<PostedTasks>& tasks,
             const std::shared_ptr<OpenResponses>& open) {
    ComPtr<ICoreWebView2> webview;
    if (auto got = check(controller->get_CoreWebView2(webview.GetAddressOf())); !got) {
        return std::unexpected(std::move(got.error()));
    }
    // A success code with a null view is treated as an error too, since every step below uses the
    // pointer.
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
    // Registered before the builder's own scripts and ahead of any page, so `window.ipc` is set up
    // for the first document.
    if (auto done = await_script(webview.Get(), k_ipc_bootstrap_script); !done) {
        return fail(std::move(done.error()));
    }
    std::optional<IpcHandler> ipc_handler = std::move(attributes.ipc_handler);
    attributes.ipc_handler.reset();
    if (auto done = add_web_message_received(webview.Get(), std::move(ipc_handler)); !done) {
        return fail(std::move(done.error()));
    }
    const std::string scheme = windows.https_scheme ? "https" : "http";
    // The names are collected now because the map is moved away just below, while navigate still
    // needs them to rewrite the start URL.
    std::unordered_set<std::string> protocol_names;
    for (const auto& entry : attributes.custom_protocols) {
        protocol_names.insert(entry.first);
    }
    if (!attributes.custom_protocols.empty()) {
        if (auto done =
                register_custom_protocols(webview.Get(), environment, container, webview_id, scheme,
                                          std::move(attributes.custom_protocols), tasks, open);
            !done) {
            return fail(std::move(done.error()));
        }
        // A map that was moved from has no guaranteed content, so it is emptied explicitly.
        attributes.custom_protocols.clear();
    }
    // Each script is awaited before the next is added, so they are registered in list order.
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
    // Written for both values, so the outcome does not depend on the controller's initial
    // visibility.
    if (auto done = check(controller->put_IsVisible(attributes.visible ? TRUE : FALSE)); !done) {
        return fail(std::move(done.error()));
    }
    if (attributes.focused) {
        const HRESULT code = controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        // A refusal with E_INVALIDARG leaves the view unfocused but usable, so only other failures
        // end the build.
        if (FAILED(code) && code != E_INVALIDARG) {
            return fail(webview2_error(code));
        }
    }
    // Needs both the switch and a folder. Loading is not awaited, so the first page may appear
    // before the extensions are active.
    if (windows.extensions_enabled && windows.extensions_path) {
        if (auto done = load_extensions(webview.Get(), *windows.extensions_path); !done) {
            return fail(std::move(done.error()));
        }
    }
    return webview;
}

} // namespace velm::webview2::win32
