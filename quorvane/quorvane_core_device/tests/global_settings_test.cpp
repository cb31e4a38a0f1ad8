/*
 * Pins down how the global settings record is turned into text, read back, located on disk and
 * replaced. The format tests work on strings alone, while the file tests go through load and write
 * with APPDATA and HOME pointed into a temporary folder. The parser refuses malformed text but
 * accepts a foreign schema version; loading then ignores such a record, and writing refuses to
 * store one. Failures come back as values with a code and a message, and the message texts are
 * part of what is checked.
 */
#include "quorvane_core_device/global_settings.hpp"

#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

using core_device_interface::DeviceErrorCode;
using test::read_file;
using test::write_file;

// The text ends at the closing brace with no newline, and both directions depend on that: the
// serializer must produce exactly these bytes, and the parser must read them as a
// default-constructed record. A missing consent is written as null, not left out.
constexpr std::string_view default_file_bytes = "{\n"
                                                "  \"schema_version\": 5,\n"
                                                "  \"preset_change_snap_adjust_enabled\": true,\n"
                                                "  \"language\": \"system\",\n"
                                                "  \"diagnostics\": {\n"
                                                "    \"crash_reporting_consent\": null\n"
                                                "  }\n"
                                                "}";

// SetUp only sets the variables and leaves Roaming uncreated, so a test can tell whether the code
// under test made it. HOME names a different folder from APPDATA, so a lookup that picked the
// wrong variable would miss settings_file().
class GlobalSettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set_path("APPDATA", temp_.path() / "Roaming");
        env_.set_path("HOME", temp_.path() / "home");
    }
    // Spells the path out by hand and does not ask global_settings_folder(), so a change of the
    // folder layout shows up as a failing test.
    std::filesystem::path settings_file() const {
        return temp_.path() / "Roaming" / "Brisomade" / "Quorvane" / "settings.json";
    }

    // Members are destroyed in reverse order, so env_ goes first, while temp_ still holds the
    // folder that the variables name.
    test::TempFolder temp_;
    test::ScopedEnvironment env_;
};

TEST(GlobalSettingsFormat, DefaultRecordIsTheExactEightLines) {
    EXPECT_EQ(serialize_global_settings(QuorvaneGlobalSettings{}), default_file_bytes);
}

