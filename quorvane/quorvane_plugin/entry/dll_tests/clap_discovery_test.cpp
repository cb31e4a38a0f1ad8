// What a CLAP host and the VST3 wrapper do with the built plug-in library at discovery, done
// to the real Quorvane.clap: LoadLibraryW, GetProcAddress("clap_entry"), the version check,
// init with the path, the four factories, the descriptor, the info records, create_plugin with
// host names of each plug-in format, deinit, and the init count over several rounds and a
// reload. Each test runs as a process of its own (ctest runs one test per process), with the
// log folder and the settings folders pointed at a fresh temporary folder, so that the log
// file shows what this process's library did and no stored consent switches reporting on.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clap_abi/clap.hpp"
#include "clap_abi/log.hpp"
#include "clap_abi/thread_check.hpp"
#include "support/log_file.hpp"

namespace {

namespace fs = std::filesystem;

std::wstring widen(std::string_view text) {
    std::wstring out;
    for (const char c : text) {
        out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

// The built library, as Wine sees it (the build tree is under drive Z:).
const std::wstring& plugin_path_wide() {
    static const std::wstring path = widen(QUORVANE_CLAP_PATH);
    return path;
}
const std::string& plugin_path() {
    static const std::string path = [] {
        std::string out = QUORVANE_CLAP_PATH;
        for (char& c : out) {
            c = c == '/' ? '\\' : c;
        }
        return out;
    }();
    return path;
}

fs::path& temp_folder() {
    static fs::path folder;
    return folder;
}

class DiscoveryEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        wchar_t base[MAX_PATH + 1] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
        temp_folder() =
            fs::path(base) / (L"quorvane-discovery-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(GetTickCount64()));
        fs::create_directories(temp_folder() / L"logs");
        const std::wstring logs = (temp_folder() / L"logs").wstring();
        const std::wstring settings = temp_folder().wstring();
        ASSERT_TRUE(SetEnvironmentVariableW(L"VARTEL_LOG_DIR", logs.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", settings.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", settings.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_SENTRY", L"0"));
    }
    // Best effort, one entry at a time: the library's log file stays open after FreeLibrary
    // (the logger lives for the process), and std::filesystem::remove_all of this MinGW
    // build never returns when a file below the folder cannot be deleted.
    void TearDown() override {
        std::error_code error;
        std::vector<fs::path> entries;
        for (fs::recursive_directory_iterator it(temp_folder(), error), end; !error && it != end;
             it.increment(error)) {
            entries.push_back(it->path());
        }
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            fs::remove(*entry, error);
        }
        fs::remove(temp_folder(), error);
    }
};
[[maybe_unused]] auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DiscoveryEnvironment);

// How many lines of the current log file contain `text`.
std::size_t count_lines(std::string_view text) {
    return quorvane::test::count_lines_containing(temp_folder() / L"logs" / L"Quorvane Latest.log",
                                                  text);
}

// The library loaded as a host loads it; unloaded when this goes.
class LoadedLibrary {
public:
    LoadedLibrary()
        : module_(LoadLibraryW(plugin_path_wide().c_str())) {}
    ~LoadedLibrary() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    [[nodiscard]] bool loaded() const { return module_ != nullptr; }
    [[nodiscard]] const clap::clap_plugin_entry* entry() const {
        return module_ == nullptr ? nullptr
                                  : reinterpret_cast<const clap::clap_plugin_entry*>(
                                        GetProcAddress(module_, "clap_entry"));
    }

private:
    HMODULE module_;
};

// A host with a name and nothing else: no extensions at all.
struct BareHost {
    explicit BareHost(const char* name) {
        host.clap_version = clap::CLAP_VERSION;
        host.name = name;
        host.vendor = "Test Vendor";
        host.version = "9.9";
        host.url = "https://localhost/";
        host.get_extension = [](const clap::clap_host*, const char*) -> const void* {
            return nullptr;
        };
        host.request_restart = [](const clap::clap_host*) {};
        host.request_process = [](const clap::clap_host*) {};
        host.request_callback = [](const clap::clap_host*) {};
    }
    clap::clap_host host{};
};

constexpr char k_plugin_id[] = "com.briso-made.quorvane";

TEST(ClapDiscovery, AHostFindsTheEntryAndEveryFactory) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << "LoadLibraryW failed: " << GetLastError();
    const clap::clap_plugin_entry* entry = library.entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 2u);
    ASSERT_TRUE(clap::clap_version_is_compatible(entry->clap_version));

