// The entry record and the process's own entry with the program's real build steps: logging
// into a temporary folder, the session header and end lines, the real registry and the
// factories. The settings folders point at the same temporary folder, so no stored consent
// is found and reporting stays off.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "clap_abi/plugin_factory.hpp"
#include "clap_abi/wrapper_info.hpp"
#include "quorvane_plugin_entry/clap_entry.hpp"
#include "quorvane_plugin_entry/entry_holder.hpp"
#include "support/environment.hpp"
#include "support/log_file.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

using test::set_environment;

const fs::path& temp_folder() {
    static const fs::path folder = [] {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        fs::path path = fs::temp_directory_path() / ("quorvane-entry-" + std::to_string(stamp));
        fs::create_directories(path / "logs");
        set_environment("VARTEL_LOG_DIR", (path / "logs").string());
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "HOME", "XDG_CONFIG_HOME"}) {
            set_environment(name, path.string());
        }
        set_environment("QUORVANE_SENTRY", "0");
        return path;
    }();
    return folder;
}

std::size_t count_lines(std::string_view text) {
    return test::count_lines_containing(temp_folder() / "logs" / "Quorvane Latest.log", text);
}

TEST(ClapEntry, TheRecordIsVersion122WithTheEntryFunctions) {
    const clap::clap_plugin_entry record = make_clap_entry_record();
    EXPECT_EQ(record.clap_version.major, 1u);
    EXPECT_EQ(record.clap_version.minor, 2u);
    EXPECT_EQ(record.clap_version.revision, 2u);
    EXPECT_EQ(record.init, &entry_init);
    EXPECT_EQ(record.deinit, &entry_deinit);
    EXPECT_EQ(record.get_factory, &entry_get_factory);
    keep_clap_entry_linked(); // no effect to see, and no entry built
    EXPECT_FALSE(process_entry_holder().status().has_entry);
}

TEST(ClapEntry, TheProcessEntryComesUpAndGoesWithTheProgramsOwnSteps) {
    (void)temp_folder();
    EXPECT_EQ(entry_get_factory(nullptr), nullptr);
    EXPECT_FALSE(process_entry_holder().status().has_entry);

    ASSERT_TRUE(entry_init("/plugins/Quorvane.clap"));
    const auto* factory = static_cast<const clap::clap_plugin_factory*>(
        entry_get_factory(clap::CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_STREQ(factory->get_plugin_descriptor(factory, 0)->id, "com.briso-made.quorvane");
    const auto* vst3 = static_cast<const clap::clap_plugin_factory_as_vst3*>(
        entry_get_factory(clap::CLAP_PLUGIN_FACTORY_INFO_VST3));
    ASSERT_NE(vst3, nullptr);
    EXPECT_STREQ(vst3->vendor, "Brisomade");
    EXPECT_EQ(count_lines("Quorvane diagnostic_session_id=qv-"), 1u);
    EXPECT_EQ(count_lines("Quorvane session_header product=quorvane"), 1u);

    entry_deinit();
    EXPECT_FALSE(process_entry_holder().status().has_entry);
    EXPECT_EQ(count_lines("quorvane_plugin::diagnostics] Quorvane session_end status=normal "
                          "diagnostic_session_id=qv-"),
              1u);
    entry_deinit();
    EXPECT_EQ(count_lines("session_end"), 1u);
}

} // namespace
} // namespace quorvane