TEST(GlobalSettingsFormat, ReaderAcceptsGoodFilesAndFillsWhatMayBeMissing) {
    // The expected record is filled by position: schema version, snap adjust, language,
    // diagnostics. An empty {} stands for the defaults: version 5, snap adjust on, system
    // language, no consent.
    struct Case {
        const char* name;
        std::string text;
        QuorvaneGlobalSettings expected;
    };
    // The third case also swaps the two required keys and surrounds the object with the four JSON
    // whitespace characters, so neither key order nor outer blanks may matter. The last case holds
    // 4294967295, the largest unsigned 32-bit value; one more must be refused.
    const std::vector<Case> cases = {
        {"default bytes", std::string(default_file_bytes), {}},
        {"compact, all set",
         R"({"schema_version":5,"preset_change_snap_adjust_enabled":false,"language":"zh-Hans",)"
         R"("diagnostics":{"crash_reporting_consent":true}})",
         {5, false, SettingsLanguage::simplified_chinese, {true}}},
        {"language and diagnostics missing",
         " \t\r\n{\"preset_change_snap_adjust_enabled\": true, \"schema_version\": 5}\n\r\t ",
         {}},
        {"empty diagnostics object",
         R"({"schema_version":5,"preset_change_snap_adjust_enabled":true,"diagnostics":{}})",
         {}},
        {"consent false, other version is still parsed",
         R"({"schema_version":4,"preset_change_snap_adjust_enabled":true,)"
         R"("diagnostics":{"crash_reporting_consent":false}})",
         {4, true, SettingsLanguage::system, {false}}},
        {"largest version",
         R"({"schema_version":4294967295,"preset_change_snap_adjust_enabled":true})",
         {4294967295u, true, SettingsLanguage::system, {}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_global_settings(c.text);
        // ASSERT leaves the test here, before an empty result would be dereferenced on the next
        // line.
        ASSERT_TRUE(parsed.has_value()) << c.name;
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

TEST(GlobalSettingsFormat, ReaderRefusesEveryBrokenRule) {
    // The closing brace is missing because each case that uses this appends the rest of the
    // object. Closed with a plain brace it would be a valid record, so the appended part is the
    // sole reason for the refusal.
    const std::string good_head = R"({"schema_version":5,"preset_change_snap_adjust_enabled":true)";
    // Many of these are near misses. 5.0 is refused although its value is whole, so the written
    // form of the number counts. 4294967296 is one above the 32-bit limit and must not wrap round
    // to 0. Null is accepted for the consent, but not for the language or for diagnostics as a
    // whole.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte-order mark", "\xEF\xBB\xBF" + std::string(default_file_bytes)},
        {"text after the object", std::string(default_file_bytes) + "x"},
        {"second object", std::string(default_file_bytes) + "{}"},
        // Not "[" + a temporary: g++ 12 warns falsely (-Wrestrict) on that.
        {"top level array", std::string("[") + std::string(default_file_bytes) + "]"},
        {"not JSON", "schema_version=5"},
        {"empty file", ""},
        {"fifth key", good_head + R"(,"extra":1})"},
        {"duplicate top key", good_head + R"(,"schema_version":5})"},
        {"duplicate nested key",
         good_head +
             R"(,"diagnostics":{"crash_reporting_consent":true,"crash_reporting_consent":false}})"},
        {"unknown nested key", good_head + R"(,"diagnostics":{"other":true}})"},
        {"diagnostics not an object", good_head + R"(,"diagnostics":null})"},
        {"consent a text", good_head + R"(,"diagnostics":{"crash_reporting_consent":"yes"}})"},
        {"language upper case", good_head + R"(,"language":"EN"})"},
        {"language lower-case chinese", good_head + R"(,"language":"zh-hans"})"},
        {"language null", good_head + R"(,"language":null})"},
        {"version missing", R"({"preset_change_snap_adjust_enabled":true})"},
        {"snap adjust missing", R"({"schema_version":5})"},
        {"snap adjust a number", R"({"schema_version":5,"preset_change_snap_adjust_enabled":1})"},
        {"version negative", R"({"schema_version":-5,"preset_change_snap_adjust_enabled":true})"},
        {"version fraction", R"({"schema_version":5.0,"preset_change_snap_adjust_enabled":true})"},
        {"version too large",
         R"({"schema_version":4294967296,"preset_change_snap_adjust_enabled":true})"},
        {"version a text", R"({"schema_version":"5","preset_change_snap_adjust_enabled":true})"},
        {"invalid UTF-8 in a string", good_head + ",\"language\":\"\xFF\"}"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(parse_global_settings(text).has_value()) << name;
    }
}

TEST(GlobalSettingsLanguage, TextsMatchExactly) {
    // The round trip proves that the two conversions agree with each other, not which enum value a
    // text stands for. The reader and reply tests pin that down for some of the languages.
    for (std::size_t i = 0; i < settings_language_texts.size(); ++i) {
        const auto parsed = parse_settings_language(settings_language_texts[i]);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(settings_language_text(*parsed), settings_language_texts[i]);
    }
    // Matching neither folds case nor trims. The rejected text is repeated unchanged at the end of
    // the message, so "en " keeps its trailing blank and the empty text adds nothing after the
    // colon.
    for (const std::string_view bad : {"zh-hans", "EN", "english", "", "en "}) {
        const auto parsed = parse_settings_language(bad);
        ASSERT_FALSE(parsed.has_value()) << bad;
        EXPECT_EQ(parsed.error().code, DeviceErrorCode::INVALID_ARGUMENT);
        EXPECT_EQ(parsed.error().message, "Unsupported Quorvane language: " + std::string(bad));
    }
}

TEST(GlobalSettingsReplies, CarryTheFieldsInKeyOrder) {
    QuorvaneGlobalSettings settings;
    settings.language = SettingsLanguage::japanese;
    // Comparing dumped text and not parsed objects fixes the order of the keys and of the language
    // list as well as the values.
    EXPECT_EQ(
        language_settings_reply(settings).dump(),
        R"({"language":"ja","supported_languages":["system","en","ja","de","fr","es","zh-Hans"]})");
    // No answer and a refusal must stay distinct in the reply: nullopt becomes null, while false
    // stays false.
    EXPECT_EQ(diagnostic_settings_reply(std::nullopt).dump(),
              R"({"crash_reporting_consent":null})");
    EXPECT_EQ(diagnostic_settings_reply(false).dump(), R"({"crash_reporting_consent":false})");
    EXPECT_EQ(snap_adjust_settings_reply(true).dump(),
              R"({"preset_change_snap_adjust_enabled":true})");
}

TEST(GlobalSettingsFolder, ResolvesFromTheEnvironment) {
    test::TempFolder temp;
    const auto app_data = temp.path() / "appdata";
    const auto home = temp.path() / "home";
    struct Case {
        const char* name;
        std::optional<std::string> app_data;
        std::optional<std::string> home;
        std::optional<std::filesystem::path> expected; // none: the error
    };
    // APPDATA is used as the base as it stands, while HOME first needs AppData/Roaming below it.
    // An absent, empty or relative APPDATA falls through to HOME, so a relative value never makes
    // the folder depend on the current directory.
    const std::vector<Case> cases = {
        {"APPDATA wins", test::utf8(app_data), test::utf8(home),
         app_data / "Brisomade" / "Quorvane"},
        {"HOME without APPDATA", std::nullopt, test::utf8(home),
         home / "AppData" / "Roaming" / "Brisomade" / "Quorvane"},
        {"empty APPDATA counts as missing", "", test::utf8(home),
         home / "AppData" / "Roaming" / "Brisomade" / "Quorvane"},
        {"relative APPDATA counts as missing", "relative", test::utf8(home),
         home / "AppData" / "Roaming" / "Brisomade" / "Quorvane"},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"both empty", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        test::ScopedEnvironment env;
        env.set("APPDATA", c.app_data);
        env.set("HOME", c.home);
        const auto folder = global_settings_folder();
        if (c.expected) {
            ASSERT_TRUE(folder.has_value()) << c.name;
            EXPECT_EQ(*folder, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(folder.has_value()) << c.name;
            EXPECT_EQ(folder.error().code, DeviceErrorCode::INTERNAL);
            EXPECT_EQ(folder.error().message, "%APPDATA% or $HOME is not set");
        }
    }
}

// Load and write both pass on the message of the failed folder lookup. The consent query has no
// way to report an error and answers nullopt, the same value as for a record without consent.
TEST(GlobalSettingsFolder, NoBaseFailsLoadAndWriteAndGivesNoConsent) {
    test::ScopedEnvironment env;
    env.unset("APPDATA");
    env.unset("HOME");
    const auto loaded = load_global_settings();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message, "%APPDATA% or $HOME is not set");
    const auto written = write_global_settings(QuorvaneGlobalSettings{});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "%APPDATA% or $HOME is not set");
    EXPECT_EQ(load_crash_reporting_consent(), std::nullopt);
}

TEST_F(GlobalSettingsFiles, MissingFileGivesDefaultsAndCreatesNothing) {
    const auto loaded = load_global_settings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, QuorvaneGlobalSettings{});
    // Even the top folder must still be missing, so a load that finds nothing may not create
    // parents on its way.
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "Roaming"));
}

