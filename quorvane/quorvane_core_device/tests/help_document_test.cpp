#include "quorvane_core_device/help_document.hpp"

#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include "support/recording_opener.hpp"

#include <optional>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using core_device_interface::DeviceErrorCode;

using test::RecordingOpener;

TEST(HelpDocument, LocaleChoosesTheCandidateList) {
    using List = std::vector<std::string_view>;
    const List english = {"en.html"};
    const List chinese = {"zh-Hans.html", "zh-hans.html", "en.html"};
    // Two letters decide the language, in either case, so "esperanto" yields the Spanish page and
    // a lone "j" is too short to yield anything but English. Chinese is stricter: it needs a
    // second part of hans, cn or sg, so "zh" alone, "zh-TW" and the cut-off "zh-c" all fall back
    // to English.
    const std::vector<std::pair<std::string_view, List>> cases = {
        {"", english},
        {"j", english},
        {"ja", {"ja.html", "en.html"}},
        {"ja-JP", {"ja.html", "en.html"}},
        {"JA", {"ja.html", "en.html"}},
        {"de-AT", {"de.html", "en.html"}},
        {"fr", {"fr.html", "en.html"}},
        {"esperanto", {"es.html", "en.html"}},
        {"zh-Hans", chinese},
        {"ZH-CN", chinese},
        {"zh-sg", chinese},
        {"zh-hans-x", chinese},
        {"zh-TW", english},
        {"zh-Hant", english},
        {"zh", english},
        {"zh-c", english},
        {"pt-BR", english},
        {"en-GB", english},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(help_document_candidates(locale), expected) << locale;
    }
}

class HelpFolders : public ::testing::Test {
protected:
    // <temp>/a/b/plugin.clap as the plug-in's library file.
    fs::path plugin() const { return temp_.path() / "a" / "b" / "plugin.clap"; }
    // The library has to exist as a real file, as the search starts from its location; its content
    // plays no part.
    void SetUp() override { test::write_file(plugin(), "library"); }
    test::TempFolder temp_;
};

TEST_F(HelpFolders, EachLevelTriesTheWholeListBeforeClimbing) {
    // The English document sits one level closer than the Japanese one: English wins.
    test::write_file(temp_.path() / "a" / "b" / "help" / "en.html", "en");
    test::write_file(temp_.path() / "help" / "ja.html", "ja");
    // In a/b the Japanese name is tried first and not found, then the English one is found, so the
    // search ends before it reaches the Japanese page two levels up.
    EXPECT_EQ(resolve_help_document(plugin(), "ja-JP"),
              temp_.path() / "a" / "b" / "help" / "en.html");
}

TEST_F(HelpFolders, PlacesAreSearchedInOrderBelowEachFolder) {
    // One level above the library's own folder, so each lookup also has to climb past a/b, where
    // there is no help.
    const fs::path level = temp_.path() / "a";
    const std::vector<fs::path> places = {
        level / "Contents" / "Resources" / "Quorvane" / "help" / "fr.html",
        level / "Resources" / "Quorvane" / "help" / "fr.html",
        level / "Quorvane" / "help" / "fr.html",
        level / "help" / "fr.html",
    };
    // Files are added from the lowest priority to the highest. Each new one must win over all
    // those already there, which proves the whole order in four steps.
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        test::write_file(*it, "fr");
        EXPECT_EQ(resolve_help_document(plugin(), "fr"), *it);
    }
}

TEST_F(HelpFolders, ChineseFallsBackToTheLowerCaseSpellingThenEnglish) {
    const fs::path help = temp_.path() / "a" / "b" / "Quorvane" / "help";
    test::write_file(help / "en.html", "en");
    // With only the English page present, both Chinese spellings must have been tried and missed.
    EXPECT_EQ(resolve_help_document(plugin(), "zh-CN"), help / "en.html");
    test::write_file(help / "zh-hans.html", "zh");
    const auto found = resolve_help_document(plugin(), "zh-CN");
    ASSERT_TRUE(found.has_value());
    // On a case-insensitive file system both spellings name this one file.
    EXPECT_EQ(test::read_file(*found), "zh");
}

