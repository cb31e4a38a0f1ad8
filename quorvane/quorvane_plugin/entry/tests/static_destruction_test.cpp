// The VST3 wrapper deinitialises the entry from a static destructor when the library is
// unloaded, after the statics made while the entry was built are already gone. A static made
// before main stands in for the wrapper's here: its destructor runs after every later static
// has been destroyed, calls deinit, and fails the process (exit code 1) unless the entry was
// dropped and the session-end line reached the log file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "quorvane_plugin_entry/clap_entry.hpp"
#include "quorvane_plugin_entry/entry_holder.hpp"
#include "support/environment.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

using test::set_environment;

bool file_contains(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::string content;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        content.append(buffer, read);
    }
    std::fclose(file);
    return content.find(text) != std::string::npos;
}

struct DeinitAtExit {
    ~DeinitAtExit() {
        if (!armed) {
            return;
        }
        entry_deinit();
        const bool dropped = !process_entry_holder().status().has_entry;
        const bool logged = file_contains(log_file, "Quorvane session_end status=normal");
        if (!dropped || !logged) {
            std::fputs(dropped ? "deinit at exit wrote no session-end line\n"
                               : "deinit at exit left the entry in place\n",
                       stderr);
            std::_Exit(1);
        }
        std::fputs("deinit at exit dropped the entry\n", stderr);
    }
    bool armed = false;
    fs::path log_file;
};
DeinitAtExit g_deinit_at_exit; // made before main, like the wrapper's module object

TEST(StaticDestruction, DeinitFromAStaticDestructorStillDropsTheEntry) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path folder =
        fs::temp_directory_path() / ("quorvane-unload-" + std::to_string(stamp));
    fs::create_directories(folder / "logs");
    set_environment("VARTEL_LOG_DIR", (folder / "logs").string());
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "HOME", "XDG_CONFIG_HOME"}) {
        set_environment(name, folder.string());
    }
    set_environment("QUORVANE_SENTRY", "0");

    ASSERT_TRUE(entry_init("/plugins/Quorvane.clap"));
    ASSERT_NE(entry_get_factory("clap.plugin-factory-info-as-vst3/0"), nullptr);
    g_deinit_at_exit.log_file = folder / "logs" / "Quorvane Latest.log";
    g_deinit_at_exit.armed = true;
}

} // namespace
} // namespace quorvane