    ASSERT_TRUE(entry->init(plugin_path().c_str()));
    const void* plugin_factory = entry->get_factory(clap::CLAP_PLUGIN_FACTORY_ID);
    const void* vst3 = entry->get_factory(clap::CLAP_PLUGIN_FACTORY_INFO_VST3);
    const void* auv2 = entry->get_factory(clap::CLAP_PLUGIN_FACTORY_INFO_AUV2);
    const void* aax = entry->get_factory(clap::CLAP_PLUGIN_FACTORY_INFO_AAX);
    for (const void* factory : {plugin_factory, vst3, auv2, aax}) {
        EXPECT_NE(factory, nullptr);
    }
    EXPECT_EQ((std::set<const void*>{plugin_factory, vst3, auv2, aax}).size(), 4u);
    // The wrapper also asks for factories this library does not serve.
    for (const char* id : {"clap.plugin-factory-info-as-vst3", "org.ara-audio.ara.factory/2",
                           "com.celemony.ara.factory", "clap.preset-discovery-factory/2",
                           "CLAP.PLUGIN-FACTORY", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(entry->get_factory(id), nullptr) << (id ? id : "(null)");
    }

    const auto* factory = static_cast<const clap::clap_plugin_factory*>(plugin_factory);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap::clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(clap::clap_version_is_compatible(descriptor->clap_version));
    EXPECT_STREQ(descriptor->id, k_plugin_id);
    EXPECT_STREQ(descriptor->name, "Quorvane");
    for (const char* text :
         {descriptor->vendor, descriptor->url, descriptor->manual_url, descriptor->support_url,
          descriptor->version, descriptor->description}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    std::vector<std::string> features;
    for (const char* const* feature = descriptor->features; *feature != nullptr; ++feature) {
        features.emplace_back(*feature);
    }
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "limiter", "mono",
                                                  "stereo"}));

    // What the VST3 wrapper shows: vendor, sub-categories and the fixed class id. The id is
    // pinned here byte for byte: hosts store it in projects.
    const auto* vst3_factory = static_cast<const clap::clap_plugin_factory_as_vst3*>(vst3);
    EXPECT_STREQ(vst3_factory->vendor, "Brisomade");
    EXPECT_EQ(vst3_factory->vendor_url, nullptr);
    EXPECT_EQ(vst3_factory->email_contact, nullptr);
    const clap::clap_plugin_info_as_vst3* vst3_info = vst3_factory->get_vst3_info(vst3_factory, 0);
    ASSERT_NE(vst3_info, nullptr);
    EXPECT_STREQ(vst3_info->vendor, "Brisomade");
    EXPECT_STREQ(vst3_info->features, "Fx|Dynamics");
    constexpr std::array<std::uint8_t, 16> component_id{0x51, 0x56, 0x52, 0x4C, 0x9B, 0x3E,
                                                        0x4D, 0x27, 0xA8, 0x61, 0x0C, 0xF4,
                                                        0x7E, 0x15, 0xD2, 0x93};
    ASSERT_NE(vst3_info->componentId, nullptr);
    EXPECT_EQ(std::memcmp(vst3_info->componentId, component_id.data(), component_id.size()), 0);
    EXPECT_EQ(vst3_factory->get_vst3_info(vst3_factory, 1), nullptr);

    const auto* auv2_factory = static_cast<const clap::clap_plugin_factory_as_auv2*>(auv2);
    EXPECT_STREQ(auv2_factory->manufacturer_code, "Kelt");
    EXPECT_STREQ(auv2_factory->manufacturer_name, "Brisomade");
    clap::clap_plugin_info_as_auv2 auv2_info{};
    ASSERT_TRUE(auv2_factory->get_auv2_info(auv2_factory, 0, &auv2_info));
    EXPECT_STREQ(auv2_info.au_type, "aufx");
    EXPECT_STREQ(auv2_info.au_subt, "Qvrl");
    EXPECT_FALSE(auv2_factory->get_auv2_info(auv2_factory, 1, &auv2_info));

    const auto* aax_factory = static_cast<const clap::clap_plugin_factory_as_aax*>(aax);
    EXPECT_STREQ(aax_factory->plugin_name, "Quorvane");
    EXPECT_STREQ(aax_factory->manufacturer_name, "Brisomade");
    EXPECT_EQ(aax_factory->version, 0x01000600u);
    const clap::clap_plugin_info_as_aax* aax_info =
        aax_factory->get_aax_plugin_info(aax_factory, 0);
    ASSERT_NE(aax_info, nullptr);
    EXPECT_EQ(aax_info->category_mask, 0x42u);
    EXPECT_EQ(aax_info->manufacturer_id, clap::four_cc("Kelt"));
    EXPECT_EQ(aax_info->product_id, clap::four_cc("Qvrl"));
    ASSERT_EQ(aax_info->stem_format_count(), 2u);
    ASSERT_NE(aax_info->get_aax_info(1), nullptr);
    EXPECT_STREQ(aax_info->get_aax_info(1)->name, "Stereo");
    EXPECT_EQ(aax_info->get_aax_info(2), nullptr);

    entry->deinit();
    EXPECT_EQ(count_lines("Quorvane session_end status=normal diagnostic_session_id=qv-"), 1u);
}

