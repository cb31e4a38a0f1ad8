// The bridge builder's steps, up to the point where the shell would make a view.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "loop_fixture.hpp"
#include "support/recording_web_view.hpp"
#include "vexa_bridge/bridge_builder.hpp"
#include "vexa_channel/channel_data_store.hpp"
#include "vexa_command/bridge_script.hpp"

namespace vexa {
namespace {

using vartel::run_loop::testing::LoopScope;
using vartel::run_loop::testing::pump_until;

// Nothing is checked here: an unreadable fixture yields an empty vector, and the tests then fail
// when `serve_zip_archive` refuses it.
std::vector<std::uint8_t> editor_archive() {
    std::ifstream in(std::string(VEXA_ARCHIVE_FIXTURES) + "/editor.zip", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Calls a registered protocol handler directly, as the shell would for a page's request. The
// handler must answer before it returns, since the responder writes to a local of this function;
// if it never answers, the status stays 0, which no test expects.
velm::webview2::ProtocolResponse call_protocol(BridgeBuilder& builder, const std::string& name,
                                               velm::webview2::ProtocolRequest request) {
    velm::webview2::ProtocolResponse answer{0, {}, {}};
    auto& handler = builder.shell.attributes.custom_protocols.at(name);
    handler("view", std::move(request),
            velm::webview2::Responder([&](velm::webview2::ProtocolResponse r) { answer = r; }));
    return answer;
}

// Both members outlive the builders, which are locals of the test bodies. That matters because a
// builder keeps the address of the context and the archive has to outlast what serves it.
class BridgeBuilderTest : public ::testing::Test {
protected:
    WebContext context{"profile"};
    std::vector<std::uint8_t> archive = editor_archive();
};

TEST_F(BridgeBuilderTest, ANewBuilderServesChannelDataAndHasNoMessageHandler) {
    BridgeBuilder builder = new_bridge_builder(context);
    // Comparing addresses shows that the builder refers to the caller's context and holds no copy.
    EXPECT_EQ(builder.shell.attributes.web_context, &context);
    EXPECT_FALSE(builder.shell.attributes.ipc_handler);
    EXPECT_EQ(builder.registry, nullptr);
    // A fresh id keeps this entry apart from whatever else was put in the channel data store.
    const auto id = next_channel_data_id();
    channel_data_put(id, ChannelData{ChannelDataKind::Json, {'7'}, 1});
    auto preflight = call_protocol(builder, "vexa-channel",
                                   {"OPTIONS", "vexa-channel://localhost/fetch", {}, {}});
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.headers.size(), 3u);
    // The id travels as decimal text in a request header, not in the URL, and the stored single
    // byte must come back unchanged as the body.
    auto fetched = call_protocol(
        builder, "vexa-channel",
        {"GET", "vexa-channel://localhost/fetch", {{"X-Channel-Data-Id", std::to_string(id)}}, {}});
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, std::vector<std::uint8_t>{'7'});
}

TEST_F(BridgeBuilderTest, ContentStepsAndScripts) {
    // The two content steps write separate attributes, so setting a start URL afterwards leaves
    // the HTML in place.
    BridgeBuilder builder =
        with_start_url(with_html(new_bridge_builder(context), "<p>a</p>"), "quorvane://localhost/");
    EXPECT_EQ(builder.shell.attributes.html, "<p>a</p>");
    EXPECT_EQ(builder.shell.attributes.url, "quorvane://localhost/");
    EXPECT_TRUE(builder.origins->literal_html);
    builder = add_init_script(std::move(builder), "", true);
    EXPECT_TRUE(builder.shell.attributes.init_scripts.empty());
    builder = add_init_script(std::move(builder), "one()", false);
    // A count of one confirms that the previous call added nothing, so index 0 is the script just
    // given.
    ASSERT_EQ(builder.shell.attributes.init_scripts.size(), 1u);
    EXPECT_FALSE(builder.shell.attributes.init_scripts[0].main_frame_only);
}

TEST_F(BridgeBuilderTest, AnArchiveIsServedUnderItsScheme) {
    auto served = serve_zip_archive(new_bridge_builder(context), "quorvane", archive);
    ASSERT_TRUE(served) << served->shell.first_error->display();
    auto index = call_protocol(*served, "quorvane", {"GET", "quorvane://localhost/", {}, {}});
    EXPECT_EQ(index.status, 200);
    // Reading by index relies on the content type being the first header of an archive reply.
    EXPECT_EQ(index.headers[0].second, "text/html");
    auto script = call_protocol(*served, "quorvane",
                                {"GET", "quorvane://localhost/assets/index-DEMHxQUw.js", {}, {}});
    EXPECT_EQ(script.headers[0].second, "text/javascript");
}

TEST_F(BridgeBuilderTest, BytesThatAreNoArchiveFailWithAnIoError) {
    // A hundred bytes hold no end record, so the archive reader gives up while searching for it.
    const std::vector<std::uint8_t> junk(100, 'x');
    auto served = serve_zip_archive(new_bridge_builder(context), "quorvane", junk);
    ASSERT_FALSE(served);
    // The "IO error: " prefix comes from the error's kind and the rest is the archive reader's own
    // text, passed on unchanged.
    EXPECT_EQ(served.error().display(),
              "IO error: could not find the end of the central directory");
}

TEST_F(BridgeBuilderTest, ADuplicateProtocolComesOutOfTheBuildAsAWebViewError) {
    // The scope makes this thread the run loop's thread. Without it the build would stop at its
    // thread check and never reach the duplicate.
    LoopScope loop;
    auto once = serve_zip_archive(new_bridge_builder(context), "quorvane", archive);
    ASSERT_TRUE(once);
    auto twice = serve_zip_archive(std::move(*once), "quorvane", archive);
    ASSERT_TRUE(twice); // recorded, not failed here
    // An empty parent is enough, because the duplicate is reported before a parent is needed.
    auto built = build_webview_as_child(std::move(*twice), velm::webview2::ParentWindow{});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, BridgeError::Kind::WebView);
    // The thread check also yields the `WebView` kind, so only the scheme's name in the text shows
    // that the duplicate was the cause.
    EXPECT_NE(built.error().display().find("quorvane"), std::string::npos)
        << built.error().display();
}

TEST_F(BridgeBuilderTest, PageMessagesReachTheRegistryOnlyFromTheViewsOwnDocuments) {
    LoopScope loop;
    auto registry = std::make_shared<CommandRegistry>();
    int calls = 0;
    registry->register_command("ping", immediate_handler([&](const CommandContext&) {
                                   ++calls;
                                   return CommandResult(nlohmann::json("pong"));
                               }));
    auto log = std::make_shared<testing::ViewLog>();
    // A recording view takes the place of a real one, so replies end up in `log->scripts` where
    // they can be compared.
    set_registry_webview(*registry, testing::make_recording_view(log));
    BridgeBuilder builder = attach_command_registry(new_bridge_builder(context), registry);
    ASSERT_TRUE(builder.shell.attributes.ipc_handler);
    // This is what the build would do. It happens after the handler was attached, so it also
    // checks that the handler shares the origins record and took no snapshot of it.
    builder.origins->origins.push_back(protocol_origin("quorvane", false));
    // The two numbers name the page's callbacks: 0 for success and 1 for failure. "ping" succeeds,
    // so the expected script calls `invoke[0]`.
    const std::string message = R"({"cmd":"ping","callback":0,"error":1,"inner":{}})";
    auto& handler = *builder.shell.attributes.ipc_handler;
    // The foreign message goes first. Had it been run, `calls` would be 2 after the second one.
    handler({"GET", "http://elsewhere.example/", message});
    handler({"GET", "http://quorvane.localhost/index.html", message});
    // The reply reaches the view through the run loop, so the loop has to be pumped before the log
    // is read.
    ASSERT_TRUE(pump_until([&] { return !log->scripts.empty(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log->scripts[0], R"(window.__VEXA_INTERNALS__.invoke[0]("pong"))");
    (void)take_registry_webview(*registry);
}

TEST(NavigationAllowed, StaysWithTheViewsOwnDocuments) {
    // The two records are opposites: one lists an origin without literal HTML, the other allows
    // literal HTML with no origin. A data URL therefore passes only for the second, and the
    // archive's page only for the first.
    const InvokeOrigins archive{{"http://quorvane.localhost"}, false};
    const InvokeOrigins literal{{}, true};
    struct Row {
        const InvokeOrigins* origins;
        const char* url;
        bool allowed;
    };
    const Row rows[] = {
        {&archive, "http://quorvane.localhost/help/en.html", true},
        {&archive, "about:blank", true},
        {&archive, "https://example.com/", false},
        {&archive, "file:///C:/Users/x/evil.html", false},
        {&archive, "data:text/html,<p>x</p>", false},
        {&literal, "data:text/html;charset=utf-8,<p>x</p>", true},
        {&literal, "http://quorvane.localhost/", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(navigation_allowed(*row.origins, row.url), row.allowed) << row.url;
    }
    // Only the URL scheme changes with the flag; the host stays the same.
    EXPECT_EQ(protocol_origin("quorvane", true), "https://quorvane.localhost");
}

} // namespace
} // namespace vexa