TEST_F(HelpFolders, FoldersNamedLikeDocumentsAndMissingPathsFindNothing) {
    // A folder with the right name must not count as a document. The last check shows that it does
    // not stop the climb either: the real file one level higher is still found.
    fs::create_directories(temp_.path() / "a" / "help" / "en.html");
    EXPECT_EQ(resolve_help_document(plugin(), "en"), std::nullopt);
    EXPECT_EQ(resolve_help_document(std::nullopt, "en"), std::nullopt);
    test::write_file(temp_.path() / "help" / "en.html", "en");
    EXPECT_EQ(resolve_help_document(plugin(), "en"), temp_.path() / "help" / "en.html");
}

TEST(HelpActions, TargetsOpenThroughTheOpenerWithTheirMessages) {
    RecordingOpener opener;
    const fs::path document = fs::path("help") / "en.html";
    // A found document is opened as a path, and a missing one falls back to the product page
    // address. The lists below are compared whole, so an extra or missing call would show too.
    ASSERT_TRUE(open_help_target(opener, help_target_for(document)).has_value());
    ASSERT_TRUE(open_help_target(opener, help_target_for(std::nullopt)).has_value());
    ASSERT_TRUE(open_product_page(opener).has_value());
    EXPECT_EQ(opener.paths, std::vector<fs::path>{document});
    EXPECT_EQ(opener.urls, (std::vector<std::string>{std::string(product_page_url),
                                                     std::string(product_page_url)}));
    EXPECT_TRUE(product_page_url.starts_with("https://"));

    opener.failure = "no handler";
    const std::string url(product_page_url);
    // The calls run while this list is being built, with the failure already set. The same address
    // fails with different wording depending on whether help or the product page was asked for.
    const std::vector<
        std::pair<std::expected<void, core_device_interface::DeviceError>, std::string>>
        cases = {
            {open_help_target(opener, help_target_for(std::nullopt)),
             "Failed to open Quorvane help URL: " + url + ": no handler"},
            {open_help_target(opener, help_target_for(document)),
             "Failed to open Quorvane help document: " + test::utf8(document) + ": no handler"},
            {open_product_page(opener),
             "Failed to open Quorvane product page: " + url + ": no handler"},
        };
    for (const auto& [result, message] : cases) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, DeviceErrorCode::INTERNAL);
        EXPECT_EQ(result.error().message, message);
    }
}

TEST(HelpActions, FolderOfAPathIsItsParentOrTheRoot) {
    RecordingOpener opener;
    test::TempFolder temp;
    // The root has no parent to go to, so asking for its folder must open the root itself, just as
    // for a file directly below it.
    const fs::path root = temp.path().root_path();
    ASSERT_TRUE(open_folder_of(opener, temp.path() / "Quorvane Support.zip").has_value());
    ASSERT_TRUE(open_folder_of(opener, root / "file.zip").has_value());
    ASSERT_TRUE(open_folder_of(opener, root).has_value());
    EXPECT_EQ(opener.paths, (std::vector<fs::path>{temp.path(), root, root}));
    opener.failure = "denied";
    const auto failed = open_folder_of(opener, temp.path() / "x");
    ASSERT_FALSE(failed.has_value());
    // The opener's text is passed on without a prefix here, unlike in the help and product page
    // calls.
    EXPECT_EQ(failed.error().message, "denied");
}

#ifdef _WIN32
TEST(HelpActions, SystemOpenerReportsATargetThatDoesNotExist) {
    // Nothing exists at this path, so the shell has nothing to start.
    test::TempFolder temp;
    // The real opener is used here, so the check is only that some message comes back, not what it
    // says.
    const auto opened = system_shell_opener().open_path(temp.path() / "missing & calc.html");
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(opened.error().message.empty());
}
#endif

} // namespace
} // namespace quorvane