TEST(ClapDiscovery, CreatePluginTellsEachPluginFormatFromTheHostName) {
    LoadedLibrary library;
    const clap::clap_plugin_entry* entry = library.entry();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(plugin_path().c_str()));
    const auto* factory = static_cast<const clap::clap_plugin_factory*>(
        entry->get_factory(clap::CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);

    const std::vector<std::pair<const char*, std::string>> cases{
        {"Test Host (clap-as-vst3)", "vst3"},
        {"Test Host (CLAP-AS-AU)", "au"},
        {"Test Host (clap-as-aax)", "aax"},
        {"Test Host", "unknown"},
    };
    for (const auto& [name, format] : cases) {
        BareHost host(name);
        const clap::clap_plugin* plugin = factory->create_plugin(factory, &host.host, k_plugin_id);
        ASSERT_NE(plugin, nullptr) << name;
        EXPECT_EQ(plugin->desc, factory->get_plugin_descriptor(factory, 0));
        // A host may let go of a plug-in it never initialised.
        plugin->destroy(plugin);
        EXPECT_EQ(count_lines(std::string("clap_host_name=") + name + ", plugin_format=" + format +
                              ", host_vendor=Test Vendor, host_version=9.9"),
                  1u)
            << name;
    }
    BareHost host("Test Host");
    EXPECT_EQ(factory->create_plugin(factory, &host.host, "com.briso-made.quorvane.x"), nullptr);
    EXPECT_EQ(count_lines("Unknown CLAP plugin_id 'com.briso-made.quorvane.x'. Available plugin "
                          "IDs: [com.briso-made.quorvane]"),
              1u);
    entry->deinit();
}

