/*
 * Implements a fake of the WebView2 COM object tree: an environment makes controllers, a
 * controller owns one web view, and the view owns its settings, profile and page back-end. Nearly
 * every COM call first passes the runtime core's gate, which can end it early, then updates plain
 * fields or forwards to the back-end. Events travel the other way: the back-end or a test calls
 * the view's host methods, which build event arguments and invoke the registered handlers. The
 * core lists live views by raw pointer, so a view enters that list last in its constructor and
 * leaves it in its destructor. Closing a view is final.
 */
#include "view.hpp"

#include <algorithm>
#include <map>

#include "resources.hpp"

namespace webview2_fake {

namespace {

// The same name is used to register the class and to create the window, so the two must stay
// equal.
constexpr wchar_t host_class[] = L"webview2_fake_host";

// The lambda initialises a function-local static, so registration is tried once per process, on
// the first view, even if several threads get here together. The outcome is not reported: if
// registration failed, CreateWindowExW would return null and the view would simply have no host
// window.
void register_host_class() {
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        // RegisterClassExW uses cbSize to check the structure and rejects the call if it is not
        // set.
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = own_instance();
        window_class.lpszClassName = host_class;
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

// "*" matches any run of characters, as in WebView2's filters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    // Greedy matching with one step of backtracking and no recursion. With pattern "a*c" and text
    // "abcc", "a" matches, the star first takes nothing, then grows over "b". The first "c"
    // matches but uses up the pattern with text left over, so the star grows again to "bc", and
    // the last "c" ends both strings: a match.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        // A question mark consumes exactly one character, whatever it is, while other pattern
        // characters must be equal. The comparison is case-sensitive.
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            // Remember where the star stands and where its run begins, then go on as if the run
            // were empty. A later star overwrites these marks, since text matched before it need
            // not be tried again.
            star = p++;
            resume = t;
        } else if (star != std::wstring_view::npos) {
            // On a mismatch the latest star takes one more character: resume moves forward by one
            // and the pattern restarts just after the star. Because resume grows each time, the
            // loop must end.
            p = star + 1;
            t = ++resume;
        } else {
            // There is no star to fall back on, so the mismatch is final.
            return false;
        }
    }
    // The text is used up; what remains of the pattern can still match if it is just stars, since
    // a star accepts an empty run. An empty pattern thus matches empty text and nothing else.
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

// Builds a quoted JSON string literal. The text say "hi" becomes "say \"hi\"", with the outer
// quotes included, and empty text becomes two quotes. Characters from 0x20 up, apart from the
// quote and the backslash, are copied as they are, including non-ASCII ones.
std::wstring json_string(std::wstring_view text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
        case L'"':
            out += L"\\\"";
            break;
        case L'\\':
            out += L"\\\\";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\t':
            out += L"\\t";
            break;
        default:
            if (c < 0x20) {
                // The escape takes six characters and a terminator, seven in all, so eight are
                // enough for any value below 0x20.
                wchar_t escape[8];
                swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}

// Maps a registration token to its handler and holds a reference to it. Tokens increase as they
// are handed out and std::map iterates by key, so handlers are called in the order they were
// added.
template <class H>
using HandlerMap = std::map<__int64, ComPtr<H>>;

// --- settings ---------------------------------------------------------------------------------

class FakeSettings final : public ICoreWebView2Settings9, public FakeObject<FakeSettings> {
public:
    // These nine names and the nine rows in QueryInterface describe the same interface chain. A
    // new settings version needs an entry in both, as well as a new base class.
    explicit FakeSettings(std::shared_ptr<RuntimeCore> core)
        : FakeObject(std::move(core),
                     {"ICoreWebView2Settings", "ICoreWebView2Settings2", "ICoreWebView2Settings3",
                      "ICoreWebView2Settings4", "ICoreWebView2Settings5", "ICoreWebView2Settings6",
                      "ICoreWebView2Settings7", "ICoreWebView2Settings8",
                      "ICoreWebView2Settings9"}) {}

    // Each row joins an interface id, its name and this object cast to that interface; the core
    // does the lookup. The casts matter because the caller receives an untyped pointer and will
    // use it as exactly the interface it asked for.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        return core_->query(riid, object, this,
                            {{&IID_ICoreWebView2Settings, "ICoreWebView2Settings",
                              static_cast<ICoreWebView2Settings*>(this)},
                             {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2",
                              static_cast<ICoreWebView2Settings2*>(this)},
                             {&IID_ICoreWebView2Settings3, "ICoreWebView2Settings3",
                              static_cast<ICoreWebView2Settings3*>(this)},
                             {&IID_ICoreWebView2Settings4, "ICoreWebView2Settings4",
                              static_cast<ICoreWebView2Settings4*>(this)},
                             {&IID_ICoreWebView2Settings5, "ICoreWebView2Settings5",
                              static_cast<ICoreWebView2Settings5*>(this)},
                             {&IID_ICoreWebView2Settings6, "ICoreWebView2Settings6",
                              static_cast<ICoreWebView2Settings6*>(this)},
                             {&IID_ICoreWebView2Settings7, "ICoreWebView2Settings7",
                              static_cast<ICoreWebView2Settings7*>(this)},
                             {&IID_ICoreWebView2Settings8, "ICoreWebView2Settings8",
                              static_cast<ICoreWebView2Settings8*>(this)},
                             {&IID_ICoreWebView2Settings9, "ICoreWebView2Settings9",
                              static_cast<ICoreWebView2Settings9*>(this)}});
    }
    FAKE_REFCOUNT

#define FAKE_FLAG(iface, name, field)                                                              \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) noexcept override {                          \
        const Gate gate = core_->enter(#iface, "get_" #name);                                      \
        if (gate.blocked()) {                                                                      \
            return gate.hr;                                                                        \
        }                                                                                          \
        if (value == nullptr) {                                                                    \
            return E_POINTER;                                                                      \
        }                                                                                          \
        *value = field;                                                                            \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) noexcept override {                           \
        const Gate gate = core_->enter(#iface, "put_" #name, flag(value));                         \
        if (gate.blocked()) {                                                                      \
            return gate.hr;                                                                        \
        }                                                                                          \
        field = value != FALSE;                                                                    \
        return S_OK;                                                                               \
    }

    FAKE_FLAG(ICoreWebView2Settings, IsScriptEnabled, script)
    FAKE_FLAG(ICoreWebView2Settings, IsWebMessageEnabled, web_message)
    FAKE_FLAG(ICoreWebView2Settings, AreDefaultScriptDialogsEnabled, script_dialogs)
    FAKE_FLAG(ICoreWebView2Settings, IsStatusBarEnabled, status_bar)
    FAKE_FLAG(ICoreWebView2Settings, AreDevToolsEnabled, dev_tools)
    FAKE_FLAG(ICoreWebView2Settings, AreDefaultContextMenusEnabled, context_menus)
    FAKE_FLAG(ICoreWebView2Settings, AreHostObjectsAllowed, host_objects)
    FAKE_FLAG(ICoreWebView2Settings, IsZoomControlEnabled, zoom_control)
    FAKE_FLAG(ICoreWebView2Settings, IsBuiltInErrorPageEnabled, error_page)
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) noexcept override {
        // The gate comes before the argument checks throughout these classes, so a blocked call
        // returns the gate's code even when its arguments are bad.
        const Gate gate = core_->enter("ICoreWebView2Settings2", "get_UserAgent");
        // Until a user agent is set, a fixed placeholder is returned. The setting itself stays
        // empty, so the view's state can still tell that nobody set one.
        return gate.blocked() ? gate.hr : out_string(value, user_agent.value_or(L"FakeWebView2"));
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Settings2", "put_UserAgent", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Null is stored as an empty string. From then on the optional has a value, so the getter
        // returns that empty string and not the placeholder.
        user_agent = value != nullptr ? value : L"";
        return S_OK;
    }
    FAKE_FLAG(ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled, accelerator_keys)
    FAKE_FLAG(ICoreWebView2Settings4, IsPasswordAutosaveEnabled, password_autosave)
    FAKE_FLAG(ICoreWebView2Settings4, IsGeneralAutofillEnabled, general_autofill)
    FAKE_FLAG(ICoreWebView2Settings5, IsPinchZoomEnabled, pinch_zoom)
    FAKE_FLAG(ICoreWebView2Settings6, IsSwipeNavigationEnabled, swipe_navigation)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Settings7, get_HiddenPdfToolbarItems,
                         COREWEBVIEW2_PDF_TOOLBAR_ITEMS*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Settings7, put_HiddenPdfToolbarItems,
                         COREWEBVIEW2_PDF_TOOLBAR_ITEMS)
    FAKE_FLAG(ICoreWebView2Settings8, IsReputationCheckingRequired, reputation_checking)
    FAKE_FLAG(ICoreWebView2Settings9, IsNonClientRegionSupportEnabled, non_client_region)
