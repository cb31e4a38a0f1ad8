// The archive protocol over archives written by Python's zipfile.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "vexa_archive/archive_protocol.hpp"
#include "vexa_archive/content_type.hpp"

namespace vexa {
namespace {

// A file that cannot be opened only records a failure here, so the caller goes on with an empty
// vector and its own check on opening the archive stops the test.
std::vector<std::uint8_t> fixture(const char* name) {
    std::ifstream in(std::string(VEXA_ARCHIVE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    // Stream buffer iterators copy the bytes unformatted; a formatted `istream_iterator` would
    // skip those that look like white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string header(const ProtocolResponse& response, std::string_view name) {
    auto value = first_header(response.headers, name);
    return value ? std::string(*value) : std::string("<none>");
}

// `SetUp` opens the archive over `bytes`, and `get` sends one request straight to
// `serve_zip_entry`, with no web view between. `bytes` is declared before `state`, so it is
// destroyed after it and the state never outlives the data it was opened on.
class EditorArchive : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_archive_protocol(bytes);
        // A fatal failure in `SetUp` keeps the test body from running, so `get` can dereference
        // `state` without a check.
        ASSERT_TRUE(opened) << opened.error();
        state = *opened;
    }
    ProtocolResponse get(std::string uri, std::string method = "GET") {
        return serve_zip_entry(*state, ProtocolRequest{std::move(method), std::move(uri), {}, {}});
    }

    std::vector<std::uint8_t> bytes = fixture("editor.zip");
    std::shared_ptr<const ArchiveProtocolState> state;
};

TEST_F(EditorArchive, LooksUpEntriesByTheirStoredNames) {
    // Only the size of this string is used: the line has 26 characters, 40 times that is 1040, and
    // the served script must have exactly that length.
    const std::string script(std::string("export const answer = 42;\n").size() * 40, '\0');
    struct Row {
        std::string uri;
        std::string method;
        std::uint16_t status;
        std::string type;
        std::string body_start; // empty: not checked
    };
    const std::string root = "quorvane://localhost";
    // The first four rows vary the trailing slash, the query and the form of the host, and all
    // expect the index document. A doubled leading slash still finds the entry, while an encoded
    // backslash, a bare directory and a path through ".." give 404. Of the entries behind dup.txt
    // the one with the text "second" is served. POST and HEAD get the same body as GET.
    const Row rows[] = {
        {root + "/", "GET", 200, "text/html", "<!doctype html>"},
        {root, "GET", 200, "text/html", "<!doctype html>"},
        {root + "/?lang=ja", "GET", 200, "text/html", "<!doctype html>"},
        {"http://quorvane.localhost/", "GET", 200, "text/html", "<!doctype html>"},
        {root + "/assets/index-DEMHxQUw.js", "GET", 200, "text/javascript", "export const"},
        {root + "//assets/index-DEMHxQUw.js", "GET", 200, "text/javascript", "export const"},
        {root + "/assets/index-DEMHxQUw.js", "POST", 200, "text/javascript", "export const"},
        {root + "/assets/index-DEMHxQUw.js", "HEAD", 200, "text/javascript", "export const"},
        {root + "/assets/font.woff2", "GET", 200, "font/woff2", "wOF2"},
        {root + "/help/en.html#top", "GET", 200, "text/html", "<p>help</p>"},
        {root + "/LICENSE", "GET", 200, "application/octet-stream", "licence"},
        {root + "/STYLE.CSS", "GET", 200, "text/css", "body{}"},
        {root + "/empty.txt", "GET", 200, "text/plain", ""},
        {root + "/dup.txt", "GET", 200, "text/plain", "second"},
        {root + "/assets%5Cindex-DEMHxQUw.js", "GET", 404, "text/plain", "Not Found"},
        {root + "/missing.js", "GET", 404, "text/plain", "Not Found"},
        {root + "/assets/", "GET", 404, "text/plain", "Not Found"},
        {root + "/../index.html", "GET", 404, "text/plain", "Not Found"},
    };
    for (const auto& row : rows) {
        const auto response = get(row.uri, row.method);
        EXPECT_EQ(response.status, row.status) << row.method << " " << row.uri;
        EXPECT_EQ(header(response, "Content-Type"), row.type) << row.uri;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << row.uri;
        // Every body starts with an empty string, so the row for empty.txt checks the status and
        // headers but not that the body is empty.
        EXPECT_TRUE(text(response.body).starts_with(row.body_start)) << row.uri;
    }
    const auto js = get(root + "/assets/index-DEMHxQUw.js");
    EXPECT_EQ(js.body.size(), script.size());
    // Comparing the whole vector fixes the order of the headers and rules out extra ones; other
    // tests read the content type as the first header.
    EXPECT_EQ(js.headers,
              (std::vector<Header>{{"Content-Type", "text/javascript"},
                                   {"Access-Control-Allow-Origin", "*"},
                                   {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                   {"Access-Control-Allow-Headers", "*"}}));
    const auto missing = get(root + "/missing.js");
    // A 404 carries the type and the origin header but not the methods and headers lists that a
    // found entry has.
    EXPECT_EQ(missing.headers, (std::vector<Header>{{"Content-Type", "text/plain"},
                                                    {"Access-Control-Allow-Origin", "*"}}));
}

TEST_F(EditorArchive, PreflightDoesNotTouchTheArchive) {
    auto held = state->archive->lock(); // a request that reached the archive would wait here
    ASSERT_TRUE(held);
    // One path exists in the archive and the other does not, yet both must get the same answer,
    // because a preflight is not looked up.
    for (const char* uri : {"quorvane://localhost/", "quorvane://localhost/missing"}) {
        const auto response = get(uri, "OPTIONS");
        EXPECT_EQ(response.status, 200);
        // One header fewer than the four that a found entry carries.
        EXPECT_EQ(response.headers.size(), 3u);
        EXPECT_EQ(header(response, "Access-Control-Allow-Headers"), "*");
        EXPECT_TRUE(response.body.empty());
    }
}

TEST_F(EditorArchive, ABrokenLockIsAnsweredWithAServerError) {
    {
        // The guard must be gone before the request below, which takes the same lock on this
        // thread; the inner block ends its life.
        auto held = state->archive->lock();
        ASSERT_TRUE(held);
        // After this the lock reports failure to whoever takes it next, which the request must
        // turn into a 500 reply.
        held->poison();
    }
    const auto response = get("quorvane://localhost/");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(text(response.body), "Internal Server Error: Failed to lock ZIP archive");
}

TEST(CorruptArchive, ADamagedEntryGives500AndTheNextRequestIsServed) {
    const auto bytes = fixture("corrupt.zip");
    // Opening succeeds although one entry is damaged: the damage shows only when that entry is
    // read.
    auto state = open_archive_protocol(bytes);
    ASSERT_TRUE(state) << state.error();
    auto get = [&](const char* uri) {
        return serve_zip_entry(**state, ProtocolRequest{"GET", uri, {}, {}});
    };
    const auto bad = get("quorvane://localhost/bad.js");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(text(bad.body), "Internal Server Error: Failed to read ZIP file");
    EXPECT_EQ(header(bad, "Content-Type"), "text/plain");
    // This request comes after the failed one on purpose: both use the same state, so a read that
    // broke off must leave the archive usable and its lock free.
    const auto good = get("quorvane://localhost/good.js");
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(text(good.body), "ok");
}

TEST(OpenArchive, RefusesBytesThatAreNoArchive) {
    // The inputs are plain text, no bytes, and a ZIP end record of the right size (4 signature
    // bytes and 18 more make 22) whose fields are all 0xFF, so finding the signature alone is not
    // enough.
    for (const std::string& junk :
         {std::string("not a zip at all, just text that is long enough"), std::string(),
          std::string("PK\x05\x06", 4) + std::string(18, '\xff')}) {
        const std::vector<std::uint8_t> bytes(junk.begin(), junk.end());
        auto state = open_archive_protocol(bytes);
        EXPECT_FALSE(state);
    }
    // A directory that claims more than the file holds.
    auto bytes = fixture("editor.zip");
    // The end record takes up the last 22 bytes only while the fixture has no archive comment.
    // Byte 16 of the record is the lowest byte of the little-endian offset; a fixture with a
    // comment would need another index.
    bytes[bytes.size() - 22 + 16] = 0xF0; // the directory's offset
    EXPECT_FALSE(open_archive_protocol(bytes));
}

TEST(ContentType, ExtensionsOfTheLastComponentWithoutRegardToCase) {
    struct Row {
        const char* name;
        const char* type;
    };
    // The type follows the text after the last dot of the last component. In "a.b/c" the dot
    // belongs to the directory, ".hidden" has nothing before its only dot, and "trailing." has
    // nothing after it, so all three fall back to the octet stream type. "a/.b.css" has a second
    // dot and counts as css.
    const Row rows[] = {
        {"index.html", "text/html"},
        {"a/b.HTM", "text/html"},
        {"x.Mjs", "text/javascript"},
        {"app.js", "text/javascript"},
        {"s.css", "text/css"},
        {"d.json", "application/json"},
        {"i.png", "image/png"},
        {"i.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"r.txt", "text/plain"},
        {"f.woff", "application/font-woff"},
        {"f.WOFF2", "font/woff2"},
        {"m.wasm", "application/wasm"},
        {"LICENSE", "application/octet-stream"},
        {".hidden", "application/octet-stream"},
        {"a.b/c", "application/octet-stream"},
        {"..", "application/octet-stream"},
        {"x.unknown", "application/octet-stream"},
        {"a/.b.css", "text/css"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(content_type_for(row.name), row.type) << row.name;
    }
}

} // namespace
} // namespace vexa
