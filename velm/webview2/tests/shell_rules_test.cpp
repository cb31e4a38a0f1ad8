// The shell's pure rules: error texts, builder steps, browser arguments, URL forms of custom
// protocols, header text, request validity and the geometry conversions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text_rules.hpp"
#include "velm_webview2/geometry.hpp"
#include "velm_webview2/shell_error.hpp"
#include "velm_webview2/utilities.hpp"
#include "velm_webview2/webview_builder.hpp"

namespace velm::webview2 {
namespace {

// Pins both texts of an error: the display text for people and the debug text, which names the
// kind and its fields. Code that compares these strings depends on them, so a change of wording
// has to be made here as well.
TEST(ShellErrorTest, DisplayAndDebugTextsOfEveryKind) {
    struct Case {
        ShellError error;
        const char* display;
        const char* debug;
    };
    // In the debug forms quotes and line breaks inside a text are escaped. The display form of an
    // RPC error names the method and leaves out the second argument. For UTF-8 errors a missing
    // length means a sequence cut off at the end, while a length of 1 means an invalid byte. The
    // cast of 0x80004005 gives a negative 32-bit number, which must still print as eight hex
    // digits.
    const Case cases[] = {
        {ShellError::plain(ShellErrorKind::InitScriptError), "Failed to initialize the script",
         "InitScriptError"},
        {ShellError::rpc_script("x.y", "{}"), "Bad RPC request: x.y ((1))",
         "RpcScriptError(\"x.y\", \"{}\")"},
        {ShellError::nul(7), "nul byte found in provided data at position: 7",
         "NulError(NulError { position: 7 })"},
        {ShellError::plain(ShellErrorKind::ReceiverError), "receiving on a closed channel",
         "ReceiverError(RecvError)"},
        {ShellError::plain(ShellErrorKind::SenderError), "sending on a closed channel",
         "SenderError(SendError)"},
        {ShellError::plain(ShellErrorKind::MessageSender), "Failed to send the message",
         "MessageSender"},
        {ShellError::io(IoError{3, "not there"}), "IO error: not there",
         "Io(IoError { code: 3, message: \"not there\" })"},
        {ShellError::webview2(ComError{ComError::Kind::System,
                                       static_cast<std::int32_t>(0x80004005),
                                       "Unspecified \"error\""}),
         "WebView2 error: System(0x80004005, \"Unspecified \\\"error\\\"\")",
         "WebView2Error(System(0x80004005, \"Unspecified \\\"error\\\"\"))"},
        {ShellError::webview2(ComError{ComError::Kind::TaskCancelled}),
         "WebView2 error: TaskCancelled", "WebView2Error(TaskCancelled)"},
        {ShellError::webview2(ComError{ComError::Kind::Callback, 0, "bad\nline"}),
         "WebView2 error: Callback(\"bad\\nline\")", "WebView2Error(Callback(\"bad\\nline\"))"},
        {ShellError::http("invalid HTTP method"), "invalid HTTP method",
         "HttpError(\"invalid HTTP method\")"},
        {ShellError::plain(ShellErrorKind::ProxyEndpointCreationFailed),
         "Failed to create proxy endpoint", "ProxyEndpointCreationFailed"},
        {ShellError::window_handle(WindowHandleProblem::Unavailable),
         "the underlying handle is not available", "WindowHandleError(Unavailable)"},
        {ShellError::plain(ShellErrorKind::UnsupportedWindowHandle),
         "the window handle kind is not supported", "UnsupportedWindowHandle"},
        {ShellError::utf8(4, std::nullopt), "incomplete utf-8 byte sequence from index 4",
         "Utf8Error(Utf8Error { valid_up_to: 4, error_len: None })"},
        {ShellError::utf8(2, 1), "invalid utf-8 sequence of 1 bytes from index 2",
         "Utf8Error(Utf8Error { valid_up_to: 2, error_len: Some(1) })"},
        {ShellError::plain(ShellErrorKind::NotMainThread), "not on the main thread",
         "NotMainThread"},
        {ShellError::plain(ShellErrorKind::CustomProtocolTaskInvalid),
         "Custom protocol task is invalid.", "CustomProtocolTaskInvalid"},
        {ShellError::url_scheme_register("quorvane"),
         "Failed to register URL scheme: quorvane, could be due to invalid URL scheme or the "
         "scheme is already registered.",
         "UrlSchemeRegisterError(\"quorvane\")"},
        {ShellError::duplicate_custom_protocol("vexa-channel"),
         "Duplicate custom protocol 'vexa-channel' registered on the WebViewBuilder",
         "DuplicateCustomProtocol(\"vexa-channel\")"},
        {ShellError::context_duplicate_custom_protocol("q"),
         "Duplicate custom protocol 'q' registered on the same web context on Linux",
         "ContextDuplicateCustomProtocol(\"q\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
        // The table entry is const, and the function is handed its error by move, so it gets a
        // copy of its own.
        ShellError copy = c.error;
        EXPECT_EQ(webview_error_to_string(std::move(copy)), c.display);
    }
    // The window-handle library's own wording for a handle it cannot represent.
    EXPECT_THAT(ShellError::window_handle(WindowHandleProblem::NotSupported).display(),
                testing::HasSubstr("cannot be represented"));
}

// The defaults are behaviour callers rely on without setting them, so a changed default must fail
// here.
TEST(WebViewBuilderTest, DefaultsOfANewBuilder) {
    // The builder keeps a pointer to the context and not a copy, as the address comparison below
    // shows. The context is declared first and so outlives the builder.
    const WebContext context("C:\\data");
    const WebViewBuilder builder(&context);
    const WebViewAttributes& a = builder.attributes;
    EXPECT_TRUE(a.visible);
    EXPECT_TRUE(a.autoplay);
    EXPECT_TRUE(a.focused);
    // Seven switches that start off, joined in one check; a failure does not tell which of them is
    // on.
    EXPECT_FALSE(a.transparent || a.devtools || a.zoom_enabled || a.incognito || a.clipboard_read ||
                 a.swipe_navigation || a.scripts_disabled);
    ASSERT_TRUE(a.bounds.has_value());
    // The size is a variant, and the default must be logical, so that it scales with the DPI; a
    // physical size would make get_if return null.
    const auto* size = std::get_if<LogicalSize>(&a.bounds->size);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->width, 200.0);
    EXPECT_EQ(size->height, 200.0);
    EXPECT_EQ(a.web_context, &context);
    EXPECT_TRUE(builder.windows.accelerator_keys);
    EXPECT_TRUE(builder.windows.context_menus);
    EXPECT_FALSE(builder.windows.https_scheme);
    EXPECT_EQ(builder.windows.scrollbar_style, ScrollbarStyle::Default);
    EXPECT_FALSE(builder.first_error.has_value());
}

// Registers two names twice each. The first handler of a name wins, and the error keeps the first
// duplicate, vexa-channel, although quorvane is repeated after it.
TEST(WebViewBuilderTest, DuplicateProtocolsRecordOnlyTheFirstDuplicate) {
    int first_calls = 0;
    int duplicate_released = 0;
    // Reports the destruction of the handler that holds it. Its move constructor rules out
    // copying, so the builder also has to accept handlers that can only be moved.
    struct Witness {
        int* released;
        Witness(int* r)
            : released(r) {}
        // Takes the pointer out of the source, so that moved-from shells do not count and the
        // total is one per handler, however often it is moved on the way.
        Witness(Witness&& other) noexcept
            : released(std::exchange(other.released, nullptr)) {}
        // A null pointer marks a witness that was moved from.
        ~Witness() {
            if (released != nullptr) {
                ++*released;
            }
        }
    };
    WebViewBuilder builder(nullptr);
    builder.add_custom_protocol(
        "vexa-channel", [&](const std::string&, ProtocolRequest, Responder) { ++first_calls; });
    builder.add_custom_protocol("quorvane", [](const std::string&, ProtocolRequest, Responder) {});
    builder.add_custom_protocol(
        "vexa-channel",
        [w = Witness(&duplicate_released)](const std::string&, ProtocolRequest, Responder) {});
    builder.add_custom_protocol("quorvane", [](const std::string&, ProtocolRequest, Responder) {});

    // Already 1 while the builder is still alive, so the refused handler was not stored anywhere.
    EXPECT_EQ(duplicate_released, 1); // dropped at once, never called
    ASSERT_TRUE(builder.first_error.has_value());
    EXPECT_EQ(builder.first_error->display(),
              "Duplicate custom protocol 'vexa-channel' registered on the WebViewBuilder");
    // Two names from four calls: the refused registrations left no entry behind.
    ASSERT_EQ(builder.attributes.custom_protocols.size(), 2u);
    // The first handler stays in place.
    builder.attributes.custom_protocols.at("vexa-channel")("id", {}, Responder());
    // The call just made through the map reached the original handler and not the refused one.
    EXPECT_EQ(first_calls, 1);
    // Byte-wise names: a differently cased name is another protocol.
    builder.add_custom_protocol("Quorvane", [](const std::string&, ProtocolRequest, Responder) {});
    EXPECT_EQ(builder.attributes.custom_protocols.size(), 3u);
}

// The shared witness counts the handlers that are alive, since each of them holds one copy of it.
TEST(WebViewBuilderTest, HandlersOfABuilderNeverBuiltAreReleasedUncalled) {
    auto witness = std::make_shared<int>(0);
    int calls = 0;
    {
        WebViewBuilder builder(nullptr);
        builder.set_ipc_handler([witness, &calls](WebMessageRequest) { ++calls; });
        builder.set_ipc_handler([witness, &calls](WebMessageRequest) { ++calls; }); // replaces
        builder.add_custom_protocol(
            "p", [witness, &calls](const std::string&, ProtocolRequest, Responder) { ++calls; });
        // Three owners: the test itself, the second ipc handler and the protocol handler. The
        // first ipc handler must have been released when it was replaced, otherwise this would be
        // 4.
        EXPECT_EQ(witness.use_count(), 3);
    }
    // Leaving the block destroyed the builder and both handlers with it.
    EXPECT_EQ(witness.use_count(), 1);
    EXPECT_EQ(calls, 0);
}

// Three calls leave two scripts. The empty one is skipped without an error and without a gap, so
// second() moves up to index 1 and keeps its own main_frame_only value.
TEST(WebViewBuilderTest, InitScriptsKeepTheirOrderAndSkipEmptyOnes) {
    WebViewBuilder builder(nullptr);
    builder.add_init_script("first()", true)
        .add_init_script("", true)
        .add_init_script("second()", false);
    ASSERT_EQ(builder.attributes.init_scripts.size(), 2u);
    EXPECT_EQ(builder.attributes.init_scripts[0].script, "first()");
    EXPECT_EQ(builder.attributes.init_scripts[1].script, "second()");
    EXPECT_FALSE(builder.attributes.init_scripts[1].main_frame_only);
}

TEST(BrowserArgumentsTest, GeneratedOrReplaced) {
    // The part that is present in generated arguments whatever the attributes say.
    constexpr const char* k_base = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    // Starts with a space because it is appended directly to the base.
    const std::string autoplay = " --autoplay-policy=no-user-gesture-required";
    struct Case {
        bool autoplay;
        std::optional<ProxyConfig> proxy;
        // Not set and set to empty are different: nullopt generates the arguments, while an empty
        // string replaces them with nothing.
        std::optional<std::string> replacement;
        std::string expected;
    };
    // The order is fixed: base, autoplay, proxy. The proxy kind chooses the scheme, http or
    // socks5. In the two replacement cases autoplay and the proxy are set or on, yet leave no
    // trace, so a caller who replaces the text must add such switches himself.
    const Case cases[] = {
        {true, std::nullopt, std::nullopt, k_base + autoplay},
        {false, std::nullopt, std::nullopt, k_base},
        {true, ProxyConfig{ProxyConfig::Kind::Http, "proxy.lan", "8080"}, std::nullopt,
         k_base + autoplay + " --proxy-server=http://proxy.lan:8080"},
        {false, ProxyConfig{ProxyConfig::Kind::Socks5, "127.0.0.1", "1080"}, std::nullopt,
         std::string(k_base) + " --proxy-server=socks5://127.0.0.1:1080"},
        // Set arguments are used unchanged, the empty text included.
        {true, ProxyConfig{ProxyConfig::Kind::Http, "h", "1"}, std::string(""), ""},
        {true, std::nullopt, std::string("--lang=de"), "--lang=de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        WebViewAttributes attributes;
        attributes.autoplay = c.autoplay;
        attributes.proxy = c.proxy;
        WindowsAttributes windows;
        windows.browser_arguments = c.replacement;
        EXPECT_EQ(browser_arguments_for(attributes, windows), c.expected);
    }
}

TEST(ProtocolUrlTest, StartUrlRewrite) {
    const std::unordered_set<std::string> names{"quorvane", "vexa-channel"};
    struct Case {
        const char* url;
        const char* scheme;
        const char* expected;
    };
    const Case cases[] = {
        {"quorvane://localhost/", "http", "http://quorvane.localhost/"},
        {"quorvane://localhost/", "https", "https://quorvane.localhost/"},
        {"vexa-channel://localhost/a?next=vexa-channel://x", "http",
         "http://vexa-channel.localhost/a?next=http://vexa-channel.x"},
        {"https://example.com/quorvane://x", "http", "https://example.com/quorvane://x"},
        {"other://localhost/", "http", "other://localhost/"},
        {"quorvane:localhost", "http", "quorvane:localhost"},
        {"about:blank", "http", "about:blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(rewrite_start_url(c.url, names, c.scheme), c.expected);
    }
}

// Matching takes the scheme, the name and then a dot. The dot is what stops vexa-channel from
// claiming the host vexa-channelx.
TEST(ProtocolUrlTest, RequestsMatchOnlyTheNameFollowedByADot) {
    // The mapped values play no part in the result; plain numbers stand where real code would keep
    // handlers.
    const std::unordered_map<std::string, int> protocols{{"vexa-channel", 1}, {"quorvane", 2}};
    struct Case {
        const char* uri;
        const char* protocol; // null: no protocol
    };
    // The match is anchored at the start, so a fitting text inside a query does not count, and a
    // slash after the name is no substitute for the dot.
    const Case cases[] = {
        {"http://vexa-channel.localhost/fetch", "vexa-channel"},
        {"http://quorvane.localhost/", "quorvane"},
        {"http://vexa-channelx.localhost/fetch", nullptr},
        {"http://vexa-channel", nullptr},
        {"http://vexa-channel/", nullptr},
        {"https://quorvane.localhost/", nullptr}, // served under "http" here
        {"http://example.com/?q=http://quorvane.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // The result points to the matched name, or is null if no protocol fits.
        const std::string* found = match_protocol(protocols, c.uri, "http");
        if (c.protocol == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            // Fatal, because the next line dereferences the pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, c.protocol);
        }
    }
}

// A header with an unfit value is left out whole and not repaired. A line feed or carriage return
// in a value could otherwise start a new header line, since lines are separated by line feeds.
// Tabs are allowed, and an empty value still gives a line with its name.
TEST(HeaderTextTest, OnlyTabAndPrintableAsciiValuesAreSent) {
    const std::vector<Header> headers{
        {"Content-Type", "text/html"}, {"X-Broken", "a\nb"}, {"X-Tab", "a\tb"},
        {"X-Umlaut", "K\xC3\xA4se"},   {"X-Empty", ""},      {"X-Cr", "a\rb"},
    };
    EXPECT_EQ(header_text(headers), "Content-Type: text/html\nX-Tab: a\tb\nX-Empty: \n");
}

// An unlisted status falls back to OK whatever its class, so 599 gets it as well, and so does 0.
TEST(ReasonPhraseTest, StandardPhrasesElseOk) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(204), "No Content");
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(400), "Bad Request");
    EXPECT_EQ(reason_phrase(599), "OK");
    EXPECT_EQ(reason_phrase(0), "OK");
}

TEST(RequestValidityTest, MethodHeadersAndUri) {
    // Takes the arguments in the order the table reads best; ProtocolRequest itself has the URI
    // before the headers. The body stays empty.
    const auto request = [](std::string method, std::vector<Header> headers, std::string uri) {
        return ProtocolRequest{std::move(method), std::move(uri), std::move(headers), {}};
    };
    struct Case {
        ProtocolRequest request;
        // Empty for a valid request, otherwise the exact text a refused request is answered with.
        std::optional<std::string> problem;
    };
    // The rule for incoming header values is wider than the one for outgoing ones: the non-ASCII
    // value is accepted here, while header_text drops it. A line break is refused in both. An
    // empty URI gets the same message as one with a bad character.
    const Case cases[] = {
        {request("GET", {{"Accept", "*/*"}}, "vexa-channel://localhost/fetch"), std::nullopt},
        {request("POST", {{"X-Name", "K\xC3\xA4se"}}, "quorvane://localhost/a%20b?x=1#y"),
         std::nullopt},
        {request("", {}, "quorvane://localhost/"), "invalid HTTP method"},
        {request("GE T", {}, "quorvane://localhost/"), "invalid HTTP method"},
        {request("GET", {{"Bad Name", "x"}}, "quorvane://localhost/"), "invalid HTTP header name"},
        {request("GET", {{"X", "a\nb"}}, "quorvane://localhost/"), "failed to parse header value"},
        {request("GET", {}, "quorvane://local host/"), "invalid uri character"},
        {request("GET", {}, "quorvane://localhost/\x01"), "invalid uri character"},
        {request("GET", {}, ""), "invalid uri character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.method + " " + c.request.uri);
        EXPECT_EQ(request_problem(c.request), c.problem);
    }
    // Stricter than everyday use of the word: about:blank is refused as well, so a caller must
    // expect false for ordinary page addresses like it.
    EXPECT_FALSE(is_valid_uri("about:blank"));
    EXPECT_FALSE(is_valid_uri("not a uri"));
    EXPECT_TRUE(is_valid_uri("http://quorvane.localhost/"));
}

// The value 36 * 36 + 35 is 1 * 1296 + 0 * 36 + 35 and so gives the digits 1, 0 and Z. Zero must
// give one digit and not an empty text.
TEST(TimeSuffixTest, Base36MostSignificantDigitFirst) {
    EXPECT_EQ(base36(0), "0");
    EXPECT_EQ(base36(35), "Z");
    EXPECT_EQ(base36(36), "10");
    EXPECT_EQ(base36(36 * 36 + 35), "10Z");
    // Now is well past 1970: eight or nine digits of 0-9 and A-Z.
    const std::string suffix = unique_time_suffix();
    EXPECT_GE(suffix.size(), 8u);
    // Restricted to digits and capitals, so the suffix can be used inside a window class name.
    EXPECT_EQ(suffix.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    const std::wstring& name = container_class_name();
    EXPECT_EQ(name.rfind(L"VELM_WEBVIEW_", 0), 0u);
    // Compares addresses, not texts: the name must be made once and then reused, since a time
    // suffix computed again would differ from the registered class.
    EXPECT_EQ(&name, &container_class_name()); // one name for the process
}

// Conversion to a 32-bit integer must be defined for any double. A plain cast of NaN or of a value
// out of range is undefined behaviour in C++, so these inputs need explicit results.
TEST(GeometryTest, RoundingHalvesAwayFromZeroAndSaturation) {
    constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double k_inf = std::numeric_limits<double>::infinity();
    constexpr std::int32_t k_max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t k_min = std::numeric_limits<std::int32_t>::min();
    // Halves go away from zero: 2.5 becomes 3 where rounding to even would give 2, and -0.5
    // becomes -1. NaN turns into 0. 3e9 lies above 2147483647 and stops there, just as the
    // infinities stop at the two limits.
    const std::pair<double, std::int32_t> cases[] = {
        {0.5, 1},       {-0.5, -1},      {1.49, 1},    {2.5, 3},      {k_nan, 0},
        {k_inf, k_max}, {-k_inf, k_min}, {3e9, k_max}, {-3e9, k_min},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(round_saturated(value), expected);
    }
}

TEST(GeometryTest, PlacementAndCreationRectanglesAtEachDpi) {
    constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int32_t k_max = std::numeric_limits<std::int32_t>::max();
    // The same rectangle is converted twice: placement is for positioning a view and creation is
    // for making its window. Of the cases below they differ only for a negative size.
    struct Case {
        const char* name;
        ViewRect rect;
        std::uint32_t dpi;
        PixelRect placement;
        PixelRect creation;
    };
    // The scale is dpi / 96. At 120 dpi that is 1.25, so 201 becomes 251.25 and then 251, and 99
    // becomes 123.75 and then 124. At 144 dpi it is 1.5, so 10 becomes 15. Physical values are not
    // scaled, but an unsigned size of 4000000000 still has to be cut to the largest int. A NaN
    // coordinate becomes 0 without affecting the others.
    const Case cases[] = {
        {"physical ignores dpi",
         {PhysicalPosition{10, 20}, PhysicalSize{300, 200}},
         144,
         {10, 20, 300, 200},
         {10, 20, 300, 200}},
        {"96 dpi",
         {LogicalPosition{10, 10}, LogicalSize{200, 100}},
         96,
         {10, 10, 200, 100},
         {10, 10, 200, 100}},
        {"120 dpi rounds",
         {LogicalPosition{0, 0}, LogicalSize{201, 99}},
         120,
         {0, 0, 251, 124},
         {0, 0, 251, 124}},
        {"144 dpi",
         {LogicalPosition{10, 10}, LogicalSize{200, 100}},
         144,
         {15, 15, 300, 150},
         {15, 15, 300, 150}},
        {"half a pixel",
         {LogicalPosition{0, 0}, LogicalSize{0.5, 0}},
         96,
         {0, 0, 1, 0},
         {0, 0, 1, 0}},
        {"nan", {LogicalPosition{k_nan, 5}, LogicalSize{k_nan, 7}}, 96, {0, 5, 0, 7}, {0, 5, 0, 7}},
        // A negative logical size: placement keeps the sign, creation stops at 0.
        {"negative",
         {LogicalPosition{-4, -2}, LogicalSize{-10, 3}},
         96,
         {-4, -2, -10, 3},
         {-4, -2, 0, 3}},
        {"huge",
         {LogicalPosition{1e12, 0}, LogicalSize{1e12, 5e9}},
         96,
         {k_max, 0, k_max, k_max},
         {k_max, 0, k_max, k_max}},
        {"unsigned above int range",
         {PhysicalPosition{0, 0}, PhysicalSize{4000000000u, 1}},
         96,
         {0, 0, k_max, 1},
         {0, 0, k_max, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both conversions get the same scale factor, so any difference between the results comes
        // from the rule for sizes and not from the DPI.
        EXPECT_EQ(placement_rect(c.rect, scale_factor(c.dpi)), c.placement);
        EXPECT_EQ(creation_rect(c.rect, scale_factor(c.dpi)), c.creation);
    }
}

} // namespace
} // namespace velm::webview2