#undef FAKE_FLAG

    bool script = true;
    // These flags are read directly by FakeWebView::state(), not just through the getters. The
    // initial values are what a caller sees before its first put call; a setter turns any nonzero
    // BOOL into true.
    bool web_message = true;
    bool script_dialogs = true;
    bool status_bar = true;
    bool dev_tools = true;
    bool context_menus = true;
    bool host_objects = true;
    bool zoom_control = true;
    bool error_page = true;
    // Empty means that put_UserAgent has not succeeded yet, which differs from holding an empty
    // string.
    std::optional<std::wstring> user_agent;
    bool accelerator_keys = true;
    // Off at the start, unlike general autofill in the next line, so code that relies on saved
    // passwords has to switch it on.
    bool password_autosave = false;
    bool general_autofill = true;
    bool pinch_zoom = true;
    bool swipe_navigation = true;
    bool reputation_checking = true;
    // Also off until asked for; state() reports it as non_client_region_support.
    bool non_client_region = false;
};

// --- profile ----------------------------------------------------------------------------------

class FakeProfile final : public ICoreWebView2Profile7, public FakeObject<FakeProfile> {
public:
    // The view creates one profile for itself and shares it with no other view. As with the
    // settings, the names listed here must match the rows in QueryInterface.
    explicit FakeProfile(std::shared_ptr<RuntimeCore> core)
        : FakeObject(std::move(core),
                     {"ICoreWebView2Profile", "ICoreWebView2Profile2", "ICoreWebView2Profile3",
                      "ICoreWebView2Profile4", "ICoreWebView2Profile5", "ICoreWebView2Profile6",
                      "ICoreWebView2Profile7"}) {}

    // Seven versions of one interface chain, each paired with its id and name. Leaving a row out
    // would make that version unavailable to callers although the class implements it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        return core_->query(riid, object, this,
                            {{&IID_ICoreWebView2Profile, "ICoreWebView2Profile",
                              static_cast<ICoreWebView2Profile*>(this)},
                             {&IID_ICoreWebView2Profile2, "ICoreWebView2Profile2",
                              static_cast<ICoreWebView2Profile2*>(this)},
                             {&IID_ICoreWebView2Profile3, "ICoreWebView2Profile3",
                              static_cast<ICoreWebView2Profile3*>(this)},
                             {&IID_ICoreWebView2Profile4, "ICoreWebView2Profile4",
                              static_cast<ICoreWebView2Profile4*>(this)},
                             {&IID_ICoreWebView2Profile5, "ICoreWebView2Profile5",
                              static_cast<ICoreWebView2Profile5*>(this)},
                             {&IID_ICoreWebView2Profile6, "ICoreWebView2Profile6",
                              static_cast<ICoreWebView2Profile6*>(this)},
                             {&IID_ICoreWebView2Profile7, "ICoreWebView2Profile7",
                              static_cast<ICoreWebView2Profile7*>(this)}});
    }
    FAKE_REFCOUNT

    HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Profile", "get_ProfileName");
        // The name is fixed and does not depend on the controller options.
        return gate.blocked() ? gate.hr : out_string(value, L"Default");
    }
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Profile", "get_IsInPrivateModeEnabled");
        if (gate.blocked()) {
            return gate.hr;
        }
        // Checked after the gate and before the write below, so a null pointer gives an error code
        // and no crash.
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = FALSE;
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile, get_ProfilePath, LPWSTR*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile, get_DefaultDownloadFolderPath, LPWSTR*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile, put_DefaultDownloadFolderPath, LPCWSTR)
    HRESULT STDMETHODCALLTYPE
    get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) noexcept override {
        // Reading the scheme does not mark it as set: the getter substitutes 0, the automatic
        // scheme, while color_scheme stays empty for state() to report.
        const Gate gate = core_->enter("ICoreWebView2Profile", "get_PreferredColorScheme");
        if (gate.blocked()) {
            return gate.hr;
        }
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = static_cast<COREWEBVIEW2_PREFERRED_COLOR_SCHEME>(color_scheme.value_or(0));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Profile", "put_PreferredColorScheme",
                                       arg(static_cast<int>(value)));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Stored as a plain integer with no range check. Once assigned, the optional stays set,
        // even if the value is the automatic scheme.
        color_scheme = value;
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile2, ClearBrowsingData, COREWEBVIEW2_BROWSING_DATA_KINDS,
                         ICoreWebView2ClearBrowsingDataCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile2, ClearBrowsingDataInTimeRange,
                         COREWEBVIEW2_BROWSING_DATA_KINDS, double, double,
                         ICoreWebView2ClearBrowsingDataCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile2, ClearBrowsingDataAll,
                         ICoreWebView2ClearBrowsingDataCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile3, get_PreferredTrackingPreventionLevel,
                         COREWEBVIEW2_TRACKING_PREVENTION_LEVEL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile3, put_PreferredTrackingPreventionLevel,
                         COREWEBVIEW2_TRACKING_PREVENTION_LEVEL)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile4, SetPermissionState, COREWEBVIEW2_PERMISSION_KIND,
                         LPCWSTR, COREWEBVIEW2_PERMISSION_STATE,
                         ICoreWebView2SetPermissionStateCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile4, GetNonDefaultPermissionSettings,
                         ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile5, get_CookieManager, ICoreWebView2CookieManager**)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile6, get_IsPasswordAutosaveEnabled, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile6, put_IsPasswordAutosaveEnabled, BOOL)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile6, get_IsGeneralAutofillEnabled, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile6, put_IsGeneralAutofillEnabled, BOOL)
    HRESULT STDMETHODCALLTYPE AddBrowserExtension(
        LPCWSTR path,
        ICoreWebView2ProfileAddBrowserExtensionCompletedHandler* handler) noexcept override {
        // The path and the handler are passed to the gate before any validation, so the core sees
        // the arguments of calls that are then refused.
        const Gate gate = core_->enter("ICoreWebView2Profile7", "AddBrowserExtension",
                                       args(arg(path), arg(handler)));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (path == nullptr) {
            return E_INVALIDARG;
        }
        // The path is recorded before the completion is arranged, so it appears in the view's
        // state even if the gate makes the asynchronous part fail. Adding the same path twice
        // records it twice.
        extensions.emplace_back(path);
        // Without a handler there is nobody to tell, so the call ends here as a success.
        if (handler == nullptr) {
            return S_OK;
        }
        // No extension object is made: the shell never waits for one.
        return core_->finish_async<ICoreWebView2ProfileAddBrowserExtensionCompletedHandler>(
            gate, handler, [](auto* h) { h->Invoke(S_OK, nullptr); },
            [](auto* h, HRESULT code) { h->Invoke(code, nullptr); });
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Profile7, GetBrowserExtensions,
                         ICoreWebView2ProfileGetBrowserExtensionsCompletedHandler*)

    std::optional<int> color_scheme;
    // Paths in call order. state() copies them out as browser_extensions; nothing removes them.
    std::vector<std::wstring> extensions;
};

class FakeEnvironment;

// --- web view ---------------------------------------------------------------------------------

