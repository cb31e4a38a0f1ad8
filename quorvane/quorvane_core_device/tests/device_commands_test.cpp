// The device commands whose work runs on the blocking pool, against a temporary settings
// folder and a recording shell opener (nothing is launched).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device/clipper_device.hpp"
#include "quorvane_core_device/device_custom_events.hpp"
#include "quorvane_core_device/help_document.hpp"
#include "run_loop/run_loop.hpp"
#include "support/recording_opener.hpp"
#include "support/scoped_environment.hpp"

namespace q = quorvane;
namespace cdi = core_device_interface;
namespace fs = std::filesystem;
using nlohmann::json;
using vartel::run_loop::RunLoop;

namespace {

using quorvane::test::RecordingOpener;

// Keeps the consent value of each crash-reporting event and drops other notifications, so a test
// can compare the whole list exactly without filtering it first.
class ConsentSink final : public cdi::DeviceEventSink {
public:
    void notify(cdi::DeviceNotification n) override {
        if (const auto* e = std::get_if<cdi::CustomEventNotification>(&n)) {
            // The pointer form of the cast gives null for other event types instead of throwing.
            // The notification still owns the event, so the consent is copied out before it goes
            // away.
            if (const auto* c =
                    dynamic_cast<const q::CrashReportingConsentEvent*>(e->event.get())) {
                consents.push_back(c->consent);
            }
        }
    }
    // In order of arrival. An empty optional is an event that carried no answer, which differs
    // from an explicit false.
    std::vector<std::optional<bool>> consents;
};

class DeviceCommands : public testing::Test {
protected:
    // The variables are redirected before the device exists, so it cannot pick up the real user
    // folder, and the loop is started before the device too. The clock count in the name keeps
    // runs apart. If the loop fails to start, the assertion leaves `device` null and the test body
    // is skipped.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quorvane-commands-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder);
        environment.set_path("APPDATA", folder);
        environment.set_path("HOME", folder);
        ASSERT_TRUE(RunLoop::init().has_value());
        device = std::make_unique<q::ClipperDevice>(true, std::nullopt, sink);
        device->set_shell_opener(opener);
    }
    // Runs in the reverse order of the setup: the device goes while its loop still exists, and the
    // folder goes last. The error-code overload keeps a failed removal from throwing, and a null
    // device is fine for `reset`.
    void TearDown() override {
        device.reset();
        RunLoop::shutdown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Blocks on the loop until the command's future resolves, so tests read as plain sequential
    // code. The payload is wrapped as a `json` inside the `any`.
    q::DeviceResult<std::any> run(json payload) {
        return RunLoop::current()->block_on(device->execute_command(std::any(std::move(payload))));
    }
    // Searches the whole tree, so tests do not depend on the subfolder the device picks. A folder
    // that cannot be opened gives an empty range and so false.
    bool settings_file_exists() const {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
            if (entry.path().filename() == "settings.json") {
                return true;
            }
        }
        return false;
    }

    // The settings folder's variables, restored after each test.
    quorvane::test::ScopedEnvironment environment;
    fs::path folder;
    std::shared_ptr<ConsentSink> sink = std::make_shared<ConsentSink>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<q::ClipperDevice> device;
};

TEST_F(DeviceCommands, RequiredMembersAreCheckedBeforeAnyFileWork) {
    struct Case {
        json payload;
        const char* error;
    };
    // Three ways for a member to be unusable: present but null, of the wrong type, and absent.
    const Case cases[] = {
        {{{"type", "quorvane.set_diagnostic_settings"}, {"crash_reporting_consent", nullptr}},
         "Diagnostic crash reporting consent flag is required"},
        {{{"type", "quorvane.set_language_settings"}, {"language", 3}},
         "Language must be a string"},
        {{{"type", "quorvane.set_preset_change_snap_adjust_settings"}},
         "Preset Change Snap Adjust enabled flag is required"},
    };
    for (const Case& c : cases) {
        auto r = run(c.payload);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().code, cdi::DeviceErrorCode::INVALID_ARGUMENT);
    }
    // Checked once after the loop, so it covers the three refusals together: none may leave a file
    // or announce a consent.
    EXPECT_FALSE(settings_file_exists());
    EXPECT_TRUE(sink->consents.empty());
}

