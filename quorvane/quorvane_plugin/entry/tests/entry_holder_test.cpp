// The entry holder's life cycle over an environment that records each build step: counting,
// building from get_factory, empty paths, validation and build failures, the poisoned lock and
// the byte-exact factory look-up. Each test drives a holder of its own; the executable
// installs a logger that keeps its lines.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_plugin/published_plugin.hpp"
#include "quorvane_plugin_entry/entry_holder.hpp"
#include "vartel_log/logger.hpp"

namespace quorvane {
namespace {

// Keeps log output in memory. The list sits behind a mutex because one test calls the holder from
// several threads, and any of them may log.
class KeptLines final : public vartel::log::LogSink {
public:
    // The bytes are copied into a string of their own, since the view need not outlive the call.
    // Each write becomes one element, so tests that compare the number of elements with 1 rely on
    // a log line arriving in a single write.
    std::error_code write(std::string_view bytes) noexcept override {
        (**lines_.lock()).emplace_back(bytes);
        return {};
    }
    void flush() noexcept override {}
    // Reads and empties in one step under the lock, so a line is handed out once and the next call
    // sees only newer ones.
    std::vector<std::string> take() { return std::exchange(**lines_.lock(), {}); }

private:
    vartel::Mutex<std::vector<std::string>> lines_;
};

// The logger is installed on the first call and then stays for the whole process, so all tests
// share one sink and have to empty it before they count.
KeptLines& kept() {
    static KeptLines* lines = [] {
        auto sink = std::make_unique<KeptLines>();
        // The raw pointer is taken before the sink moves into the logger, which owns it from then
        // on; afterwards it is the only way back to the kept lines.
        KeptLines* raw = sink.get();
        vartel::log::install_logger(
            std::make_unique<vartel::log::Logger>(vartel::log::LogFilter{}, std::move(sink)));
        return raw;
    }();
    return *lines;
}

// Counts elements that contain the text, not occurrences: an element holding it twice still adds
// 1. It serves for recorded steps as well as for log lines.
std::size_t count_containing(const std::vector<std::string>& lines, std::string_view text) {
    std::size_t count = 0;
    for (const auto& line : lines) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Compared as the tail of a line, because the logger puts more text in front. The session id at
// the end is the one RecordingEnvironment supplies.
const std::string k_session_end =
    "quorvane_plugin::diagnostics] Quorvane session_end status=normal "
    "diagnostic_session_id=qv-test\n";
const std::string k_refused =
    "ERROR quorvane_plugin::entry] 公開プラグイン設定の検証に失敗しました: ";

// An environment whose every step records itself; the registry is the real one (it creates
// no device here), wrapped so that the path it is given is kept.
struct RecordingEnvironment {
    std::vector<std::string> steps;
    // Filled only when the registry step does not throw, so its size counts the registries made,
    // not the attempts.
    std::vector<std::optional<std::string>> registry_paths;
    std::optional<bool> stored_consent;
    std::vector<bool> consents_set;
    bool publish_bad_id = false;
    bool registry_throws = false;
    std::string session_id = "qv-test";

    // Each step captures this, so a RecordingEnvironment must stay where it was built: a copy's
    // steps would still write into the first object.
    EntryEnvironment environment{
        .init_logging = [this] { steps.push_back("init_logging"); },
        .log_session_header = [this] { steps.push_back("log_session_header"); },
        .load_crash_reporting_consent =
            [this] {
                steps.push_back("load_crash_reporting_consent");
                return stored_consent;
            },
        .set_crash_reporting_consent =
            [this](bool consent) {
                steps.push_back("set_crash_reporting_consent");
                consents_set.push_back(consent);
                return false;
            },
        .make_device_registry =
            [this](std::optional<std::string> path) {
                // The step is recorded before the throw, so a failed attempt still shows up in the
                // list.
                steps.push_back("make_device_registry");
                if (registry_throws) {
                    throw std::runtime_error("registry");
                }
                // Copied here before the next line moves the path into the real registry.
                registry_paths.push_back(path);
                return make_quorvane_device_registry(std::move(path));
            },
        .published_plugins =
            [this] {
                steps.push_back("published_plugins");
                auto plugins = quorvane::published_plugins({});
                if (publish_bad_id) {
                    // This id has no dot and is refused by the validation, which quotes it in the
                    // logged message.
                    plugins[0].plugin_id = "quorvane";
                }
                return plugins;
            },
        .make_custom_event_converter =
            [this] {
                steps.push_back("make_custom_event_converter");
                return std::make_shared<const CustomEventConverter>(CrashReportingConsentControl{});
            },
        .make_diagnostics_hooks =
            [this] {
                steps.push_back("make_diagnostics_hooks");
                // An empty pointer, so these tests also cover an entry that is built and dropped
                // without hooks.
                return std::shared_ptr<DiagnosticsHooks>();
            },
        .diagnostic_session_id = [this]() -> const std::string& { return session_id; },
    };
};

// The holder is declared after the recording environment and is therefore destroyed before it, so
// the steps and the session id outlive whatever the holder still has.
struct HolderFixture : ::testing::Test {
    // The first call also installs the logger; later ones drop lines left by the previous test.
    void SetUp() override { kept().take(); }
    RecordingEnvironment recorded;
    EntryHolder holder;
    const EntryEnvironment& env() const { return recorded.environment; }
};

using EntryHolderTest = HolderFixture;

// An id as get_factory compares it: its bytes and the terminating NUL.
template <std::size_t N>
constexpr std::string_view with_nul(const char (&id)[N]) {
    // N includes the literal's terminating NUL: "clap.plugin-factory" has 19 characters and gives
    // a view of 20 bytes.
    return std::string_view(id, N);
}

bool ends_with(const std::string& line, const std::string& tail) {
    // The size check must come first, as the unsigned subtraction would wrap for a line shorter
    // than the tail.
    return line.size() >= tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(EntryHolderTest, BuildsInOrderOnceAndDropsAtTheLastDeinit) {
    ASSERT_TRUE(holder.init("C:\\Plugins\\Quorvane.clap", env()));
    // The whole list is compared, so an extra, missing or repeated step fails as well as a wrong
    // order. Logging has to come up before the session header can be written.
    EXPECT_EQ(recorded.steps,
              (std::vector<std::string>{
                  "init_logging", "log_session_header", "load_crash_reporting_consent",
                  "set_crash_reporting_consent", "make_device_registry", "published_plugins",
                  "make_custom_event_converter", "make_diagnostics_hooks"}));
    // A second init with another path keeps the entry built with the first.
    ASSERT_TRUE(holder.init("D:\\Other\\Quorvane.clap", env()));
    EXPECT_EQ(recorded.registry_paths,
              (std::vector<std::optional<std::string>>{"C:\\Plugins\\Quorvane.clap"}));
    EXPECT_EQ(holder.status().init_count, 2u);

    // The count goes from 2 to 1: the entry stays and no end line is written.
    holder.deinit();
    EXPECT_TRUE(holder.status().has_entry);
    EXPECT_TRUE(kept().take().empty());
    // The count goes from 1 to 0, which drops the entry and logs the single end line.
    holder.deinit();
    EXPECT_FALSE(holder.status().has_entry);
    const auto lines = kept().take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ends_with(lines[0], k_session_end)) << lines[0];

    // More deinits than inits, or one without an entry: nothing happens.
    holder.deinit();
    EXPECT_TRUE(kept().take().empty());
    EXPECT_FALSE(holder.status().has_entry);

    // Empty and present alternate: a later init builds a fresh entry and runs every step again.
    recorded.steps.clear();
    ASSERT_TRUE(holder.init("C:\\Again.clap", env()));
    EXPECT_EQ(recorded.steps.size(), 8u);
    // A count of 1 shows that the surplus deinit above did not push the count below zero.
    EXPECT_EQ(holder.status().init_count, 1u);
    holder.deinit();
    EXPECT_EQ(count_containing(kept().take(), "session_end"), 1u);
}

// A get_factory that has to build the entry counts like an init, so the host needs one more deinit
// than it made init calls. The path of the later init is not used, because the entry already
// exists.
TEST_F(EntryHolderTest, GetFactoryBeforeInitBuildsWithoutAPathAndCountsOne) {
    const void* factory = holder.get_factory("clap.plugin-factory", env());
    ASSERT_NE(factory, nullptr);
    ASSERT_TRUE(holder.init("C:\\Plugins\\Quorvane.clap", env()));
    EXPECT_EQ(holder.status().init_count, 2u);
    EXPECT_EQ(recorded.registry_paths, (std::vector<std::optional<std::string>>{std::nullopt}));
    // The same pointer as before: an existing entry is reused, and this call does not count.
    EXPECT_EQ(holder.get_factory("clap.plugin-factory", env()), factory);

    holder.deinit(); // matches the init
    ASSERT_TRUE(holder.status().has_entry);
    holder.deinit(); // matches the get_factory that built the entry
    EXPECT_FALSE(holder.status().has_entry);
}

TEST_F(EntryHolderTest, EmptyOrNullPathCountsAsNoPath) {
    // The cast is needed because a bare nullptr has a type of its own, and the list's element type
    // could not be deduced.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        ASSERT_TRUE(holder.init(path, env()));
        // Dropping the entry in each pass makes the next init build again; otherwise only the
        // first path would be recorded.
        holder.deinit();
    }
    EXPECT_EQ(recorded.registry_paths,
              (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));

    // A path that is not UTF-8 reaches the registry repaired.
    ASSERT_TRUE(holder.init("C:\\Pl\xffgins\\Q.clap", env()));
    holder.deinit();
    // The single invalid byte FF is replaced by the three bytes EF BF BD, the UTF-8 form of
    // U+FFFD, and the text around it is kept.
    EXPECT_EQ(recorded.registry_paths.back(), "C:\\Pl\xef\xbf\xbdgins\\Q.clap");
}

// The setter is called in each build, even when nothing is stored: none, true and false become
// false, true and false.
TEST_F(EntryHolderTest, StoredConsentIsAppliedWithNoneAsFalse) {
    for (const std::optional<bool> stored :
         {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        recorded.stored_consent = stored;
        ASSERT_TRUE(holder.init("p", env()));
        holder.deinit();
    }
    EXPECT_EQ(recorded.consents_set, (std::vector<bool>{false, true, false}));
}

// The null id is answered before any build step, so a stray query neither creates an entry nor
// leaves a count to be matched.
TEST_F(EntryHolderTest, NullFactoryIdAnswersNullAndBuildsNothing) {
    EXPECT_EQ(holder.get_factory(nullptr, env()), nullptr);
    EXPECT_TRUE(recorded.steps.empty());
    EXPECT_FALSE(holder.status().has_entry);
}

// A refused build leaves nothing behind: no entry, no count and no memory of the failure. Each
// later call, whether init or get_factory, starts again from the first step.
TEST_F(EntryHolderTest, RefusedConfigurationLogsOneLineAndIsTriedAgain) {
    recorded.publish_bad_id = true;
    EXPECT_FALSE(holder.init("p", env()));
    auto lines = kept().take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ends_with(
        lines[0], k_refused + "plugin_id の形式が不正です（ASCII の英数字・'.'・'-'のみ使用可）: "
                              "quorvane\n"))
        << lines[0];
    EXPECT_FALSE(holder.status().has_entry);
    // The factory, converter and hooks are not made.
    EXPECT_EQ(recorded.steps.back(), "published_plugins");

    // Cleared so that the checks below see only the second attempt, which repeats the logging,
    // header and consent steps.
    recorded.steps.clear();
    EXPECT_EQ(holder.get_factory("clap.plugin-factory", env()), nullptr);
    EXPECT_EQ(recorded.steps.front(), "init_logging");
    EXPECT_EQ(count_containing(recorded.steps, "log_session_header"), 1u);
    EXPECT_EQ(count_containing(recorded.steps, "set_crash_reporting_consent"), 1u);
    EXPECT_EQ(count_containing(kept().take(), k_refused), 1u);

    recorded.publish_bad_id = false;
    EXPECT_TRUE(holder.init("p", env()));
    // Two failed attempts and one success give a count of 1, so failures are not counted.
    EXPECT_EQ(holder.status().init_count, 1u);
    holder.deinit();
}

// The exception from the registry step must not leave the holder: init answers false and
// get_factory null, and the lock stays usable, so the next init can succeed.
TEST_F(EntryHolderTest, AnExceptionWhileBuildingIsAFailureNotABrokenLock) {
    recorded.registry_throws = true;
    EXPECT_FALSE(holder.init("p", env()));
    EXPECT_EQ(holder.get_factory("clap.plugin-factory", env()), nullptr);
    EXPECT_FALSE(holder.status().poisoned);

    recorded.registry_throws = false;
    EXPECT_TRUE(holder.init("p", env()));
    holder.deinit();
}

TEST_F(EntryHolderTest, PoisonedHolderRefusesEverythingSilently) {
    // An entry exists before the poisoning, so the refusals below come from the poisoned state and
    // not from an empty holder.
    ASSERT_TRUE(holder.init("p", env()));
    holder.poison_for_testing();
    kept().take();
    EXPECT_FALSE(holder.init("p", env()));
    EXPECT_EQ(holder.get_factory("clap.plugin-factory", env()), nullptr);
    // Without the poisoning this deinit would match the init and write the end line; the empty log
    // below shows that it did nothing.
    holder.deinit();
    EXPECT_TRUE(holder.status().poisoned);
    EXPECT_TRUE(kept().take().empty());
}

// The recording vectors have no lock of their own, so this test depends on the holder letting a
// single thread run the build steps while the others wait and then find the entry.
TEST_F(EntryHolderTest, ConcurrentInitsBuildOneEntry) {
    std::atomic<int> answered_true{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] { answered_true += holder.init("p", env()) ? 1 : 0; });
    }
    // All threads are joined before the counters are read and before the locals they refer to go
    // away.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answered_true.load(), 4);
    EXPECT_EQ(recorded.registry_paths.size(), 1u);
    // One build but four counted inits, so four deinits are needed to drop the entry.
    EXPECT_EQ(holder.status().init_count, 4u);
    for (int i = 0; i < 4; ++i) {
        holder.deinit();
    }
    EXPECT_FALSE(holder.status().has_entry);
}

