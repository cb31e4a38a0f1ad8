// The editor archive as the library carries it, read through the editor's own archive protocol:
// the document at "/", the hashed script and style sheet it names, every font the style sheet
// declares, and the help documents with the image and fonts they load.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_plugin_entry/embedded_editor_archive.hpp"
#include "support/document_references.hpp"
#include "vexa_archive/archive_protocol.hpp"
#include "vexa_archive/zip_archive.hpp"

namespace quorvane {
namespace {

using vexa::ProtocolRequest;
using vexa::ProtocolResponse;

// The tests build names from these: help\en.html for the archive entry and /help/en.html for the
// request. A language added here needs its document in the archive.
constexpr std::string_view k_help_languages[] = {"en", "ja", "de", "fr", "es", "zh-Hans"};

std::span<const std::uint8_t> archive_bytes() {
    const std::span<const std::byte> bytes = embedded_editor_archive();
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

std::string text(const ProtocolResponse& response) {
    return {response.body.begin(), response.body.end()};
}

std::string content_type(const ProtocolResponse& response) {
    const auto value = vexa::first_header(response.headers, "Content-Type");
    return value ? std::string(*value) : std::string("<none>");
}

// The first capture of `pattern` in `text`, or "" when it does not occur.
std::string first_match(const std::string& text, const char* pattern) {
    // The match points into text, so the capture is copied out on return. A pattern without a
    // group also gives the empty string.
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

class EmbeddedArchive : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture. A fatal failure here keeps the test body from
    // running, so get may dereference state_ without a check.
    void SetUp() override {
        auto opened = vexa::open_archive_protocol(archive_bytes());
        ASSERT_TRUE(opened) << opened.error();
        state_ = *opened;
    }

    // The path has to begin with a slash, because it is joined straight to the host name.
    ProtocolResponse get(const std::string& path) const {
        return vexa::serve_zip_entry(*state_,
                                     ProtocolRequest{"GET", "quorvane://localhost" + path, {}, {}});
    }

    // Serves `path` and checks that it is there with `type`; the body when it is.
    std::string expect_served(const std::string& path, std::string_view type) const {
        // These are EXPECT checks because ASSERT needs a function returning void. The caller gets
        // the body even after a failed check and goes on with it.
        const ProtocolResponse response = get(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(content_type(response), type) << path;
        EXPECT_FALSE(response.body.empty()) << path;
        return text(response);
    }

    std::shared_ptr<const vexa::ArchiveProtocolState> state_;
};

TEST_F(EmbeddedArchive, HoldsTheDocumentAtTheRootAndBackslashNamesBelowIt) {
    // The entry list is read from the zip directly, since a request reaches only a name that is
    // already known.
    auto archive = vexa::ZipArchive::open(archive_bytes());
    ASSERT_TRUE(archive) << archive.error().message;
    std::vector<std::string> names;
    for (const auto& entry : archive->entries()) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.name.find('/'), std::string::npos) << entry.name;
        EXPECT_FALSE(entry.name.ends_with('\\')) << "a directory entry: " << entry.name;
    }
    // The order is by byte value, so capitals come before small letters; equal neighbours would
    // pass.
    EXPECT_TRUE(std::ranges::is_sorted(names)) << "entries in name order";
    EXPECT_TRUE(contains(names, "index.html"));
    for (const std::string_view language : k_help_languages) {
        EXPECT_TRUE(contains(names, "help\\" + std::string(language) + ".html")) << language;
    }
}

TEST_F(EmbeddedArchive, ServesThePageWithItsScriptStyleSheetAndFonts) {
    const std::string document = expect_served("/", "text/html");
    EXPECT_NE(document.find(R"(<div id="root">)"), std::string::npos);

    // [^>]* keeps the search inside one tag, and the whitespace before src leaves out attributes
    // such as data-src. With no match, script is empty and the name check below fails.
    const std::string script = first_match(document, R"re(<script[^>]*\ssrc="([^"]+)")re");
    EXPECT_TRUE(std::regex_match(script, std::regex(R"(/assets/index-[\w-]+\.js)"))) << script;
    expect_served(script, "text/javascript");

    // The capture has to end in .css, so a link to another kind of file, such as an icon, is
    // passed over.
    const std::string style = first_match(document, R"re(<link[^>]*\shref="([^"]+\.css)")re");
    EXPECT_TRUE(std::regex_match(style, std::regex(R"(/assets/index-[\w-]+\.css)"))) << style;
    const std::string sheet = expect_served(style, "text/css");

    // Every face is declared as WOFF2 and as WOFF; each file the sheet names must be there.
    int woff2 = 0;
    int woff = 0;
    for (const std::string& font : test::document_references(sheet)) {
        // The first four bytes are checked as well as the type, since the header alone would not
        // show that the data has that format.
        if (font.ends_with(".woff2")) {
            ++woff2;
            EXPECT_TRUE(expect_served(font, "font/woff2").starts_with("wOF2")) << font;
        } else if (font.ends_with(".woff")) {
            ++woff;
            EXPECT_TRUE(expect_served(font, "application/font-woff").starts_with("wOFF")) << font;
        } else {
            ADD_FAILURE() << "the style sheet loads something other than a font: " << font;
        }
    }
    // Without this, a sheet that names no fonts would pass, as 0 equals 0 below. Only the counts
    // are compared; the names are not paired up.
    EXPECT_GT(woff2, 0);
    EXPECT_EQ(woff, woff2);
}

TEST_F(EmbeddedArchive, ServesEachHelpDocumentWithItsImageAndFonts) {
    for (const std::string_view language : k_help_languages) {
        const std::string path = "/help/" + std::string(language) + ".html";
        const std::string document = expect_served(path, "text/html");
        EXPECT_NE(document.find("<h1"), std::string::npos) << path;
        const auto references = test::document_references(document);
        EXPECT_FALSE(references.empty()) << path;
        for (const std::string& reference : references) {
            ASSERT_TRUE(reference.starts_with("./assets/")) << path << " loads " << reference;
            // References are relative to the help page: ./assets/a.png loses its first two
            // characters and becomes /help/assets/a.png. The check above makes sure that those are
            // the dot and slash.
            const std::string target = "/help/" + reference.substr(2);
            // Any other extension gets a placeholder type that makes the comparison fail, so a new
            // kind of file needs its own case here.
            const std::string_view type = reference.ends_with(".png")     ? "image/png"
                                          : reference.ends_with(".woff2") ? "font/woff2"
                                                                          : "<unexpected>";
            expect_served(target, type);
        }
    }
}

} // namespace
} // namespace quorvane