TEST_F(DeviceCommands, ConsentIsReadStoredAndAnnounced) {
    auto first = run({{"type", "quorvane.get_diagnostic_settings"}});
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(std::any_cast<json>(*first).dump(), R"({"crash_reporting_consent":null})");
    auto set =
        run({{"type", "quorvane.set_diagnostic_settings"}, {"crash_reporting_consent", true}});
    ASSERT_TRUE(set.has_value()) << set.error().message;
    EXPECT_EQ(std::any_cast<json>(*set).dump(), R"({"crash_reporting_consent":true})");
    EXPECT_TRUE(settings_file_exists());
    // Order matters here: the empty value was announced before the `true` of the set command. The
    // read below comes after this check and is not covered by it.
    EXPECT_EQ(sink->consents, (std::vector<std::optional<bool>>{std::nullopt, true}));
    auto again = run({{"type", "quorvane.get_diagnostic_settings"}});
    EXPECT_EQ(std::any_cast<json>(*again).dump(), R"({"crash_reporting_consent":true})");
}

TEST_F(DeviceCommands, LanguageAndSnapAdjust) {
    auto bad = run({{"type", "quorvane.set_language_settings"}, {"language", "klingon"}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "Unsupported Quorvane language: klingon");
    // Has to come before the valid command below, since only an untouched folder can show that the
    // refused language wrote nothing.
    EXPECT_FALSE(settings_file_exists()) << "nothing saved";

    auto set = run({{"type", "quorvane.set_language_settings"}, {"language", "zh-Hans"}});
    ASSERT_TRUE(set.has_value()) << set.error().message;
    const json reply = std::any_cast<json>(*set);
    EXPECT_EQ(reply["language"], "zh-Hans");
    EXPECT_EQ(reply["supported_languages"],
              json::parse(R"(["system","en","ja","de","fr","es","zh-Hans"])"));
    // Writes a different setting between storing the language and reading it back, so a save that
    // dropped the other values would show up as a lost "zh-Hans".
    auto snap = run({{"type", "quorvane.set_preset_change_snap_adjust_settings"},
                     {"preset_change_snap_adjust_enabled", false}});
    ASSERT_TRUE(snap.has_value());
    auto language = run({{"type", "quorvane.get_language_settings"}});
    EXPECT_EQ(std::any_cast<json>(*language)["language"], "zh-Hans") << "the other setting kept it";
    auto snap_get = run({{"type", "quorvane.get_preset_change_snap_adjust"}});
    EXPECT_EQ(std::any_cast<json>(*snap_get).dump(),
              R"({"preset_change_snap_adjust_enabled":false})");
}

TEST_F(DeviceCommands, HelpWithoutADocumentOpensTheProductPage) {
    // The second payload has a number as locale and must still succeed: a locale of the wrong type
    // is not an error here, unlike the language above.
    for (json payload : {json{{"type", "quorvane.open_help_document"}},
                         json{{"type", "quorvane.open_help_document"}, {"locale", 5}},
                         json{{"type", "quorvane.open_product_page"}}}) {
        auto r = run(payload);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        // Two different checks: `r.has_value()` says that the command succeeded, while
        // `r->has_value()` asks whether the `any` inside holds something.
        EXPECT_FALSE(r->has_value()) << "the empty reply";
    }
    // The parentheses build three copies of the address, one for each payload, so a missing or
    // doubled opening fails as well.
    EXPECT_EQ(opener->urls, std::vector<std::string>(3, std::string(q::product_page_url)));
}

} // namespace