class FakeWebView final : public ICoreWebView2_22,
                          public FakeObject<FakeWebView>,
                          public FakeWebViewAccess {
public:
    // The core pointer is taken by value but not moved, because the base class, the settings and
    // the profile each need it. The body then works in dependency order: window class, host
    // window, back-end, and last the entry in the core's list, so that nobody finds a half-built
    // view there.
    FakeWebView(std::shared_ptr<RuntimeCore> core, ComPtr<ICoreWebView2Environment> environment,
                HWND parent)
        : FakeObject(
              core, {"ICoreWebView2",    "ICoreWebView2_2",  "ICoreWebView2_3",  "ICoreWebView2_4",
                     "ICoreWebView2_5",  "ICoreWebView2_6",  "ICoreWebView2_7",  "ICoreWebView2_8",
                     "ICoreWebView2_9",  "ICoreWebView2_10", "ICoreWebView2_11", "ICoreWebView2_12",
                     "ICoreWebView2_13", "ICoreWebView2_14", "ICoreWebView2_15", "ICoreWebView2_16",
                     "ICoreWebView2_17", "ICoreWebView2_18", "ICoreWebView2_19", "ICoreWebView2_20",
                     "ICoreWebView2_21", "ICoreWebView2_22"})
        , environment_(std::move(environment))
        , settings_(make_object<FakeSettings>(core))
        , profile_(make_object<FakeProfile>(core)) {
        // The view starts visible, matching the WS_VISIBLE style of the host window created below.
        // Its bounds are empty until put_Bounds is called.
        state_.exists = true;
        state_.parent_window = parent;
        state_.visible = true;
        // The class has to exist before CreateWindowExW can use its name.
        register_host_class();
        // The window the browser would draw in: a real child of the container.
        host_window_ = CreateWindowExW(0, host_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                       0, 0, 0, 0, parent, nullptr, own_instance(), nullptr);
        // Kept in the state as well as in the member, so that a test can inspect the window
        // through state().
        state_.host_window = host_window_;
        const auto& factory = core_->options().backend_factory;
        // The script callback lives inside the back-end, so it holds the core weakly and does not
        // extend the core's life.
        std::weak_ptr<RuntimeCore> weak = core_;
        backend_ = factory ? factory()
                           : make_scripted_backend(core_->options().navigation_events_on_navigate,
                                                   [weak](const std::wstring& script) {
                                                       // If the core has gone, the script yields JSON null,
                                                       // the same value a script without a result gives.
                                                       auto core = weak.lock();
                                                       return core ? core->script_result(script)
                                                                   : std::wstring(L"null");
                                                   });
        // The back-end must know its host before any call can make it post events. The view is not
        // yet in the core's list here, and post() drops a task that runs while the view is missing
        // from that list.
        backend_->attach(*this);
        // The core keeps a raw pointer and no reference, so the destructor has to take it out
        // again.
        core_->views.push_back(this);
        // The newest view becomes the current one.
        core_->current_view = this;
    }
    ~FakeWebView() override {
        // Closing first detaches the back-end and destroys the window while the members are still
        // alive. It does nothing if the controller has already closed the view.
        close();
        // The list holds pointers to the FakeWebViewAccess base, whose address may differ from
        // that of the whole object, hence the cast. Once the entry is gone, tasks still queued for
        // this view find nothing and do not run.
        std::erase(core_->views, static_cast<FakeWebViewAccess*>(this));
        // If the current view goes, the most recently created survivor takes over. With views A, B
        // and C and C current, destroying C makes B current, while destroying A leaves C in place.
        // With none left the pointer is null.
        if (core_->current_view == this) {
            core_->current_view = core_->views.empty() ? nullptr : core_->views.back();
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
// Builds one lookup row from a version suffix. E(_2) gives the id, the name and the cast for
// ICoreWebView2_2, and E() with an empty suffix gives those of ICoreWebView2 itself.
#define E(n)                                                                                       \
    { &IID_ICoreWebView2##n, "ICoreWebView2" #n, static_cast<ICoreWebView2##n*>(this) }
        // The class has several bases, so the object is passed explicitly as its ICoreWebView2
        // part.
        return core_->query(riid, object, static_cast<ICoreWebView2*>(this),
                            {E(),    E(_2),  E(_3),  E(_4),  E(_5),  E(_6),  E(_7),  E(_8),
                             E(_9),  E(_10), E(_11), E(_12), E(_13), E(_14), E(_15), E(_16),
                             E(_17), E(_18), E(_19), E(_20), E(_21), E(_22)});
#undef E
    }
    FAKE_REFCOUNT

    // The controller's share of the view.
    ViewState& controller_state() {
        // A writable reference, through which the controller stores visibility, bounds and similar
        // values straight into the view. The settings, the profile values and the closed flag are
        // not kept current here; state() fills them in.
        return state_;
    }
    // Null once the view is closed, and null if the window could not be created.
    HWND host_window() const {
        return host_window_;
    }
    bool closed() const {
        return closed_;
    }

    // --- ICoreWebView2
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2", "get_Settings");
        if (gate.blocked()) {
            return gate.hr;
        }
        // When the gate asks for a null object, an empty pointer goes out in place of the
        // settings. This lets a test see how a caller copes with a missing object.
        return out_object(value, gate.null_object() ? ComPtr<FakeSettings>() : settings_);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) noexcept override {
        // The source starts as about:blank and changes when a navigation gets past its starting
        // event, not when Navigate is called.
        const Gate gate = core_->enter("ICoreWebView2", "get_Source");
        return gate.blocked() ? gate.hr : out_string(value, source_);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) noexcept override {
        // The checks run in a fixed order: gate, null argument, closed view. A null URI on a
        // closed view is therefore reported as an invalid argument and not as an invalid state.
        const Gate gate = core_->enter("ICoreWebView2", "Navigate", arg(uri));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        if (closed_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // Recorded before the back-end is told, so the request shows up in the state even if the
        // back-end ignores it or a handler cancels the load later.
        state_.navigations.push_back({NavigationRequest::Kind::uri, uri, L"GET", L""});
        backend_->navigate(uri, L"GET", L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2", "NavigateToString", arg(html));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (html == nullptr) {
            return E_INVALIDARG;
        }
        if (closed_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // For this kind the second field holds the markup itself, and the method and headers stay
        // empty.
        state_.navigations.push_back({NavigationRequest::Kind::html, html, L"", L""});
        // The scripted back-end turns this into a navigation to about:blank, so that is the source
        // that handlers and get_Source will see.
        backend_->navigate_to_string(html);
        return S_OK;
    }

// Generates the add and remove pair for an event that is stored. The member argument picks the
// handler map, and the interface and method names become strings for the gate. A new use of this
// macro needs a map, plus a line in close() to clear it and a term in the handler count in
// state().
#define FAKE_EVENT(iface, name, handler_type, member)                                              \
    HRESULT STDMETHODCALLTYPE add_##name(handler_type* handler,                                    \
                                         EventRegistrationToken* token) noexcept override {        \
        return add_handler(#iface, "add_" #name, member, handler, token);                          \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) noexcept override {      \
        return remove_handler(#iface, "remove_" #name, member, token);                             \
    }
// Events without a map go through the not-implemented path for both add and remove, so no token is
// ever handed out for them by this class.
#define FAKE_EVENT_NOT_IMPLEMENTED(iface, name, handler_type)                                      \
    FAKE_NOT_IMPLEMENTED(iface, add_##name, handler_type*, EventRegistrationToken*)                \
    FAKE_NOT_IMPLEMENTED(iface, remove_##name, EventRegistrationToken)

    // The page load uses three of these events in this order: starting, content loading,
    // completed. The methods that raise them are in the PageHost part below.
    FAKE_EVENT(ICoreWebView2, NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
               navigation_starting_)
    FAKE_EVENT(ICoreWebView2, ContentLoading, ICoreWebView2ContentLoadingEventHandler,
               content_loading_)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, SourceChanged, ICoreWebView2SourceChangedEventHandler)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, HistoryChanged,
                               ICoreWebView2HistoryChangedEventHandler)
    FAKE_EVENT(ICoreWebView2, NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
               navigation_completed_)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, FrameNavigationStarting,
                               ICoreWebView2NavigationStartingEventHandler)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, FrameNavigationCompleted,
                               ICoreWebView2NavigationCompletedEventHandler)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, ScriptDialogOpening,
                               ICoreWebView2ScriptDialogOpeningEventHandler)
    FAKE_EVENT(ICoreWebView2, PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
               permission_requested_)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, ProcessFailed, ICoreWebView2ProcessFailedEventHandler)

    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*
                            handler) noexcept override {
        // The script is required and the handler is optional. The id is given out even when no
        // handler is there to receive it.
        const Gate gate = core_->enter("ICoreWebView2", "AddScriptToExecuteOnDocumentCreated",
                                       args(arg(script), arg(handler)));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        // Ids are decimal text counted from 1 within this view, so the first two scripts get "1"
        // and "2". Ids are not reused after a removal.
        const std::wstring id = std::to_wstring(next_script_id_++);
        state_.document_scripts.emplace_back(script);
        // The back-end gets the same id that the handler is told, so a later removal by id refers
        // to the same script.
        backend_->add_document_script(id, script);
        if (handler == nullptr) {
            return S_OK;
        }
        using H = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
        // The id is captured by value because the callback may outlive this call; its text stays
        // valid while Invoke runs. A failure passes a null id.
        return core_->finish_async<H>(
            gate, handler, [id](H* h) { h->Invoke(S_OK, id.c_str()); },
            [](H* h, HRESULT code) { h->Invoke(code, nullptr); });
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2", "RemoveScriptToExecuteOnDocumentCreated", arg(id));
        if (gate.blocked()) {
            return gate.hr;
        }
        // A null id is accepted and does nothing. Removal goes to the back-end alone, so
        // document_scripts in the state still lists each script that was added.
        if (id != nullptr) {
            backend_->remove_document_script(id);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) noexcept override {
        // Both arguments are shown to the gate, and the gate is also asked further down whether
        // the completion should fail.
        const Gate gate =
            core_->enter("ICoreWebView2", "ExecuteScript", args(arg(script), arg(handler)));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        if (closed_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // The script is recorded before the failure branch, so a run that is made to fail still
        // counts as requested.
        state_.executed_scripts.emplace_back(script);
        // The raw pointer is wrapped to take a reference, which keeps the handler alive until the
        // back-end's later callback has run or been discarded.
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> completion = handler;
        // An injected failure bypasses the back-end: no script result is asked for, and
        // finish_async delivers the error code to the handler. Without a handler the failure has
        // nowhere to go and the call reports success.
        if (gate.failure) {
            if (!completion) {
                return S_OK;
            }
            using H = ICoreWebView2ExecuteScriptCompletedHandler;
            return core_->finish_async<H>(
                gate, completion, [](H* h) { h->Invoke(S_OK, L"null"); },
                [](H* h, HRESULT code) { h->Invoke(code, nullptr); });
        }
        // The lambda owns a reference to the handler and can outlive this call. The handler may be
        // null, hence the test inside. If the view closes before the posted result arrives, the
        // task is dropped and the handler is not called.
        backend_->execute_script(script, [completion](HRESULT hr, std::wstring json) {
            if (completion) {
                completion->Invoke(hr, json.c_str());
            }
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CapturePreview(int, IStream*, ICoreWebView2CapturePreviewCompletedHandler*) noexcept override {
        return core_->not_implemented("ICoreWebView2", "CapturePreview");
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, Reload)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) noexcept override {
        // The flag says that the text is already JSON and must not be quoted again when it is
        // recorded.
        return post_message("PostWebMessageAsJson", json, true);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) noexcept override {
        return post_message("PostWebMessageAsString", text, false);
    }
    FAKE_EVENT(ICoreWebView2, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
               web_message_received_)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                         ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, get_BrowserProcessId, UINT32*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, get_CanGoBack, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, get_CanGoForward, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, GoBack)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, GoForward)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, GetDevToolsProtocolEventReceiver, LPCWSTR,
                         ICoreWebView2DevToolsProtocolEventReceiver**)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, Stop)
    FAKE_EVENT(ICoreWebView2, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
               new_window_requested_)
    FAKE_EVENT(ICoreWebView2, DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler,
               document_title_changed_)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2", "get_DocumentTitle");
        // Empty until the page host reports a title.
        return gate.blocked() ? gate.hr : out_string(value, title_);
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, AddHostObjectToScript, LPCWSTR, VARIANT*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, RemoveHostObjectFromScript, LPCWSTR)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, OpenDevToolsWindow)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, ContainsFullScreenElementChanged,
                               ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2, get_ContainsFullScreenElement, BOOL*)
    FAKE_EVENT(ICoreWebView2, WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
               web_resource_requested_)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2", "AddWebResourceRequestedFilter",
                                       args(arg(uri), arg(static_cast<int>(context))));
        // No source kinds were given, which differs from a kinds value of zero: the recorded text
        // then has no kinds part.
        return gate.blocked() ? gate.hr : add_filter(uri, context, std::nullopt);
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2", "RemoveWebResourceRequestedFilter",
                                       args(arg(uri), arg(static_cast<int>(context))));
        // The context goes to the gate but plays no part in the removal, which compares the URI
        // pattern alone.
        return gate.blocked() ? gate.hr : remove_filter(uri);
    }
    FAKE_EVENT(ICoreWebView2, WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler,
               window_close_requested_)

    // --- ICoreWebView2_2
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_2, WebResourceResponseReceived,
                               ICoreWebView2WebResourceResponseReceivedEventHandler)
    HRESULT STDMETHODCALLTYPE
    NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) noexcept override {
        // Headers, method and URI can be read only from this library's own request class. The cast
        // gives null for a null pointer or for a foreign implementation, and both are refused
        // below.
        auto* ours = dynamic_cast<FakeWebResourceRequest*>(request);
        // The headers are flattened before the gate because they are part of what the gate is
        // given. A header Accept with value text/html becomes the line "Accept: text/html" with a
        // newline at its end; no headers give an empty string.
        std::wstring header_text;
        if (ours != nullptr) {
            for (const auto& [name, value] : ours->headers->headers) {
                header_text += name + L": " + value + L"\n";
            }
        }
        // If the request could not be read, the bare pointer is passed in place of its contents.
        const Gate gate = core_->enter(
            "ICoreWebView2_2", "NavigateWithWebResourceRequest",
            ours == nullptr ? arg(request)
                            : args(arg(ours->uri), arg(ours->method), arg(header_text)));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (ours == nullptr) {
            return E_INVALIDARG;
        }
        if (closed_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // The state and the back-end receive the same flattened header text, so a test can compare
        // either one.
        state_.navigations.push_back(
            {NavigationRequest::Kind::request, ours->uri, ours->method, header_text});
        backend_->navigate(ours->uri, ours->method, header_text);
        return S_OK;
    }
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_2, DOMContentLoaded,
                               ICoreWebView2DOMContentLoadedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_2, get_CookieManager, ICoreWebView2CookieManager**)
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2_2", "get_Environment");
        // Returns the environment that created this view; the gate's null-object request is not
        // consulted here, unlike in get_Settings.
        return gate.blocked() ? gate.hr : out_object(value, environment_);
    }
    // --- ICoreWebView2_3 .. _21
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_3, TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_3, Resume)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_3, get_IsSuspended, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_3, SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR,
                         COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, LPCWSTR)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_4, FrameCreated, ICoreWebView2FrameCreatedEventHandler)
    FAKE_EVENT(ICoreWebView2_4, DownloadStarting, ICoreWebView2DownloadStartingEventHandler,
               download_starting_)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_5, ClientCertificateRequested,
                               ICoreWebView2ClientCertificateRequestedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_6, OpenTaskManagerWindow)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_7, PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*,
                         ICoreWebView2PrintToPdfCompletedHandler*)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_8, IsMutedChanged,
                               ICoreWebView2IsMutedChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_8, get_IsMuted, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_8, put_IsMuted, BOOL)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_8, IsDocumentPlayingAudioChanged,
                               ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_8, get_IsDocumentPlayingAudio, BOOL*)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_9, IsDefaultDownloadDialogOpenChanged,
                               ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_9, get_IsDefaultDownloadDialogOpen, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_9, OpenDefaultDownloadDialog)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_9, CloseDefaultDownloadDialog)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_9, get_DefaultDownloadDialogCornerAlignment,
                         COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_9, put_DefaultDownloadDialogCornerAlignment,
                         COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_9, get_DefaultDownloadDialogMargin, POINT*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_9, put_DefaultDownloadDialogMargin, POINT)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_10, BasicAuthenticationRequested,
                               ICoreWebView2BasicAuthenticationRequestedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_11, CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR,
                         LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_11, ContextMenuRequested,
                               ICoreWebView2ContextMenuRequestedEventHandler)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_12, StatusBarTextChanged,
                               ICoreWebView2StatusBarTextChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_12, get_StatusBarText, LPWSTR*)
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2_13", "get_Profile");
        if (gate.blocked()) {
            return gate.hr;
        }
        // The same null-object rule as in get_Settings: the profile can be withheld while the call
        // itself is let through.
        return out_object(value, gate.null_object() ? ComPtr<FakeProfile>() : profile_);
    }
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_14, ServerCertificateErrorDetected,
                               ICoreWebView2ServerCertificateErrorDetectedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_14, ClearServerCertificateErrorActions,
                         ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_15, FaviconChanged,
                               ICoreWebView2FaviconChangedEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_15, get_FaviconUri, LPWSTR*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_15, GetFavicon, COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                         ICoreWebView2GetFaviconCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_16, Print, ICoreWebView2PrintSettings*,
                         ICoreWebView2PrintCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_16, ShowPrintUI, COREWEBVIEW2_PRINT_DIALOG_KIND)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_16, PrintToPdfStream, ICoreWebView2PrintSettings*,
                         ICoreWebView2PrintToPdfStreamCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_17, PostSharedBufferToScript, ICoreWebView2SharedBuffer*,
                         COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR)
    FAKE_EVENT_NOT_IMPLEMENTED(ICoreWebView2_18, LaunchingExternalUriScheme,
                               ICoreWebView2LaunchingExternalUriSchemeEventHandler)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_19, get_MemoryUsageTargetLevel,
                         COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_19, put_MemoryUsageTargetLevel,
                         COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_20, get_FrameId, UINT32*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2_21, ExecuteScriptWithResult, LPCWSTR,
                         ICoreWebView2ExecuteScriptWithResultCompletedHandler*)
    // --- ICoreWebView2_22
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) noexcept override {
        const Gate gate = core_->enter(
            "ICoreWebView2_22", "AddWebResourceRequestedFilterWithRequestSourceKinds",
            args(arg(uri), arg(static_cast<int>(context)), arg(static_cast<unsigned>(kinds))));
        // The kinds value is kept for the recorded text only; matching a request against the
        // filters does not look at it.
        return gate.blocked() ? gate.hr : add_filter(uri, context, static_cast<unsigned>(kinds));
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) noexcept override {
        const Gate gate = core_->enter(
            "ICoreWebView2_22", "RemoveWebResourceRequestedFilterWithRequestSourceKinds",
            args(arg(uri), arg(static_cast<int>(context)), arg(static_cast<unsigned>(kinds))));
        // Context and kinds are passed to the gate but not used to choose what is removed. This
        // shares its rule with the older removal method.
        return gate.blocked() ? gate.hr : remove_filter(uri);
    }
