// The settings panel's support file and the help button of the built plug-in's editor, with
// the user's folders in a folder of the test and the Windows shell stood in for, so the test
// reads the archive where the device's paths put it and sees what the plug-in asked to open.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "editor_user_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

// The entry names of a ZIP file, read from its central directory; none when the file has no
// well-formed end record and directory.
std::optional<std::vector<std::string>> zip_entry_names(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 22) {
        return std::nullopt;
    }
    // The end record is the last 22 bytes plus a comment of up to 64 KiB.
    std::optional<std::size_t> end;
    for (std::size_t at = bytes.size() - 22;; --at) {
        if (u32(at) == 0x06054b50u) {
            end = at;
            break;
        }
        if (at == 0 || bytes.size() - at > 22 + 0xffff) {
            break;
        }
    }
    if (!end) {
        return std::nullopt;
    }
    const std::uint32_t count = u16(*end + 10);
    std::size_t at = u32(*end + 16);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > *end || u32(at) != 0x02014b50u) {
            return std::nullopt;
        }
        const std::size_t name_length = u16(at + 28);
        const std::size_t rest = name_length + u16(at + 30) + u16(at + 32);
        if (at + 46 + rest > *end) {
            return std::nullopt;
        }
        names.push_back(bytes.substr(at + 46, name_length));
        at += 46 + rest;
    }
    return names;
}

using EditorHelpAndSupport = EditorUserSession;

// The settings panel's support file and the help button, with the user's folders in a
// folder of this test: the archive lands where the device's paths put it, holding the
// manifest, the current log and a host's crash dump, and the shell is asked to show its
// folder; the help button asks the shell to open the help document installed with the
// plug-in in the page's language.
TEST_F(EditorHelpAndSupport, TheSupportFileIsARealArchiveAndHelpOpensTheInstalledDocument) {
    const auto local = folder_ / "local"; // the session's LOCALAPPDATA
    std::filesystem::create_directories(local / "CrashDumps");
    std::ofstream(local / "CrashDumps" / "REAPER.exe.4242.dmp", std::ios::binary) << "MDMP";
    const ShellOpenRecorder shell(*library_);
    ASSERT_TRUE(shell.installed()) << "the plug-in does not call ShellExecuteExW";
    ASSERT_TRUE(std::filesystem::is_regular_file(folder_ / "help" / "en.html"))
        << "no help documents beside the built plug-in";

    open();
    ASSERT_EQ(page_value("document.querySelector('[data-testid=settings-button]').click(), true"),
              true);
    ASSERT_EQ(page_value("(() => { const b = document.querySelector('[data-testid=settings-panel]"
                         " .settings-small-button'); b?.click(); return !!b; })()"),
              true);
    ASSERT_TRUE(
        page_until("document.querySelector('[data-testid=support-layer] .support-generate')"))
        << "no support-file dialog";
    ASSERT_EQ(page_value("document.querySelector('.support-generate').click(), true"), true);
    ASSERT_TRUE(pump_until([&] { return !shell.opened().empty(); }))
        << "the shell was never asked to show the support file";
    EXPECT_TRUE(page_until("!document.querySelector('[data-testid=support-layer]')"))
        << "the support dialog stayed open";
    EXPECT_FALSE(page_value("!!document.querySelector('[data-testid=error-banner]')") == true);

    const auto support = local / "Brisomade" / "Quorvane" / "Support";
    ASSERT_EQ(shell.opened().size(), 1u);
    EXPECT_TRUE(std::filesystem::equivalent(shell.opened()[0], support)) << shell.opened()[0];
    const auto names = zip_entry_names(support / "Quorvane Support.zip");
    ASSERT_TRUE(names) << "no readable archive in " << support;
    EXPECT_EQ(*names, (std::vector<std::string>{"manifest.txt", "logs/Quorvane Latest.log",
                                                "host-diagnostic-reports/REAPER.exe.4242.dmp"}));

    // The help document of the page's language, found beside the plug-in.
    const auto language = page_value("document.documentElement.lang");
    ASSERT_TRUE(language && language->is_string());
    const std::string prefix = language->get<std::string>().substr(0, 2);
    const bool own = prefix == "ja" || prefix == "de" || prefix == "fr" || prefix == "es";
    ASSERT_EQ(page_value("document.querySelector('[data-testid=help-button]').click(), true"),
              true);
    ASSERT_TRUE(pump_until([&] { return shell.opened().size() == 2; }))
        << "the help button asked the shell for nothing";
    EXPECT_TRUE(std::filesystem::equivalent(shell.opened()[1],
                                            folder_ / "help" / ((own ? prefix : "en") + ".html")))
        << shell.opened()[1];
    EXPECT_FALSE(page_value("!!document.querySelector('[data-testid=error-banner]')") == true);
}

} // namespace
} // namespace quorvane::test_host::e2e