TEST_F(EntryHolderTest, FactoryIdsMatchOnlyByteForByte) {
    ASSERT_TRUE(holder.init("p", env()));
    const void* plugin_factory = holder.get_factory("clap.plugin-factory", env());
    ASSERT_NE(plugin_factory, nullptr);
    const void* vst3 = holder.get_factory("clap.plugin-factory-info-as-vst3/0", env());
    const void* auv2 = holder.get_factory("clap.plugin-factory-info-as-auv2.draft0", env());
    const void* aax = holder.get_factory("clap.plugin-factory-info-as-aax/1", env());
    EXPECT_NE(vst3, nullptr);
    EXPECT_NE(auv2, nullptr);
    EXPECT_NE(aax, nullptr);
    // A set drops duplicates, so a size of 4 proves that the four ids lead to four different
    // tables.
    EXPECT_EQ((std::set<const void*>{plugin_factory, vst3, auv2, aax}).size(), 4u);

    // The look-up returns an untyped pointer, so each cast must name the table type that belongs
    // to the id asked for.
    const auto* table = static_cast<const clap::clap_plugin_factory*>(plugin_factory);
    EXPECT_EQ(table->get_plugin_count(table), 1u);
    EXPECT_STREQ(static_cast<const clap::clap_plugin_factory_as_vst3*>(vst3)->vendor, "Brisomade");
    EXPECT_STREQ(static_cast<const clap::clap_plugin_factory_as_auv2*>(auv2)->manufacturer_code,
                 "Kelt");
    EXPECT_STREQ(static_cast<const clap::clap_plugin_factory_as_aax*>(aax)->plugin_name,
                 "Quorvane");

    // Near misses in both directions: a missing version suffix, other letter case, a trailing
    // space, one character too few and a suffix too many, followed by ids of factories this entry
    // does not offer.
    for (const char* id : {"clap.plugin-factory-info-as-vst3", "CLAP.PLUGIN-FACTORY",
                           "clap.plugin-factory ", "clap.plugin-factor", "clap.plugin-factory/1",
                           "clap.plugin-invalidation-factory/1", "clap.preset-discovery-factory/2",
                           "org.ara-audio.ara.factory/2", "com.celemony.ara.factory", ""}) {
        EXPECT_EQ(holder.get_factory(id, env()), nullptr) << id;
    }
    holder.deinit();
}