#undef FAKE_EVENT
#undef FAKE_EVENT_NOT_IMPLEMENTED

    // --- PageHost
    void post(std::function<void()> task) override {
        // A task may arrive after the view is gone: it checks through the runtime.
        std::weak_ptr<RuntimeCore> weak = core_;
        // A raw pointer that serves at first as a mere address to look up. A reference here would
        // keep the view alive for as long as the task is queued.
        FakeWebViewAccess* self = this;
        core_->post([weak, self, task = std::move(task)] {
            auto core = weak.lock();
            // The order of these tests matters: the pointer may be followed to read closed_ only
            // after the list has shown that the view still exists. A closed view stays in the list
            // until it is destroyed, so it needs the separate check.
            if (core && std::ranges::find(core->views, self) != core->views.end() &&
                !static_cast<FakeWebView*>(self)->closed_) {
                task();
            }
        });
    }
    void web_message(std::wstring source, std::wstring json,
                     std::optional<std::wstring> as_string) override {
        // Each handler gets its own event object with the same contents. An absent as_string is
        // passed on as absent, so the arguments object can tell a message that is not a string
        // from an empty one.
        for (auto& handler : snapshot(web_message_received_)) {
            auto event =
                make_object<FakeWebMessageReceivedEventArgs>(core_, source, json, as_string);
            handler->Invoke(this, event.Get());
        }
    }
    void resource_request(ResourceRequestSpec request_spec,
                          std::shared_ptr<ResourceRequestRecord> record) override {
        // The callback moves into the record first, because the early return below already needs
        // it.
        record->on_answered = std::move(request_spec.on_answered);
        record->matched_filter = std::ranges::any_of(filters_, [&](const auto& filter) {
            return wildcard_match(filter.first, request_spec.uri);
        });
        // With no matching filter the handlers are not asked. The request is reported as answered
        // at once, so whoever raised it is not left waiting, and handlers_called is not increased.
        if (!record->matched_filter && !request_spec.ignore_filters) {
            notify_answered(*record);
            return;
        }
        ComPtr<IStream> body;
        // No body leaves the stream null, while an empty body gives a real stream. The stream is
        // given the record as well as the data.
        if (request_spec.body) {
            body = make_object<CountingStream>(core_, *request_spec.body, record);
        }
        auto request = make_object<FakeWebResourceRequest>(
            core_, request_spec.uri, request_spec.method, body, request_spec.headers);
        // One event object is shared by the handlers, and it is tied to the record, so what they
        // do through it ends up in one place.
        auto event = make_object<FakeWebResourceRequestedEventArgs>(
            core_, request, request_spec.resource_context, record);
        for (auto& handler : snapshot(web_resource_requested_)) {
            // Counted before the call, so a handler that inspects the record finds itself
            // included.
            ++record->handlers_called;
            handler->Invoke(this, event.Get());
        }
        // A deferral means that a handler will answer later, so reporting now would be too early.
        // With no deferral the answer is final as soon as the last handler returns.
        if (!record->deferral_taken) {
            notify_answered(*record);
        }
    }
    bool navigation_starting(std::shared_ptr<NavigationRecord> record) override {
        // The id goes up before the event is built, so the first navigation has id 1. The
        // content-loading and completed events read the same counter, which ties the three events
        // together as long as no other navigation starts in between.
        auto event = make_object<FakeNavigationStartingEventArgs>(core_, record, ++navigation_id_);
        // The record is shared, so any one handler can cancel. The others are still called
        // afterwards.
        for (auto& handler : snapshot(navigation_starting_)) {
            handler->Invoke(this, event.Get());
        }
        // A cancelled navigation leaves the source as it was, but its id is used up.
        if (!record->cancelled) {
            source_ = record->uri;
        }
        return !record->cancelled;
    }
    // Does not raise the counter: it reports the id that the latest navigation_starting set.
    void content_loading() override {
        for (auto& handler : snapshot(content_loading_)) {
            auto event = make_object<FakeContentLoadingEventArgs>(core_, navigation_id_);
            handler->Invoke(this, event.Get());
        }
    }
    // The success flag comes from the back-end; the scripted one passes true. The id is again that
    // of the latest navigation.
    void navigation_completed(bool success) override {
        for (auto& handler : snapshot(navigation_completed_)) {
            auto event =
                make_object<FakeNavigationCompletedEventArgs>(core_, success, navigation_id_);
            handler->Invoke(this, event.Get());
        }
    }
    void document_title_changed(std::wstring title) override {
        // The new title is stored before the handlers run, because the event carries no title and
        // a handler has to call get_DocumentTitle to read it.
        title_ = std::move(title);
        for (auto& handler : snapshot(document_title_changed_)) {
            auto event = make_object<FakeEmptyArgs>(core_);
            handler->Invoke(this, event.Get());
        }
    }

    // --- FakeWebViewAccess
    ViewState state() const override {
        // A copy of the stored state is completed with values that live elsewhere, so the result
        // is a snapshot that later calls do not change.
        ViewState out = state_;
        out.closed = closed_;
        out.status_bar = settings_->status_bar;
        out.default_context_menus = settings_->context_menus;
        out.zoom_control = settings_->zoom_control;
        out.dev_tools = settings_->dev_tools;
        out.script = settings_->script;
        // Still an optional, so a test can tell whether the user agent was ever set and does not
        // get the placeholder.
        out.user_agent = settings_->user_agent;
        out.browser_accelerator_keys = settings_->accelerator_keys;
        out.pinch_zoom = settings_->pinch_zoom;
        out.swipe_navigation = settings_->swipe_navigation;
        out.non_client_region_support = settings_->non_client_region;
        out.preferred_color_scheme = profile_->color_scheme;
        out.browser_extensions = profile_->extensions;
        // The number of registrations over the ten stored events, not of distinct handlers: one
        // handler added twice counts as two. close() clears these maps, so a closed view reports
        // zero, which shows that its handlers were released.
        out.event_handlers = navigation_starting_.size() + content_loading_.size() +
                             navigation_completed_.size() + permission_requested_.size() +
                             web_message_received_.size() + new_window_requested_.size() +
                             document_title_changed_.size() + web_resource_requested_.size() +
                             window_close_requested_.size() + download_starting_.size();
        return out;
    }
    void raise_close_request() override {
        // If a handler closes the view here, the maps are emptied during the loop; the copy keeps
        // the loop valid, and the remaining handlers are still called.
        for (auto& handler : snapshot(window_close_requested_)) {
            auto event = make_object<FakeEmptyArgs>(core_);
            handler->Invoke(this, event.Get());
        }
    }
    void raise_new_window(std::shared_ptr<NewWindowRecord> record) override {
        // The handlers share one event and one record, so the caller can read their decision from
        // the record afterwards.
        auto event = make_object<FakeNewWindowRequestedEventArgs>(core_, record);
        for (auto& handler : snapshot(new_window_requested_)) {
            handler->Invoke(this, event.Get());
        }
    }
    void raise_permission(std::shared_ptr<PermissionRecord> record) override {
        // The request is attributed to the current source, so before a first navigation it comes
        // from about:blank.
        auto event = make_object<FakePermissionRequestedEventArgs>(core_, source_, record);
        for (auto& handler : snapshot(permission_requested_)) {
            handler->Invoke(this, event.Get());
        }
    }
    void raise_download(std::shared_ptr<DownloadRecord> record) override {
        // The operation is kept so that finish_download can change it later. A second download
        // replaces the first here, and from then on finish_download acts on the newer one.
        download_ = make_object<FakeDownloadOperation>(core_, record);
        auto event = make_object<FakeDownloadStartingEventArgs>(core_, download_, record);
        for (auto& handler : snapshot(download_starting_)) {
            handler->Invoke(this, event.Get());
        }
    }
    void finish_download(int state) override {
        // Does nothing when no download was raised or when close() has already dropped it.
        if (download_) {
            download_->change_state(state);
        }
    }
    std::wstring source() const override {
        return source_;
    }

    void close() override {
        // Close can be reached from the controller's Close, the controller's destructor and this
        // view's destructor, so repeated calls must do nothing.
        if (closed_) {
            return;
        }
        // Set before the teardown because releasing handlers and destroying the window can run
        // other code. If that code comes back into close(), it returns at once.
        closed_ = true;
        // The back-end is told to stop but is not destroyed, so backend_ stays a valid pointer for
        // later calls on a closed view.
        if (backend_) {
            backend_->close();
        }
        // The runtime lets go of every handler of a closed view (and what they hold).
        navigation_starting_.clear();
        // The maps are cleared rather than left to the destructor, since a caller may still hold
        // the view. A handler that in turn holds the view would otherwise keep both alive for
        // good.
        content_loading_.clear();
        navigation_completed_.clear();
        permission_requested_.clear();
        web_message_received_.clear();
        new_window_requested_.clear();
        document_title_changed_.clear();
        web_resource_requested_.clear();
        window_close_requested_.clear();
        download_starting_.clear();
        if (download_) {
            // A caller may hold the download object beyond this point, so its handlers are
            // released explicitly before the view's own reference goes.
            download_->release_handlers();
            download_.Reset();
        }
        // Windows destroys child windows along with their parent, so the host window may be gone
        // already. The check avoids destroying it a second time.
        if (host_window_ != nullptr && IsWindow(host_window_)) {
            DestroyWindow(host_window_);
        }
        // The controller reads this pointer through host_window() and treats null as no window.
        host_window_ = nullptr;
    }

