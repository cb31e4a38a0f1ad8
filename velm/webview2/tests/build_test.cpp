// Building a view against the fake runtime: the order of creation, what the environment and
// the view are given, interface fallbacks, and every way creation can fail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_loop/run_loop.hpp"
#include "support/shell_fixture.hpp"
#include "velm_webview2/utilities.hpp"
#include "webview2_abi/loader.hpp"

namespace velm::webview2 {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::error_code;
using webview2_fake::Failure;

// Adds a check of call order to the shared fixture. It works on the calls that runtime_ has
// recorded, so it is used after a build, and other calls may lie between the listed ones.
class BuildTest : public testing_support::ShellTest {
protected:
    // The first call of each method, in the order given, must come in that order.
    void expect_in_order(const std::vector<std::string>& methods) {
        // Index of the first recorded call the next search may match. A method found at 4 moves it
        // to 5, so a name listed twice would need two calls.
        long from = 0;
        for (const std::string& method : methods) {
            const long at = runtime_->find_call(method, from);
            // A miss gives -1, which is below `from` and so fails here. The expectation is not
            // fatal and `from` stays where it was, so the remaining methods are still checked
            // against the last one found.
            EXPECT_GE(at, from) << method << " missing or out of order";
            if (at >= 0) {
                from = at + 1;
            }
        }
    }
};

// One build with a context, a protocol, two scripts and devtools, looked at from three sides: the
// order of the calls, the options the environment received, and the state the view ended in.
TEST_F(BuildTest, CreatesInOrderAndReadsTheOptionsBack) {
    // The builder is given only the context's address, so the context is declared first and
    // outlives both the builder and the view.
    const WebContext context("C:\\profile data");
    WebViewBuilder builder(&context);
    builder.attributes.url = "quorvane://localhost/";
    builder.add_custom_protocol("quorvane", [](const std::string&, ProtocolRequest, Responder) {});
    builder.add_init_script("window.first = 1;", true);
    builder.add_init_script("window.second = 2;", true);
    builder.attributes.devtools = true;
    auto view = build(std::move(builder));
    ASSERT_TRUE(view.has_value()) << view.error().display();

    // Scripts, message handler and resource filter must all come before Navigate. A script added
    // later would miss the document already loading, and the first page here is itself served
    // through the custom protocol, so its request needs the filter in place.
    expect_in_order({
        "WebView2Loader::CreateCoreWebView2EnvironmentWithOptions",
        "ICoreWebView2Environment10::CreateCoreWebView2ControllerOptions",
        "ICoreWebView2ControllerOptions::put_IsInPrivateModeEnabled",
        "ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions",
        "ICoreWebView2Controller::get_CoreWebView2",
        "ICoreWebView2::get_Settings",
        "ICoreWebView2Settings::put_IsStatusBarEnabled",
        "ICoreWebView2Settings::put_AreDefaultContextMenusEnabled",
        "ICoreWebView2Settings::put_IsZoomControlEnabled",
        "ICoreWebView2Settings::put_AreDevToolsEnabled",
        "ICoreWebView2Settings::put_IsScriptEnabled",
        "ICoreWebView2Settings5::put_IsPinchZoomEnabled",
        "ICoreWebView2Settings6::put_IsSwipeNavigationEnabled",
        "ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled",
        "ICoreWebView2::add_WindowCloseRequested",
        "ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
        "ICoreWebView2::add_WebMessageReceived",
        "ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds",
        "ICoreWebView2::add_WebResourceRequested",
        "ICoreWebView2::Navigate",
        "ICoreWebView2Controller::put_IsVisible",
        "ICoreWebView2Controller::MoveFocus",
        "ICoreWebView2Controller::put_Bounds",
    });

    const auto options = runtime_->environment_options();
    ASSERT_TRUE(options.has_value());
    // Nothing is passed for the browser folder, which makes the loader look for an installed
    // runtime.
    EXPECT_EQ(options->browser_executable_folder, std::nullopt);
    EXPECT_EQ(options->user_data_folder, std::optional<std::wstring>(L"C:\\profile data"));
    // The test never touches attributes.autoplay, so the second switch also pins its default:
    // turning that default off would fail here.
    EXPECT_EQ(options->additional_browser_arguments,
              L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              L"--autoplay-policy=no-user-gesture-required");
    EXPECT_FALSE(options->language.empty());
    EXPECT_EQ(options->target_compatible_browser_version, L"143.0.3650.58");
    EXPECT_FALSE(options->allow_single_sign_on_using_os_primary_account);
    EXPECT_EQ(options->exclusive_user_data_folder_access, false);
    EXPECT_EQ(options->is_custom_crash_reporting_enabled, false);
    // Zero although a protocol was added: it is served under an ordinary http address, so the
    // environment has no scheme to register.
    EXPECT_EQ(options->custom_scheme_registration_count, 0u);
    EXPECT_EQ(options->enable_tracking_prevention, true);
    EXPECT_EQ(options->are_browser_extensions_enabled, false);
    EXPECT_EQ(options->channel_search_kind, 0);
    EXPECT_EQ(options->release_channels, 15);
    EXPECT_EQ(options->scroll_bar_style, 0);

    const webview2_fake::ViewState state = runtime_->view();
    // The bootstrap script first, then the builder's scripts in their order.
    ASSERT_EQ(state.document_scripts.size(), 3u);
    // The beginning and the length together pin the bootstrap script without repeating its text. A
    // change to the script that alters its length has to change the 122 too.
    EXPECT_THAT(state.document_scripts[0], StartsWith(L"Object.defineProperty(window, 'ipc'"));
    EXPECT_EQ(state.document_scripts[0].size(), 122u);
    EXPECT_EQ(state.document_scripts[1], L"window.first = 1;");
    EXPECT_EQ(state.document_scripts[2], L"window.second = 2;");
    ASSERT_EQ(state.navigations.size(), 1u);
    EXPECT_EQ(state.navigations[0].target, L"http://quorvane.localhost/");
    EXPECT_FALSE(state.status_bar);
    EXPECT_TRUE(state.dev_tools);
    EXPECT_TRUE(state.non_client_region_support);
    // An optional compared with false, not merely tested: the setter must have been called with
    // false. Had it never been called, the optional would be empty and this would fail.
    EXPECT_EQ(state.private_mode, false);
    EXPECT_TRUE(state.visible);
    // No background asked for: none set, neither early nor late.
    EXPECT_FALSE(state.default_background_color.has_value());
    EXPECT_FALSE(state.options_background_color.has_value());
    // The id is the value of the container's window handle, written as a signed decimal number.
    EXPECT_EQ(view->id(), std::to_string(reinterpret_cast<std::intptr_t>(view->container())));
}

// Follows the argument text to the place where the environment receives it. The expected values
// are full texts, so the order of the switches and the single spaces between them count as well.
TEST_F(BuildTest, ArgumentsTableReachesTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> arguments;
        std::optional<ProxyConfig> proxy;
        std::wstring expected;
    };
    const std::wstring base = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                              L"--autoplay-policy=no-user-gesture-required";
    const Case cases[] = {
        {"empty replaces everything", std::string(), ProxyConfig{}, L""},
        {"socks proxy", std::nullopt, ProxyConfig{ProxyConfig::Kind::Socks5, "10.0.0.1", "9050"},
         base + L" --proxy-server=socks5://10.0.0.1:9050"},
        {"http proxy", std::nullopt, ProxyConfig{ProxyConfig::Kind::Http, "proxy", "3128"},
         base + L" --proxy-server=http://proxy:3128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebViewBuilder b = builder();
        b.windows.browser_arguments = c.arguments;
        b.attributes.proxy = c.proxy;
        // `built` ends with the if below, so the view is moved out to stay alive during the
        // checks. It is destroyed at the end of each pass, before the next build starts.
        std::optional<ShellWebView> view;
        if (auto built = build(std::move(b))) {
            view.emplace(std::move(*built));
        }
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(runtime_->environment_options()->additional_browser_arguments, c.expected);
        // No context: an empty folder text, not a null pointer.
        EXPECT_EQ(runtime_->environment_options()->user_data_folder,
                  std::optional<std::wstring>(L""));
    }
}

// A runtime that refuses the newer interfaces must still give a working view. Options that have an
// older route take it, and the others are left out without an error.
TEST_F(BuildTest, RuntimeWithoutNewerInterfacesStillBuilds) {
    // The options set below lean on these interfaces: the user agent on Settings2, the accelerator
    // keys on Settings3, the theme on the profile reached through ICoreWebView2_13, and incognito
    // on the controller options that Environment10 creates.
    for (const char* name :
         {"ICoreWebView2Environment10", "ICoreWebView2_22", "ICoreWebView2Settings2",
          "ICoreWebView2Settings3", "ICoreWebView2Settings5", "ICoreWebView2Settings6",
          "ICoreWebView2Settings9", "ICoreWebView2_13"}) {
        runtime_->set_available(name, false);
    }
    WebViewBuilder b = builder();
    b.attributes.user_agent = "agent";
    b.windows.accelerator_keys = false;
    b.windows.theme = Theme::Dark;
    b.attributes.incognito = true;
    b.attributes.background_color = RgbaColor{1, 2, 3, 4};
    b.add_custom_protocol("quorvane", [](const std::string&, ProtocolRequest, Responder) {});
    auto view = build(std::move(b));
    ASSERT_TRUE(view.has_value()) << view.error().display();

    // Without Environment10 there is no options object, so the controller comes from the original
    // creation method, called exactly once.
    EXPECT_EQ(runtime_->calls_of("ICoreWebView2Environment::CreateCoreWebView2Controller").size(),
              1u);
    EXPECT_TRUE(
        runtime_->calls_of("ICoreWebView2ControllerOptions::put_IsInPrivateModeEnabled").empty());
    // The filter falls back to the older method, which takes no request source kinds; the protocol
    // is still registered.
    EXPECT_EQ(runtime_->calls_of("ICoreWebView2::AddWebResourceRequestedFilter").size(), 1u);
    const webview2_fake::ViewState state = runtime_->view();
    EXPECT_FALSE(state.private_mode.has_value());
    EXPECT_FALSE(state.options_background_color.has_value());
    EXPECT_FALSE(state.user_agent.has_value());
    // Still true although the builder asked for false: the setter belongs to a refused interface,
    // so the runtime's own value stays.
    EXPECT_TRUE(state.browser_accelerator_keys);
    EXPECT_FALSE(state.preferred_color_scheme.has_value());
    EXPECT_FALSE(state.non_client_region_support);
    // The late background colour still comes through the controller.
    ASSERT_TRUE(state.default_background_color.has_value());
    // The alpha of 4 arrives as 255. A colour is either fully transparent or opaque, so any alpha
    // but 0 is raised to full.
    EXPECT_EQ(state.default_background_color->A, 255);
    EXPECT_EQ(state.default_background_color->R, 1);
}

// The background is set twice, early on the controller options and late on the controller, and
// both are compared. The theme shares the table but doesn't depend on the colour.
TEST_F(BuildTest, BackgroundAndThemeTable) {
    struct Case {
        const char* name;
        bool transparent;
        std::optional<RgbaColor> color;
        std::optional<Theme> theme;
        std::optional<std::array<int, 4>> expected_argb; // both early and late
        // As the rows show, Auto is 0, Light 1 and Dark 2. Empty means that no theme was asked for
        // and none was set.
        std::optional<int> scheme;
    };
    // Mind the two orders: RgbaColor lists red, green, blue, alpha, while the expected arrays
    // begin with alpha. So {10, 20, 30, 128} becomes {255, 10, 20, 30}, its alpha raised to full,
    // and only an alpha of 0 is kept as it is.
    const Case cases[] = {
        {"transparent", true, std::nullopt, Theme::Light, std::array{0, 0, 0, 0}, 1},
        {"transparent wins over a colour", true, RgbaColor{9, 9, 9, 9}, Theme::Auto,
         std::array{0, 0, 0, 0}, 0},
        {"opaque colour", false, RgbaColor{10, 20, 30, 128}, Theme::Dark,
         std::array{255, 10, 20, 30}, 2},
        {"colour with alpha 0", false, RgbaColor{10, 20, 30, 0}, std::nullopt,
         std::array{0, 10, 20, 30}, std::nullopt},
        {"neither", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one runtime. Without this, a colour call recorded for an earlier row
        // would still be found by the check at the end of the loop that none was made.
        runtime_->clear_calls();
        WebViewBuilder b = builder();
        b.attributes.transparent = c.transparent;
        b.attributes.background_color = c.color;
        b.windows.theme = c.theme;
        std::optional<ShellWebView> view;
        if (auto built = build(std::move(b))) {
            view.emplace(std::move(*built));
        }
        ASSERT_TRUE(view.has_value());
        const webview2_fake::ViewState state = runtime_->view();
        // COREWEBVIEW2_COLOR is a plain struct without a comparison, so it is turned into an array
        // in the order of the table. An empty colour stays empty and remains distinct from {0, 0,
        // 0, 0}.
        const auto argb = [](const std::optional<COREWEBVIEW2_COLOR>& color) {
            return color ? std::optional(std::array<int, 4>{color->A, color->R, color->G, color->B})
                         : std::nullopt;
        };
        EXPECT_EQ(argb(state.options_background_color), c.expected_argb);
        // Windows 7 (Wine's default version) has no transparent views: the late call is
        // skipped for transparency and the colour is made opaque.
        const WindowsVersion version = windows_version();
        const bool windows7 = version.major == 6 && version.minor == 1;
        std::optional<std::array<int, 4>> late = c.expected_argb;
        // On Windows 7 the row {0, 10, 20, 30} is expected late as {255, 10, 20, 30}, and the
        // transparent rows are expected to have no late colour. The early value checked above is
        // the same on every version.
        if (windows7 && late) {
            late = c.transparent
                       ? std::nullopt
                       : std::optional(std::array{255, (*late)[1], (*late)[2], (*late)[3]});
        }
        EXPECT_EQ(argb(state.default_background_color), late);
        EXPECT_EQ(state.preferred_color_scheme, c.scheme);
        // Reached by the row without a colour on every system, and by the transparent rows on
        // Windows 7. The setter must not have been called at all, which an unchanged state alone
        // would not prove.
        if (!late) {
            EXPECT_TRUE(
                runtime_->calls_of("ICoreWebView2Controller2::put_DefaultBackgroundColor").empty());
        }
    }
}

TEST_F(BuildTest, ThemeWithoutProfilesIsSkippedOtherFailuresEndTheBuild) {
    // The flag tells whether the build is expected to succeed. E_NOINTERFACE means the runtime has
    // no such feature and only costs the theme; any other code, here E_ACCESSDENIED, ends the
    // build.
    const std::pair<HRESULT, bool> cases[] = {{E_NOINTERFACE, true}, {E_ACCESSDENIED, false}};
    for (const auto& [code, builds] : cases) {
        SCOPED_TRACE(code);
        for (const char* method :
             {"ICoreWebView2_13::get_Profile", "ICoreWebView2Profile::put_PreferredColorScheme"}) {
            SCOPED_TRACE(method);
            // Two codes and two methods make four builds on one runtime. A failure left over from
            // get_Profile would stop the next pass before it reached put_PreferredColorScheme.
            runtime_->clear_failures();
            runtime_->inject(method, Failure::immediate(code));
            WebViewBuilder b = builder();
            b.windows.theme = Theme::Dark;
            EXPECT_EQ(build(std::move(b)).has_value(), builds);
        }
    }
}

TEST_F(BuildTest, HeadersGoThroughAWebResourceRequest) {
    WebViewBuilder b = builder();
    b.attributes.url = "https://example.test/";
    // Only X-Good can be sent: X-Bad contains a line feed and X-Wide two bytes above the ASCII
    // range. Each bad header is left out by itself, without failing the build or losing the good
    // one.
    b.attributes.headers = std::map<std::string, std::string>{
        {"X-Good", "yes"}, {"X-Bad", "line\nfeed"}, {"X-Wide", "\xC3\xA9"}};
    auto view = build(std::move(b));
    ASSERT_TRUE(view.has_value()) << view.error().display();
    const auto state = runtime_->view();
    ASSERT_EQ(state.navigations.size(), 1u);
    // Navigate takes nothing but a URL, so headers need a request object, which carries its own
    // method and header text.
    EXPECT_EQ(state.navigations[0].kind, webview2_fake::NavigationRequest::Kind::request);
    EXPECT_EQ(state.navigations[0].target, L"https://example.test/");
    EXPECT_EQ(state.navigations[0].method, L"GET");
    EXPECT_EQ(state.navigations[0].header_text, L"X-Good: yes\n");
}

// With no URL set here, the html text is the only source: exactly one navigation, holding the text
// unchanged.
TEST_F(BuildTest, HtmlIsLoadedOnlyWithoutAUrl) {
    WebViewBuilder b = builder();
    b.attributes.html = "<p>hi</p>";
    auto view = build(std::move(b));
    ASSERT_TRUE(view.has_value());
    ASSERT_EQ(runtime_->view().navigations.size(), 1u);
    EXPECT_EQ(runtime_->view().navigations[0].kind, webview2_fake::NavigationRequest::Kind::html);
    EXPECT_EQ(runtime_->view().navigations[0].target, L"<p>hi</p>");
}

// Breaks one step of creation per row and expects the same from each: an error with the right
// code, no object left alive, no call from a foreign thread and no window left in the parent.
TEST_F(BuildTest, CreationFailureMatrix) {
    struct Case {
        const char* method;
        Failure failure;
        std::int32_t code; // the HRESULT the error carries
    };
    // Failure codes have the top bit set, so they are negative as 32-bit signed numbers:
    // 0x80070005 is -2147024891.
    const std::int32_t denied = static_cast<std::int32_t>(E_ACCESSDENIED);
    const std::int32_t pointer = static_cast<std::int32_t>(E_POINTER);
    // A step can fail in up to three ways: the call itself returns the code, its completion
    // reports it, or the completion brings a null object, which has no code of its own and must
    // surface as E_POINTER. The rows follow the order of creation, so later ones leave more
    // objects to be released.
    const Case cases[] = {
        {"WebView2Loader::CreateCoreWebView2EnvironmentWithOptions",
         Failure::immediate(E_ACCESSDENIED), denied},
        {"WebView2Loader::CreateCoreWebView2EnvironmentWithOptions",
         Failure::failed_completion(E_ACCESSDENIED), denied},
        {"WebView2Loader::CreateCoreWebView2EnvironmentWithOptions", Failure::null_object(),
         pointer},
        {"ICoreWebView2Environment10::CreateCoreWebView2ControllerOptions",
         Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions",
         Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions",
         Failure::failed_completion(E_ACCESSDENIED), denied},
        {"ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions",
         Failure::null_object(), pointer},
        {"ICoreWebView2Controller::get_CoreWebView2", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2::get_Settings", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2Settings::put_IsScriptEnabled", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled",
         Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2::add_WindowCloseRequested", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated", Failure::immediate(E_ACCESSDENIED),
         denied},
        {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
         Failure::failed_completion(E_ACCESSDENIED), denied},
        {"ICoreWebView2::add_WebMessageReceived", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds",
         Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2::add_WebResourceRequested", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2::Navigate", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2Controller::put_IsVisible", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2Controller::MoveFocus", Failure::immediate(E_ACCESSDENIED), denied},
        {"ICoreWebView2Controller::put_Bounds", Failure::immediate(E_ACCESSDENIED), denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " kind " +
                     std::to_string(static_cast<int>(c.failure.kind)));
        // Reset first: assigning the new runtime directly would construct it while the old one
        // still existed. A new one per row starts with no failures injected and its own counts.
        runtime_.reset();
        runtime_ = std::make_unique<webview2_fake::TestRuntime>();
        runtime_->inject(c.method, c.failure);
        WebViewBuilder b = builder();
        // The URL and the protocol serve the rows that break Navigate and the resource filter,
        // since a step the build never reaches can't fail.
        b.attributes.url = "quorvane://localhost/";
        b.add_custom_protocol("quorvane", [](const std::string&, ProtocolRequest, Responder) {});
        auto view = build(std::move(b));
        ASSERT_FALSE(view.has_value());
        EXPECT_EQ(view.error().kind(), ShellErrorKind::WebView2Error);
        EXPECT_EQ(error_code(view.error()), c.code);
        // The system's words differ between Windows and Wine; the form does not.
        EXPECT_THAT(view.error().display(), StartsWith("WebView2 error: System(0x"));
        // Work still queued may hold references, so it is run before the objects are counted.
        runtime_->run_until_idle();
        EXPECT_EQ(runtime_->live_objects(), 0)
            << "environment " << runtime_->live_objects("ICoreWebView2Environment")
            << ", controller " << runtime_->live_objects("ICoreWebView2Controller") << ", view "
            << runtime_->live_objects("ICoreWebView2") << ", options "
            << runtime_->live_objects("ICoreWebView2ControllerOptions") << ", settings "
            << runtime_->live_objects("ICoreWebView2Settings");
        // WebView2 objects belong to the thread that created them, and this also covers the
        // releases made while a failed build is unwound.
        EXPECT_EQ(runtime_->off_thread_calls(), 0);
        // A failed build leaves no empty container behind in the host's window.
        EXPECT_EQ(GetWindow(parent_.handle(), GW_CHILD), nullptr);
    }
}

// The status bar is the first setting written. Neither a later setting nor the event registration
// that follows the settings may happen once it has failed.
TEST_F(BuildTest, FirstFailingSettingEndsTheBuild) {
    runtime_->inject("ICoreWebView2Settings::put_IsStatusBarEnabled",
                     Failure::immediate(E_ACCESSDENIED));
    auto view = build(builder());
    ASSERT_FALSE(view.has_value());
    EXPECT_TRUE(runtime_->calls_of("ICoreWebView2Settings::put_IsScriptEnabled").empty());
    EXPECT_EQ(runtime_->find_call("ICoreWebView2::add_WindowCloseRequested"), -1);
}

TEST_F(BuildTest, ExtensionsAreAddedFromTheirFolder) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // The suffix keeps the folder apart from those of other runs, whose contents would upset the
    // exact list checked below.
    const std::filesystem::path folder =
        std::filesystem::path(temp) / ("velm_extensions_" + unique_time_suffix());
    // Each direct subfolder counts as one extension, and its full path is what the profile
    // receives.
    std::filesystem::create_directories(folder / "one");
    std::filesystem::create_directories(folder / "two");

    WebViewBuilder with_folder = builder();
    with_folder.windows.extensions_enabled = true;
    with_folder.windows.extensions_path = folder;
    auto view = build(std::move(with_folder));
    ASSERT_TRUE(view.has_value()) << view.error().display();
    EXPECT_EQ(runtime_->environment_options()->are_browser_extensions_enabled, true);
    // Directory iteration has no fixed order, so the two paths may arrive either way round.
    EXPECT_THAT(
        runtime_->view().browser_extensions,
        testing::UnorderedElementsAre((folder / "one").wstring(), (folder / "two").wstring()));

    WebViewBuilder missing = builder();
    missing.windows.extensions_enabled = true;
    // The switch is on but the folder doesn't exist: reading it fails, which must end the build
    // with an Io error, not with a WebView2 one.
    missing.windows.extensions_path = folder / "not there";
    auto failed = build(std::move(missing));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ShellErrorKind::Io);
    EXPECT_THAT(failed.error().display(), StartsWith("IO error: "));