TEST_F(GlobalSettingsFiles, IgnoredFileGivesDefaultsAndStaysUntilTheNextWrite) {
    // This text is well formed and would parse; version 4 alone makes the loader set it aside. Its
    // other two fields differ from the defaults, so a value leaking through would show.
    const std::string foreign =
        R"({"schema_version":4,"preset_change_snap_adjust_enabled":false,"language":"de"})";
    write_file(settings_file(), foreign);
    const auto loaded = load_global_settings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, QuorvaneGlobalSettings{});
    EXPECT_EQ(read_file(settings_file()), foreign);

    // A set command writes the defaults plus its one change; nothing of the old file survives.
    QuorvaneGlobalSettings changed = *loaded;
    changed.language = SettingsLanguage::japanese;
    ASSERT_TRUE(write_global_settings(changed).has_value());
    const auto reloaded = load_global_settings();
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(*reloaded, changed);
    // The old file had false here. True shows that the write started from the defaults and was not
    // merged with what was on disk.
    EXPECT_TRUE(reloaded->preset_change_snap_adjust_enabled);
}

TEST_F(GlobalSettingsFiles, WriteCreatesFoldersAndRoundTripsEveryField) {
    // All three fields are moved off their defaults, so one that is dropped while writing or
    // reading cannot go unnoticed.
    QuorvaneGlobalSettings settings;
    settings.preset_change_snap_adjust_enabled = false;
    settings.language = SettingsLanguage::french;
    settings.diagnostics.crash_reporting_consent = false;
    ASSERT_TRUE(write_global_settings(settings).has_value());
    EXPECT_EQ(read_file(settings_file()), serialize_global_settings(settings));
    const auto loaded = load_global_settings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, settings);
    // A stored refusal must come back as an optional that holds false, not as an empty one.
    EXPECT_EQ(load_crash_reporting_consent(), std::optional<bool>(false));
    // Only the record is left in the folder: no temporary file survives a write.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(settings_file().parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(GlobalSettingsFiles, WrongVersionIsRefusedBeforeAnythingIsTouched) {
    write_file(settings_file(), std::string(default_file_bytes));
    QuorvaneGlobalSettings settings;
    // The language differs from the file as well, so a write that reached the disk before checking
    // the version would change the bytes compared at the end.
    settings.schema_version = 6;
    settings.language = SettingsLanguage::german;
    const auto written = write_global_settings(settings);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, DeviceErrorCode::DATA_LOSS);
    EXPECT_EQ(written.error().message, "Unsupported Quorvane global settings schema version: 6");
    EXPECT_EQ(read_file(settings_file()), default_file_bytes);
}