private:
    // The common body behind the generated add methods. The map decides the handler type, and the
    // two names identify the call to the gate.
    template <class H>
    HRESULT add_handler(const char* iface, const char* method, HandlerMap<H>& map, H* handler,
                        EventRegistrationToken* token) {
        const Gate gate = core_->enter(iface, method, arg(handler));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Both pointers are required: the handler to call and the token through which the caller
        // can remove it again.
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        // Refusing here keeps the maps of a closed view empty, so nothing is held that close() has
        // already released.
        if (closed_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // One counter serves all events of the view, so a token is unique across its maps and not
        // just within one. The first token is 1.
        token->value = next_token_++;
        // Storing the raw pointer in the map takes a reference. The same handler may be added
        // twice; it then has two tokens and is called twice per event.
        map.emplace(token->value, handler);
        return S_OK;
    }
    // The counterpart of add_handler. It works on a closed view too, where the map is empty.
    template <class H>
    HRESULT remove_handler(const char* iface, const char* method, HandlerMap<H>& map,
                           EventRegistrationToken token) {
        const Gate gate = core_->enter(iface, method, std::to_string(token.value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Erasing a token that is not in the map does nothing, and the caller still gets success,
        // so a double removal is harmless.
        map.erase(token.value);
        return S_OK;
    }
    // Handlers may add or remove handlers while they run: call a copy.
    template <class H>
    static std::vector<ComPtr<H>> snapshot(const HandlerMap<H>& map) {
        // The copy holds references, so a handler that is removed while an event is being raised
        // stays alive and is still called for that event. A handler added meanwhile is first
        // called for the next one.
        std::vector<ComPtr<H>> out;
        for (const auto& [token, handler] : map) {
            out.push_back(handler);
        }
        return out;
    }
    // Used by both ways of adding a filter, after they have passed the gate. The pattern is kept
    // for matching, and a text form is kept for tests.
    HRESULT add_filter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                       std::optional<unsigned> kinds) {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        // Duplicates are kept. They do not change the matching, because one fitting filter is
        // enough.
        filters_.emplace_back(uri, static_cast<int>(context));
        std::wstring text = std::wstring(uri) + L"|" + std::to_wstring(static_cast<int>(context));
        if (kinds) {
            // The bar, the prefix 0x, up to eight hex digits and the terminator need twelve
            // characters, so sixteen are enough.
            wchar_t hex[16];
            swprintf(hex, 16, L"|0x%X", *kinds);
            text += hex;
        }
        state_.resource_filters.push_back(std::move(text));
        backend_->add_resource_filter(uri);
        return S_OK;
    }
    HRESULT remove_filter(LPCWSTR uri) {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        // Removes every filter with exactly this pattern text; no wildcard matching is done.
        // Removing an unknown pattern succeeds. The recorded resource_filters text is not touched
        // and remains a history of what was added.
        std::erase_if(filters_, [&](const auto& filter) { return filter.first == uri; });
        return S_OK;
    }
    // Both ways of posting a message meet here. Like Navigate, it checks the gate first, then the
    // argument, then whether the view is closed.
    HRESULT post_message(const char* method, LPCWSTR message, bool is_json) {
        const Gate gate = core_->enter("ICoreWebView2", method, arg(message));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (message == nullptr) {
            return E_INVALIDARG;
        }
        if (closed_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // The state holds JSON in both cases, so plain text is quoted for it: the text hello is
        // recorded with its quotes, while a JSON message is recorded unchanged.
        state_.posted_messages.emplace_back(is_json ? std::wstring(message) : json_string(message));
        // The back-end gets the text as the caller passed it, together with the flag, and not the
        // quoted form.
        backend_->post_web_message(message, is_json);
        return S_OK;
    }

    // A strong reference, so the environment lives at least as long as its views. The environment
    // keeps no reference back, so this makes no cycle.
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<FakeSettings> settings_;
    ComPtr<FakeProfile> profile_;
    // Set in the constructor and kept until the view is destroyed; close() does not reset it.
    std::unique_ptr<PageBackend> backend_;
    // Holds the recorded calls and the values the controller writes. Read it through state() to
    // get the settings and the closed flag as well.
    ViewState state_;
    HWND host_window_ = nullptr;
    // Goes from false to true once and never back. Posted tasks and most calls that would reach
    // the page test it.
    bool closed_ = false;
    std::wstring source_ = L"about:blank";
    std::wstring title_;
    __int64 next_token_ = 1;
    int next_script_id_ = 1;
    // Zero means that no navigation has started yet.
    UINT64 navigation_id_ = 0;
    // Pattern and context of each filter in the order added. The context is stored, but the
    // matching uses the pattern.
    std::vector<std::pair<std::wstring, int>> filters_;
    // The latest download, or null before the first one and after close().
    ComPtr<FakeDownloadOperation> download_;
    // From here on there is one map for each event that can be raised. close() clears them and
    // state() adds up their sizes, so both have to follow any change to this list.
    HandlerMap<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    HandlerMap<ICoreWebView2ContentLoadingEventHandler> content_loading_;
    HandlerMap<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    HandlerMap<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
    HandlerMap<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
    HandlerMap<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
    HandlerMap<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed_;
    HandlerMap<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
    HandlerMap<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_;
    HandlerMap<ICoreWebView2DownloadStartingEventHandler> download_starting_;
};

// --- controller options -----------------------------------------------------------------------

class FakeControllerOptions final : public ICoreWebView2ControllerOptions3,
                                    public FakeObject<FakeControllerOptions> {
public:
    // Options are plain storage: the setters fill the fields, and the controller's constructor
    // reads some of them when it is built.
    explicit FakeControllerOptions(std::shared_ptr<RuntimeCore> core)
        : FakeObject(std::move(core),
                     {"ICoreWebView2ControllerOptions", "ICoreWebView2ControllerOptions2",
                      "ICoreWebView2ControllerOptions3"}) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        // Three versions of one chain. The row for the first version also matters to
        // CreateCoreWebView2ControllerWithOptions, which takes its options through that interface.
        return core_->query(
            riid, object, this,
            {{&IID_ICoreWebView2ControllerOptions, "ICoreWebView2ControllerOptions",
              static_cast<ICoreWebView2ControllerOptions*>(this)},
             {&IID_ICoreWebView2ControllerOptions2, "ICoreWebView2ControllerOptions2",
              static_cast<ICoreWebView2ControllerOptions2*>(this)},
             {&IID_ICoreWebView2ControllerOptions3, "ICoreWebView2ControllerOptions3",
              static_cast<ICoreWebView2ControllerOptions3*>(this)}});
    }
    FAKE_REFCOUNT

    HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2ControllerOptions", "get_ProfileName");
        return gate.blocked() ? gate.hr : out_string(value, profile_name);
    }
    HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2ControllerOptions", "put_ProfileName", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Null is stored as empty, so a caller can reset the name but cannot tell the two apart
        // afterwards.
        profile_name = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2ControllerOptions", "get_IsInPrivateModeEnabled");
        // The getter reports false while nothing has been set, but the optional stays empty, and
        // it is the optional that the controller copies.
        if (gate.blocked()) {
            return gate.hr;
        }
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = private_mode.value_or(false);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2ControllerOptions",
                                       "put_IsInPrivateModeEnabled", flag(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Any nonzero BOOL becomes true. An explicit false is also a value and differs from never
        // having called this method.
        private_mode = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2ControllerOptions2", "get_ScriptLocale");
        return gate.blocked() ? gate.hr : out_string(value, script_locale);
    }
    HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2ControllerOptions2", "put_ScriptLocale", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // The same rule as for the profile name: null and empty are stored alike.
        script_locale = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2ControllerOptions3", "get_DefaultBackgroundColor");
        if (gate.blocked()) {
            return gate.hr;
        }
        // Unset, the color below reads as opaque white, with all four components at 255.
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = background.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2ControllerOptions3",
                                       "put_DefaultBackgroundColor", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Stored as given, with no check on the alpha component.
        background = value;
        return S_OK;
    }

    std::wstring profile_name;
    std::wstring script_locale;
    // The two optionals are copied into the view's state with their empty state intact, so a test
    // can see whether a caller set them or left them alone.
    std::optional<bool> private_mode;
    std::optional<COREWEBVIEW2_COLOR> background;
};