    // A path without the switch loads nothing.
    WebViewBuilder switched_off = builder();
    switched_off.windows.extensions_path = folder;
    // The first build recorded its AddBrowserExtension calls in this same runtime; they have to go
    // before their absence can be checked.
    runtime_->clear_calls();
    EXPECT_TRUE(build(std::move(switched_off)).has_value());
    EXPECT_TRUE(runtime_->calls_of("ICoreWebView2Profile7::AddBrowserExtension").empty());
    std::filesystem::remove_all(folder);
}

TEST_F(BuildTest, DropHandlerTakesOverDropsOnTheViewsWindows) {
    // Registering a drop target needs OLE initialised on this thread. The matching OleUninitialize
    // stands at the end of the test.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // The test keeps one reference of its own, so use_count shows how many others exist at each
    // stage.
    auto handler = std::make_shared<DropHandler>([](const DropEvent&) { return true; });
    {
        WebViewBuilder b = builder();
        b.attributes.drop_handler = handler;
        // The move takes the reference out of b. If b kept a copy, the count below would be 3.
        auto view = build(std::move(b));
        ASSERT_TRUE(view.has_value()) << view.error().display();
        EXPECT_EQ(runtime_->view().allow_external_drop, false);
        // One target on the browser's window, holding the handler.
        EXPECT_EQ(handler.use_count(), 2); // ours and the target's
    }
    // Teardown revokes the targets: nothing keeps the handler any more.
    EXPECT_EQ(handler.use_count(), 1);
    runtime_->run_until_idle();
    EXPECT_EQ(runtime_->live_objects(), 0);
    // Comes after the inner scope has destroyed the view, because revoking the drop targets still
    // needs OLE on this thread.
    OleUninitialize();
}