// A host that answers the thread check (this thread is its main thread) and keeps what the
// plug-in logs through it.
struct CheckingHost : BareHost {
    explicit CheckingHost(const char* name)
        : BareHost(name) {
        host.host_data = this;
        host.get_extension = [](const clap::clap_host* self, const char* id) -> const void* {
            auto* me = static_cast<CheckingHost*>(self->host_data);
            if (std::strcmp(id, clap::CLAP_EXT_THREAD_CHECK) == 0) {
                return &me->thread_check;
            }
            if (std::strcmp(id, clap::CLAP_EXT_LOG) == 0) {
                return &me->log;
            }
            return nullptr;
        };
    }
    static CheckingHost& of(const clap::clap_host* self) {
        return *static_cast<CheckingHost*>(self->host_data);
    }
    DWORD main_thread = GetCurrentThreadId();
    std::vector<std::string> logged;
    clap::clap_host_thread_check thread_check{
        .is_main_thread =
            [](const clap::clap_host* self) {
                return GetCurrentThreadId() == of(self).main_thread;
            },
        .is_audio_thread = [](const clap::clap_host*) { return false; },
    };
    clap::clap_host_log log{
        .log = [](const clap::clap_host* self, clap::clap_log_severity,
                  const char* message) { of(self).logged.emplace_back(message); },
    };
};

TEST(ClapDiscovery, AnInstanceInitialisesAndIsDestroyedBeforeTheLastDeinit) {
    LoadedLibrary library;
    const clap::clap_plugin_entry* entry = library.entry();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(plugin_path().c_str()));
    const auto* factory = static_cast<const clap::clap_plugin_factory*>(
        entry->get_factory(clap::CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    for (int round = 0; round < 2; ++round) {
        CheckingHost host("Test Host (clap-as-vst3)");
        const clap::clap_plugin* plugin = factory->create_plugin(factory, &host.host, k_plugin_id);
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(plugin->init(plugin));
        for (const auto& line : host.logged) {
            ADD_FAILURE() << "the plug-in reported: " << line;
        }
        plugin->destroy(plugin);
    }
    entry->deinit();
    EXPECT_EQ(count_lines("Quorvane session_end status=normal"), 1u);
}

TEST(ClapDiscovery, InitAndDeinitAreCountedOverSeveralRounds) {
    LoadedLibrary library;
    const clap::clap_plugin_entry* entry = library.entry();
    ASSERT_NE(entry, nullptr);
    const std::string session_end = "Quorvane session_end status=normal";
    for (std::size_t round = 1; round <= 3; ++round) {
        // The CLAP host and the VST3 wrapper of one process each init the same entry.
        ASSERT_TRUE(entry->init(plugin_path().c_str()));
        ASSERT_TRUE(entry->init(plugin_path().c_str()));
        entry->deinit();
        EXPECT_NE(entry->get_factory(clap::CLAP_PLUGIN_FACTORY_ID), nullptr);
        EXPECT_EQ(count_lines(session_end), round - 1);
        entry->deinit();
        EXPECT_EQ(count_lines(session_end), round);
        // Once more than there were inits: nothing happens.
        entry->deinit();
        EXPECT_EQ(count_lines(session_end), round);
    }
    // Every build writes the session header again.
    EXPECT_EQ(count_lines("Quorvane session_header product=quorvane"), 3u);

    // A factory asked for before any init builds the entry and counts as one init.
    ASSERT_NE(entry->get_factory(clap::CLAP_PLUGIN_FACTORY_ID), nullptr);
    ASSERT_TRUE(entry->init(plugin_path().c_str()));
    entry->deinit();
    EXPECT_EQ(count_lines(session_end), 3u);
    entry->deinit();
    EXPECT_EQ(count_lines(session_end), 4u);
}

TEST(ClapDiscovery, TheLibraryLoadsAgainAfterFreeLibrary) {
    for (int load = 0; load < 3; ++load) {
        LoadedLibrary library;
        const clap::clap_plugin_entry* entry = library.entry();
        ASSERT_NE(entry, nullptr) << "load " << load;
        ASSERT_TRUE(entry->init(plugin_path().c_str()));
        const auto* factory = static_cast<const clap::clap_plugin_factory*>(
            entry->get_factory(clap::CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->get_plugin_count(factory), 1u);
        BareHost host("Test Host (clap-as-vst3)");
        const clap::clap_plugin* plugin = factory->create_plugin(factory, &host.host, k_plugin_id);
        ASSERT_NE(plugin, nullptr);
        plugin->destroy(plugin);
        entry->deinit();
    }
}

} // namespace