// --- controller -------------------------------------------------------------------------------

class FakeController final : public ICoreWebView2Controller4, public FakeObject<FakeController> {
public:
    // Creates its own view at once, so one controller stands for one view throughout. The options
    // may be null, and they are read here only, so later changes to them have no effect on this
    // controller.
    FakeController(std::shared_ptr<RuntimeCore> core, ComPtr<ICoreWebView2Environment> environment,
                   HWND parent, const FakeControllerOptions* options)
        : FakeObject(core, {"ICoreWebView2Controller", "ICoreWebView2Controller2",
                            "ICoreWebView2Controller3", "ICoreWebView2Controller4"})
        , parent_(parent)
        , webview_(make_object<FakeWebView>(core, std::move(environment), parent)) {
        // The background goes into a field of its own and is kept apart from the color set through
        // put_DefaultBackgroundColor.
        if (options != nullptr) {
            webview_->controller_state().private_mode = options->private_mode;
            webview_->controller_state().options_background_color = options->background;
        }
    }
    // A caller can still hold the view when the controller goes. Closing it here means that such a
    // view remains a valid object but refuses navigation, scripts and messages.
    ~FakeController() override { webview_->close(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        // The rows cover the controller interfaces only. The web view is a separate object that is
        // reached through get_CoreWebView2.
        return core_->query(riid, object, this,
                            {{&IID_ICoreWebView2Controller, "ICoreWebView2Controller",
                              static_cast<ICoreWebView2Controller*>(this)},
                             {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2",
                              static_cast<ICoreWebView2Controller2*>(this)},
                             {&IID_ICoreWebView2Controller3, "ICoreWebView2Controller3",
                              static_cast<ICoreWebView2Controller3*>(this)},
                             {&IID_ICoreWebView2Controller4, "ICoreWebView2Controller4",
                              static_cast<ICoreWebView2Controller4*>(this)}});
    }
    FAKE_REFCOUNT

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) noexcept override {
        // Works on a closed view too and returns the last stored value, since the state outlives
        // the host window.
        const Gate gate = core_->enter("ICoreWebView2Controller", "get_IsVisible");
        if (gate.blocked()) {
            return gate.hr;
        }
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = state().visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "put_IsVisible", flag(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // A closed view has no host window to show or hide, so the change is refused and the
        // stored flag stays as it was.
        if (webview_->closed()) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        state().visible = value != FALSE;
        // SW_SHOWNA shows the window without activating it, so making a view visible does not take
        // the focus from another window.
        ShowWindow(webview_->host_window(), value ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "get_Bounds");
        if (gate.blocked()) {
            return gate.hr;
        }
        // The rectangle is returned as it was set, in parent client coordinates, and is not read
        // back from the window.
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = state().bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "put_Bounds", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (webview_->closed()) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // The state keeps the caller's rectangle as given, even if the window ends up with a
        // different size.
        state().bounds = value;
        // MoveWindow wants a position and a size, not two corners: left 10, top 20, right 310,
        // bottom 220 becomes position 10, 20 with width 300 and height 200. The final FALSE asks
        // for no repaint.
        MoveWindow(webview_->host_window(), value.left, value.top, value.right - value.left,
                   value.bottom - value.top, FALSE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* value) noexcept override {
        // Zoom is a stored number that the getter returns; it has no effect on the host window or
        // on the bounds.
        const Gate gate = core_->enter("ICoreWebView2Controller", "get_ZoomFactor");
        if (gate.blocked()) {
            return gate.hr;
        }
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = zoom_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "put_ZoomFactor", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Accepted without a range check and also on a closed view, since no window is involved.
        zoom_ = value;
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_ZoomFactorChanged,
                         ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_ZoomFactorChanged, EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Controller", "MoveFocus", arg(static_cast<int>(reason)));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (webview_->closed()) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // Counted before the focus call, so the state shows the request even if Windows does not
        // give the window the focus. The reason is passed to the gate and not kept.
        ++state().move_focus_calls;
        SetFocus(webview_->host_window());
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_MoveFocusRequested,
                         ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_MoveFocusRequested, EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_GotFocus,
                         ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_GotFocus, EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_LostFocus,
                         ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_LostFocus, EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_AcceleratorKeyPressed,
                         ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_AcceleratorKeyPressed,
                         EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "get_ParentWindow");
        if (gate.blocked()) {
            return gate.hr;
        }
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = parent_;
        return S_OK;
    }
    // Allowed on a closed view as well: the new parent is then recorded, but there is no window to
    // move.
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "put_ParentWindow", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // The parent is kept both in the controller, for get_ParentWindow, and in the view's
        // state, for tests. The two have to change together.
        parent_ = value;
        state().parent_window = value;
        // The host window moves only if both windows exist. SetParent with null would make the
        // desktop its parent, so a null value is recorded and the window stays where it is.
        if (HWND host = webview_->host_window(); host != nullptr && value != nullptr) {
            SetParent(host, value);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Controller", "NotifyParentWindowPositionChanged");
        // The call is passed through the gate, and there is nothing to reposition here.
        return gate.blocked() ? gate.hr : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "Close");
        if (gate.blocked()) {
            return gate.hr;
        }
        // Closes the view but keeps the object, so the controller can still be queried afterwards.
        // A second Close succeeds and does nothing.
        webview_->close();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller", "get_CoreWebView2");
        if (gate.blocked()) {
            return gate.hr;
        }
        // The null-object case has its own branch because the two pointers have different types.
        if (gate.null_object()) {
            return out_object(value, ComPtr<ICoreWebView2>());
        }
        // The view is handed out as its public interface. It is returned after Close as well; the
        // view itself then refuses most work.
        return out_object(value,
                          ComPtr<ICoreWebView2>(static_cast<ICoreWebView2*>(webview_.Get())));
    }
    HRESULT STDMETHODCALLTYPE
    get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller2", "get_DefaultBackgroundColor");
        if (gate.blocked()) {
            return gate.hr;
        }
        // Before a color is set here, opaque white is reported, even if the controller options
        // carried a color.
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = state().default_background_color.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Controller2", "put_DefaultBackgroundColor", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // The runtime supports only opaque or fully transparent backgrounds.
        if (value.A != 0 && value.A != 255) {
            // Alpha 0 and 255 pass, while 128, for example, is refused and leaves the previous
            // color in place.
            return E_INVALIDARG;
        }
        state().default_background_color = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller3", "get_RasterizationScale");
        if (gate.blocked()) {
            return gate.hr;
        }
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = scale_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double value) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Controller3", "put_RasterizationScale", arg(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Kept for the getter alone: neither the bounds nor the host window is scaled by it.
        scale_ = value;
        return S_OK;
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller3, get_ShouldDetectMonitorScaleChanges, BOOL*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller3, put_ShouldDetectMonitorScaleChanges, BOOL)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller3, add_RasterizationScaleChanged,
                         ICoreWebView2RasterizationScaleChangedEventHandler*,
                         EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller3, remove_RasterizationScaleChanged,
                         EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller3, get_BoundsMode, COREWEBVIEW2_BOUNDS_MODE*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Controller3, put_BoundsMode, COREWEBVIEW2_BOUNDS_MODE)
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Controller4", "get_AllowExternalDrop");
        if (gate.blocked()) {
            return gate.hr;
        }
        // Dropping is reported as allowed until someone sets it, while the state keeps the unset
        // case visible.
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = state().allow_external_drop.value_or(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Controller4", "put_AllowExternalDrop", flag(value));
        if (gate.blocked()) {
            return gate.hr;
        }
        // Stored in the view's state as an optional, so an explicit true can be told from the
        // default.
        state().allow_external_drop = value != FALSE;
        return S_OK;
    }