TEST_F(BuildTest, WithoutDropHandlerWebView2KeepsItsDrops) {
    auto view = build(builder());
    ASSERT_TRUE(view.has_value());
    // Empty means the setter was never called, which says more than finding the value true.
    EXPECT_FALSE(runtime_->view().allow_external_drop.has_value());
}

TEST_F(BuildTest, FocusRefusedWithInvalidArgumentIsSkipped) {
    // Only this code is forgiven. The same call failing with E_ACCESSDENIED ends the build, as the
    // failure matrix checks.
    runtime_->inject("ICoreWebView2Controller::MoveFocus", Failure::immediate(E_INVALIDARG));
    auto view = build(builder());
    EXPECT_TRUE(view.has_value());
}

TEST_F(BuildTest, QuitDuringTheWaitEndsTheBuildAndIsPostedAgain) {
    // The three methods whose completions the build waits for. The wait runs a message loop, so a
    // WM_QUIT meant for the host can be taken off the queue there.
    for (const char* method :
         {"WebView2Loader::CreateCoreWebView2EnvironmentWithOptions",
          "ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions",
          "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"}) {
        SCOPED_TRACE(method);
        runtime_.reset();
        runtime_ = std::make_unique<webview2_fake::TestRuntime>();
        runtime_->inject(method, Failure::post_quit(42));
        auto view = build(builder());
        ASSERT_FALSE(view.has_value());
        EXPECT_EQ(view.error().display(), "WebView2 error: TaskCancelled");
        // The host's own loop still gets its WM_QUIT, with the exit code.
        MSG message{};
        // Had the wait swallowed the message, the host's loop would never end. Removing it here
        // matters for the next pass as well: a WM_QUIT left in the queue would end that build's
        // first wait.
        ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(message.wParam, 42u);
        // Nobody waits for these completions any more, so they are discarded, along with whatever
        // they hold, before the objects are counted.
        runtime_->drop_pending_completions();
        runtime_->run_until_idle();
        EXPECT_EQ(runtime_->live_objects(), 0);
    }
}

