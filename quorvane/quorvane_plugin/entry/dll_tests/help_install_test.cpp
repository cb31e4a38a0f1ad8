// The help documents installed beside the built library, found by the device's own help search
// from the library's path as a host gives it (a Windows path with backslashes).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "quorvane_core_device/help_document.hpp"
#include "support/document_references.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Turns every forward slash of the build's path into a backslash, so that the look-up is tried
// with the form a Windows host passes. Only where the backslash is a separator does parent_path()
// then find the library's folder.
fs::path plugin_path() {
    std::string path = QUORVANE_CLAP_PATH;
    std::ranges::replace(path, '/', '\\');
    return fs::path(path);
}

TEST(InstalledHelp, EachLocaleFindsItsDocumentInTheFolderBesideTheLibrary) {
    // The rows cover the fallbacks: "de-AT" has no document of its own and takes de.html, "ZH-CN"
    // ignores case and maps the region to zh-Hans.html, and "pt-BR", with no Portuguese document,
    // gets the English one.
    const struct {
        std::string_view locale;
        std::string_view document;
    } rows[] = {
        {"en-US", "en.html"},      {"ja-JP", "ja.html"},  {"de-AT", "de.html"},
        {"fr", "fr.html"},         {"es-419", "es.html"}, {"zh-Hans", "zh-Hans.html"},
        {"ZH-CN", "zh-Hans.html"}, {"pt-BR", "en.html"},  {"", "en.html"},
    };
    const fs::path help = plugin_path().parent_path() / "help";
    for (const auto& row : rows) {
        const auto found = resolve_help_document(plugin_path(), row.locale);
        ASSERT_TRUE(found.has_value()) << row.locale;
        EXPECT_EQ(*found, help / row.document) << row.locale;
        EXPECT_TRUE(fs::is_regular_file(*found)) << found->string();
    }
}

TEST(InstalledHelp, EveryFileADocumentLoadsIsInstalledWithIt) {
    for (const std::string_view locale : {"en", "ja", "de", "fr", "es", "zh-Hans"}) {
        const auto document = resolve_help_document(plugin_path(), locale);
        ASSERT_TRUE(document.has_value()) << locale;
        const auto references = test::document_references(test::read_text_file(*document));
        // A file that cannot be opened reads as empty text and would let the loop below pass
        // without checking anything; this line catches that.
        EXPECT_FALSE(references.empty()) << document->string();
        for (const std::string& reference : references) {
            const fs::path target = document->parent_path() / fs::path(reference);
            std::error_code error;
            // The file test must come first: on an error file_size returns the largest value of
            // its type, which would pass as greater than 0.
            EXPECT_TRUE(fs::is_regular_file(target, error) && fs::file_size(target, error) > 0)
                << document->string() << " loads " << reference;
        }
    }
}

} // namespace
} // namespace quorvane