private:
    // A shortcut to the state that the view owns. The controller keeps no copy, so both objects
    // see a change at once.
    ViewState& state() { return webview_->controller_state(); }

    HWND parent_;
    // A strong reference that is set in the constructor and stays non-null, so the methods use it
    // without a check.
    ComPtr<FakeWebView> webview_;
    // Zoom and scale live in the controller and not in ViewState, so they are visible through the
    // getters but not in the view's snapshot.
    double zoom_ = 1.0;
    double scale_ = 1.0;
};

// --- environment ------------------------------------------------------------------------------

class FakeEnvironment final : public ICoreWebView2Environment10,
                              public FakeObject<FakeEnvironment> {
public:
    // The core pointer can be moved here, because the environment creates nothing until it is
    // asked to.
    FakeEnvironment(std::shared_ptr<RuntimeCore> core, std::wstring user_data_folder)
        : FakeObject(std::move(core), {"ICoreWebView2Environment", "ICoreWebView2Environment2",
                                       "ICoreWebView2Environment3", "ICoreWebView2Environment4",
                                       "ICoreWebView2Environment5", "ICoreWebView2Environment6",
                                       "ICoreWebView2Environment7", "ICoreWebView2Environment8",
                                       "ICoreWebView2Environment9", "ICoreWebView2Environment10"})
        , user_data_folder_(std::move(user_data_folder)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
// The same scheme as in the web view, with a bare number as the suffix: E(10) gives
// ICoreWebView2Environment10 and E() gives the first version.
#define E(n)                                                                                       \
    {                                                                                              \
        &IID_ICoreWebView2Environment##n, "ICoreWebView2Environment" #n,                           \
            static_cast<ICoreWebView2Environment##n*>(this)                                        \
    }
        return core_->query(riid, object, this,
                            {E(), E(2), E(3), E(4), E(5), E(6), E(7), E(8), E(9), E(10)});
#undef E
    }
    FAKE_REFCOUNT

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Environment", "CreateCoreWebView2Controller",
                                       args(arg(parent), arg(handler)));
        // Without options the shared helper gets null, and the controller then leaves those fields
        // of the state unset.
        return gate.blocked() ? gate.hr : create_controller(gate, parent, nullptr, handler);
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Environment", "CreateWebResourceResponse",
                                       args(arg(content), arg(status), arg(reason), arg(headers)));
        if (gate.blocked()) {
            return gate.hr;
        }
        // The pointer is checked before the null-object case, since that case writes through it.
        if (response == nullptr) {
            return E_POINTER;
        }
        // The gate can let the call succeed and still deliver no object, so that a caller's null
        // check can be tested.
        if (gate.null_object()) {
            *response = nullptr;
            return S_OK;
        }
        // A null reason or null headers become empty text, so the response class needs no null
        // case for them. The content may be null and is passed on unchanged.
        return out_object(response, make_object<FakeWebResourceResponse>(
                                        core_, content, status, reason != nullptr ? reason : L"",
                                        headers != nullptr ? headers : L""));
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Environment", "get_BrowserVersionString");
        // The version comes from the core's options, so a test can choose which one the caller
        // sees.
        return gate.blocked() ? gate.hr : out_string(value, core_->options().browser_version);
    }
    HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                   EventRegistrationToken* token) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Environment", "add_NewBrowserVersionAvailable",
                                       arg(handler));
        if (gate.blocked()) {
            return gate.hr;
        }
        // The token is required, but the handler is not checked or kept, because this event is not
        // raised.
        if (token == nullptr) {
            return E_POINTER;
        }
        token->value = 1; // no new version ever comes
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Environment", "remove_NewBrowserVersionAvailable");
        // Any token is accepted, since nothing was stored that could be removed.
        return gate.blocked() ? gate.hr : S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* post_data, LPCWSTR headers,
                             ICoreWebView2WebResourceRequest** request) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Environment2", "CreateWebResourceRequest",
                                       args(arg(uri), arg(method), arg(post_data), arg(headers)));
        if (gate.blocked()) {
            return gate.hr;
        }
        if (request == nullptr) {
            return E_POINTER;
        }
        // URI and method are required. The body and the headers are optional and may be null.
        if (uri == nullptr || method == nullptr) {
            return E_INVALIDARG;
        }
        if (gate.null_object()) {
            *request = nullptr;
            return S_OK;
        }
        // The header text is parsed here once, so the request holds separate name and value pairs.
        // NavigateWithWebResourceRequest later joins them into text again.
        return out_object(request, make_object<FakeWebResourceRequest>(
                                       core_, uri, method, post_data,
                                       parse_header_text(headers != nullptr ? headers : L"")));
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment3, CreateCoreWebView2CompositionController, HWND,
                         ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment3, CreateCoreWebView2PointerInfo,
                         ICoreWebView2PointerInfo**)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment4, GetAutomationProviderForWindow, HWND,
                         IUnknown**)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment5, add_BrowserProcessExited,
                         ICoreWebView2BrowserProcessExitedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment5, remove_BrowserProcessExited,
                         EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment6, CreatePrintSettings,
                         ICoreWebView2PrintSettings**)
    HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* value) noexcept override {
        const Gate gate = core_->enter("ICoreWebView2Environment7", "get_UserDataFolder");
        // The folder given when the environment was made, returned without touching the disk.
        return gate.blocked() ? gate.hr : out_string(value, user_data_folder_);
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment8, add_ProcessInfosChanged,
                         ICoreWebView2ProcessInfosChangedEventHandler*, EventRegistrationToken*)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment8, remove_ProcessInfosChanged,
                         EventRegistrationToken)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment8, GetProcessInfos,
                         ICoreWebView2ProcessInfoCollection**)
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment9, CreateContextMenuItem, LPCWSTR, IStream*,
                         COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, ICoreWebView2ContextMenuItem**)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(
        ICoreWebView2ControllerOptions** options) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Environment10", "CreateCoreWebView2ControllerOptions");
        if (gate.blocked()) {
            return gate.hr;
        }
        if (options == nullptr) {
            return E_POINTER;
        }
        // As with responses, success together with a null pointer is a case that a caller must be
        // ready for.
        if (gate.null_object()) {
            *options = nullptr;
            return S_OK;
        }
        // Each call makes a new, empty options object, so two controllers do not share settings
        // unless the caller passes the same object twice.
        return out_object(options, make_object<FakeControllerOptions>(core_));
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) noexcept override {
        const Gate gate =
            core_->enter("ICoreWebView2Environment10", "CreateCoreWebView2ControllerWithOptions",
                         args(arg(parent), arg(options), arg(handler)));
        if (gate.blocked()) {
            return gate.hr;
        }
        // The cast gives null for options that are null or of another class, and both are treated
        // as if no options had been passed.
        return create_controller(gate, parent, dynamic_cast<FakeControllerOptions*>(options),
                                 handler);
    }
    FAKE_NOT_IMPLEMENTED(ICoreWebView2Environment10,
                         CreateCoreWebView2CompositionControllerWithOptions, HWND,
                         ICoreWebView2ControllerOptions*,
                         ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*)