TEST_F(BuildTest, CompletionThatNeverComesWaitsUntilTheHostQuits) {
    runtime_->inject("ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions",
                     Failure::never_completes());
    // The host's message loop ends the wait: a timer of the thread posts WM_QUIT.
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR id, DWORD) {
        // The timer would repeat every 30 ms; stopping it first leaves a single quit message.
        KillTimer(nullptr, id);
        PostQuitMessage(7);
    });
    ASSERT_NE(timer, 0u);
    auto view = build(builder());
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(view.error().display(), "WebView2 error: TaskCancelled");
    MSG message{};
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The one left is the controller's completion, which was held back. It must be dropped before
    // the count, as it would never finish by itself.
    EXPECT_EQ(runtime_->pending_completions(), 1u);
    runtime_->drop_pending_completions();
    runtime_->run_until_idle();
    EXPECT_EQ(runtime_->live_objects(), 0)
        << "environment " << runtime_->live_objects("ICoreWebView2Environment") << ", controller "
        << runtime_->live_objects("ICoreWebView2Controller") << ", view "
        << runtime_->live_objects("ICoreWebView2") << ", options "
        << runtime_->live_objects("ICoreWebView2ControllerOptions");
}

TEST_F(BuildTest, RecordedBuilderErrorAndBadParentsComeFirst) {
    WebViewBuilder duplicate = builder();
    duplicate.add_custom_protocol("vexa-channel",
                                  [](const std::string&, ProtocolRequest, Responder) {});
    duplicate.add_custom_protocol("vexa-channel",
                                  [](const std::string&, ProtocolRequest, Responder) {});
    // The second add_custom_protocol returned the builder as usual and only recorded the error, so
    // this is the first place where it shows.
    auto failed = build(std::move(duplicate));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(),
              "Duplicate custom protocol 'vexa-channel' registered on the WebViewBuilder");

    // Two different refusals: here the kind of window is not supported, while below the kind is
    // right but its handle is null.
    auto other = build_as_child(builder(), ParentWindow{ParentWindow::Kind::Other, nullptr});
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind(), ShellErrorKind::UnsupportedWindowHandle);
    auto missing = build_as_child(builder(), ParentWindow::win32(nullptr));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "the underlying handle is not available");
    // Nothing reached the runtime.
    EXPECT_EQ(runtime_->find_call("WebView2Loader::CreateCoreWebView2EnvironmentWithOptions"), -1);
}