TEST_F(GlobalSettingsFiles, FolderThatCannotBeCreatedIsReported) {
    // A file where the maker folder should be.
    write_file(temp_.path() / "Roaming" / "Brisomade", "not a folder");
    const auto written = write_global_settings(QuorvaneGlobalSettings{});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, DeviceErrorCode::INTERNAL);
    // The message names the whole target folder, not the file that blocks it. What follows the
    // prefix may differ between systems, so only its presence is checked.
    const std::string prefix = "Failed to create Quorvane global settings directory: " +
                               test::utf8(settings_file().parent_path()) + ": ";
    EXPECT_TRUE(written.error().message.starts_with(prefix)) << written.error().message;
    EXPECT_GT(written.error().message.size(), prefix.size());
}

TEST_F(GlobalSettingsFiles, FileThatCannotBeReplacedIsReportedAndOldRecordIsKept) {
    // A folder named like the file: the replace fails and leaves it as it was.
    std::filesystem::create_directories(settings_file() / "inside");
    const auto written = write_global_settings(QuorvaneGlobalSettings{});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, DeviceErrorCode::INTERNAL);
    const std::string prefix =
        "Failed to save Quorvane global settings: " + test::utf8(settings_file()) + ": ";
    EXPECT_TRUE(written.error().message.starts_with(prefix)) << written.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(settings_file() / "inside"));
}

TEST_F(GlobalSettingsFiles, ConcurrentWritesAlwaysLeaveOneCompleteRecord) {
    // Record 0 keeps the defaults and the others each change one different field. A mixture of two
    // changed records would therefore equal none of the four, and the search at the end would
    // fail.
    std::vector<QuorvaneGlobalSettings> records(4);
    records[1].language = SettingsLanguage::spanish;
    records[2].diagnostics.crash_reporting_consent = true;
    records[3].preset_change_snap_adjust_enabled = false;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const auto& record : records) {
        // The record is copied into each thread; only the atomic failure counter is shared by
        // reference.
        writers.emplace_back([&failures, record] {
            for (int i = 0; i < 25; ++i) {
                if (!write_global_settings(record)) {
                    ++failures;
                }
            }
        });
    }
    // Collected in a flag and not asserted in the loop: a failed ASSERT would return while the
    // threads are still joinable, and destroying a joinable std::thread ends the program.
    bool every_read_complete = true;
    for (int i = 0; i < 100; ++i) {
        const std::string text = read_file(settings_file());
        // An empty text is passed over, since the reader may run before the first write has put a
        // file in place.
        if (!text.empty() && !parse_global_settings(text)) {
            every_read_complete = false;
        }
    }
    // All writers must have finished before the final file is read and before the counter they
    // refer to goes out of scope.
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(every_read_complete);
    const auto final_record = parse_global_settings(read_file(settings_file()));
    ASSERT_TRUE(final_record.has_value());
    EXPECT_NE(std::find(records.begin(), records.end(), *final_record), records.end());
#ifndef _WIN32
    EXPECT_EQ(failures.load(), 0);
#else
    // A replace that meets another writer's open file for too long fails cleanly; it never
    // leaves a partial record, which is what matters here.
    (void)failures;
#endif
}

} // namespace
} // namespace quorvane