private:
    // Both ways of creating a controller end here, after passing the gate. The call itself only
    // checks the parent; the controller is made later, when the completion runs.
    HRESULT create_controller(const Gate& gate, HWND parent, FakeControllerOptions* options,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        // A bad parent is reported through the return value, and the handler is then not called. A
        // null window is caught first.
        if (parent == nullptr || !IsWindow(parent)) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        }
        using H = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
        // Holds the environment until the completion has run, so a caller may release its own
        // reference right after the call.
        ComPtr<ICoreWebView2Environment> self(static_cast<ICoreWebView2Environment*>(this));
        // The options are read when the controller is made, as the runtime does.
        ComPtr<FakeControllerOptions> held(options);
        // The core is looked up again when the completion runs, and its absence is treated as a
        // failure.
        std::weak_ptr<RuntimeCore> weak = core_;
        return core_->finish_async<H>(
            gate, handler,
            [weak, self, held, parent](H* h) {
                auto core = weak.lock();
                // The parent can be destroyed between the call and the completion, so it is
                // checked a second time. This late failure has to go through the handler, because
                // the call has already returned.
                if (!core || !IsWindow(parent)) {
                    h->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
                    return;
                }
                // This local reference ends with the lambda. A handler that wants the controller
                // must take its own reference during Invoke; otherwise the controller is destroyed
                // and its view closed as soon as the lambda returns.
                auto controller = make_object<FakeController>(core, self, parent, held.Get());
                h->Invoke(S_OK, controller.Get());
            },
            [](H* h, HRESULT code) { h->Invoke(code, nullptr); });
    }

    // Set once in the constructor and not changed afterwards.
    std::wstring user_data_folder_;
};

} // namespace

// The one entry point to the classes above, which are local to this source. The other objects are
// reached from the environment returned here.
ComPtr<ICoreWebView2Environment> make_environment(const std::shared_ptr<RuntimeCore>& core,
                                                  std::wstring user_data_folder) {
    return make_object<FakeEnvironment>(core, std::move(user_data_folder));
}

} // namespace webview2_fake