TEST_F(BuildTest, MissingLoaderFailsWithModuleNotFound) {
    // Without the override the real loader library is searched for, and that search is meant to
    // fail.
    webview2_abi::set_loader_override(std::nullopt); // the test folder has no loader DLL
    // The macro wraps the Win32 error number 126 into the HRESULT 0x8007007E. The version query
    // and the build must report the same code.
    const std::int32_t not_found =
        static_cast<std::int32_t>(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    auto version = webview_runtime_version();
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(error_code(version.error()), not_found);
    auto view = build(builder());
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(error_code(view.error()), not_found);
    // With the fake's table back, the same query succeeds in the same process, so the earlier
    // failure is not remembered.
    webview2_abi::set_loader_override(webview2_fake::FakeRuntime::loader_table());
    auto installed = webview_runtime_version();
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(*installed, "143.0.3650.58");
}

TEST_F(BuildTest, RunLoopClosurePostedBeforeTheBuildRunsDuringIt) {
    ASSERT_TRUE(vartel::run_loop::RunLoop::init().has_value());
    bool building = false;
    // Stays empty if the closure never runs, which keeps that case apart from one that ran at the
    // wrong time.
    std::optional<bool> seen_while_building;
    // Sent while `building` is still false. A closure run on the spot, or only after the build,
    // would store false; true proves that the build's own wait ran it.
    vartel::run_loop::RunLoop::sender().send([&] { seen_while_building = building; });
    building = true;
    auto view = build(builder());
    building = false;
    EXPECT_TRUE(view.has_value());
    EXPECT_EQ(seen_while_building, std::optional<bool>(true));
    // Storing an error destroys the view at once. Left to the end of the test, it would be
    // destroyed only after the run loop had been shut down.
    view = std::unexpected(ShellError::plain(ShellErrorKind::NotMainThread)); // drop the view
    vartel::run_loop::RunLoop::shutdown();
}

} // namespace
} // namespace velm::webview2