// Calls the look-up directly on an entry with no holder around it, which makes it possible to pass
// several ids at once and a result that is already set.
TEST(FindEntryFactory, ThePlugInFactoryWinsAndAnEarlierResultIsKept) {
    RecordingEnvironment recorded;
    auto entry = create_plugin_entry("p", recorded.environment);
    ASSERT_TRUE(entry.has_value());

    // The plug-in factory sits at the entry's start.
    const std::string_view vst3_then_plugin[] = {with_nul("clap.plugin-factory-info-as-vst3/0"),
                                                 with_nul("clap.plugin-factory")};
    FactoryRequest request{.ids = vst3_then_plugin};
    find_entry_factory(*entry, request);
    EXPECT_EQ(request.result, static_cast<const void*>(&*entry));

    // Then AUv2 before VST3 before AAX, whatever the order of the request.
    const std::string_view aax_vst3_auv2[] = {with_nul("clap.plugin-factory-info-as-aax/1"),
                                              with_nul("clap.plugin-factory-info-as-vst3/0"),
                                              with_nul("clap.plugin-factory-info-as-auv2.draft0")};
    // Assigning a fresh request clears the previous result; a result left in place would be kept
    // and hide the outcome of this look-up.
    request = FactoryRequest{.ids = aax_vst3_auv2};
    find_entry_factory(*entry, request);
    EXPECT_EQ(request.result, static_cast<const void*>(&entry->auv2_info));

    // Without the NUL an id is a prefix, not an equal: no match.
    const std::string_view without_nul[] = {std::string_view("clap.plugin-factory")};
    request = FactoryRequest{.ids = without_nul};
    find_entry_factory(*entry, request);
    EXPECT_EQ(request.result, nullptr);

    int marker = 0;
    // The ids would match, but a result that is not null is left alone, so an answer found earlier
    // is not overwritten.
    request = FactoryRequest{.ids = vst3_then_plugin, .result = &marker};
    find_entry_factory(*entry, request);
    EXPECT_EQ(request.result, &marker);
    // The results found above point into this entry, so they must not be used once it has been
    // moved away and dropped.
    drop_plugin_entry(std::move(*entry));
}

} // namespace
} // namespace quorvane
