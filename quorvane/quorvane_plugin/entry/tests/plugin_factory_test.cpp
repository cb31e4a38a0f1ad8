// The plug-in factory: descriptors built from the published list, and create_plugin's reading
// of the host, its log lines, its diagnostics reports and the start data it hands over. The
// host detection and the plug-in object are replaced, so nothing here depends on the test's
// own executable name. This executable installs a logger that keeps its lines.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_plugin/custom_event_converter.hpp"
#include "quorvane_plugin/published_plugin.hpp"
#include "support/kept_log.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_factory.hpp"
#include "vartel_log/logger.hpp"

namespace {

using namespace vartel::clavo_device_adapter;

// The message part of a log line: what follows "<target>] ".
std::vector<std::string> messages(const std::vector<std::string>& lines) {
    // Lines without the factory's marker are dropped, so logging from other targets does not
    // disturb the counts and positions the tests rely on. One trailing newline is removed, which
    // lets a test compare whole messages.
    std::vector<std::string> out;
    const std::string marker = std::string(k_factory_log_target) + "] ";
    for (const auto& line : lines) {
        const auto at = line.find(marker);
        if (at != std::string::npos) {
            std::string message = line.substr(at + marker.size());
            if (!message.empty() && message.back() == '\n') {
                message.pop_back();
            }
            out.push_back(std::move(message));
        }
    }
    return out;
}

// Keeps host infos and breadcrumbs in the order they arrive. The other reports do nothing, as no
// test here looks at them.
class RecordingHooks final : public vartel::clavo_device_adapter::DiagnosticsHooks {
public:
    void instance_created() noexcept override {}
    void instance_destroyed() noexcept override {}
    void set_host_info(vartel::clavo_device_adapter::HostInfo info) noexcept override {
        host_infos.push_back(std::move(info));
    }
    void add_breadcrumb(
        vartel::clavo_device_adapter::DiagnosticBreadcrumb breadcrumb) noexcept override {
        breadcrumbs.push_back(std::move(breadcrumb));
    }
    void
    report_thread_violation(vartel::clavo_device_adapter::ThreadViolationReport) noexcept override {
    }
    void report_gui_failure(vartel::clavo_device_adapter::GuiFailureReport) noexcept override {}

    std::vector<vartel::clavo_device_adapter::HostInfo> host_infos;
    std::vector<vartel::clavo_device_adapter::DiagnosticBreadcrumb> breadcrumbs;
};

// Offers one device type and refuses to make a device. That is enough for these tests, because the
// plug-in object is replaced and no device has to come to life.
class NoRegistry final : public quorvane::DeviceRegistry {
public:
    quorvane::DeviceResult<std::unique_ptr<quorvane::Device>>
    create_device(std::string_view, std::uint64_t,
                  std::shared_ptr<quorvane::DeviceEventSink>) override {
        return std::unexpected(quorvane::DeviceError{});
    }
    std::vector<std::pair<std::string, std::string>> device_types() const override {
        return {{"quorvane.v1", "Quorvane"}};
    }
};

// The published list of this build, made into a factory over recording fakes.
struct FactoryFixture {
    // Members are initialised in the order they are declared, and the factory further down is
    // built from registry, converter and hooks. Moving it above them would hand it pointers that
    // do not exist yet.
    std::shared_ptr<quorvane::DeviceRegistry> registry = std::make_shared<NoRegistry>();
    std::shared_ptr<const quorvane::CustomEventConverter> converter =
        std::make_shared<const quorvane::CustomEventConverter>(
            quorvane::CrashReportingConsentControl{});
    std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
    PluginFactory factory =
        build_plugin_descriptors(registry, quorvane::published_plugins({}), converter, hooks);

    // Read again at each detection call, so a test can change it after the fixture is built.
    vartel::clavo_device_adapter::DetectedHost detected{"Reaper", "reaper.exe"};
    std::vector<PluginShared> start_data;
    std::vector<const clap::clap_plugin_descriptor*> descriptors_given;
    bool make_fails = false;
    // Stands for a successfully made plug-in. Only its address is compared; its callbacks are null
    // and must not be called.
    clap::clap_plugin made{};

    // Both lambdas capture this, so they point into this very fixture. A copied or moved fixture
    // would carry services that still record into the old one.
    PluginCreationServices services{
        .detect_host = [this] { return detected; },
        .make_plugin_object = [this](const clap::clap_host*,
                                     const clap::clap_plugin_descriptor* descriptor,
                                     PluginShared shared) -> const clap::clap_plugin* {
            // Recorded before the outcome is decided, so a request that is told to fail leaves its
            // descriptor and start data behind too.
            descriptors_given.push_back(descriptor);
            start_data.push_back(std::move(shared));
            return make_fails ? nullptr : &made;
        },
    };

    // Goes to create_plugin_with and not through the factory's C table, because only the former
    // takes the replaced services.
    const clap::clap_plugin* create(const clap::clap_host& host,
                                    const char* id = "com.briso-made.quorvane") {
        return create_plugin_with(factory, &host, id, services);
    }
};

// Keeps the pointers and copies no text, so the strings must outlive the host; the tests pass
// literals. The callbacks stay null, which means a creation path that called back into the host
// would crash here.
clap::clap_host host_named(const char* name, const char* vendor = "Vendor",
                           const char* version = "2.5", const char* url = "https://host") {
    clap::clap_host host{};
    host.clap_version = clap::CLAP_VERSION;
    host.name = name;
    host.vendor = vendor;
    host.version = version;
    host.url = url;
    return host;
}

TEST(PluginFactory, DescriptorsCarryThePublishedPluginAndEmptyTexts) {
    FactoryFixture fixture;
    const auto* table = &fixture.factory.clap;
    ASSERT_EQ(table->get_plugin_count(table), 1u);
    // There is one plug-in, so index 1 is the first one out of range. A null factory is answered
    // as well, with a count of 0 and no descriptor.
    EXPECT_EQ(table->get_plugin_descriptor(table, 1), nullptr);
    EXPECT_EQ(get_plugin_count(nullptr), 0u);
    EXPECT_EQ(get_plugin_descriptor(nullptr, 0), nullptr);

    const clap::clap_plugin_descriptor* descriptor = table->get_plugin_descriptor(table, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->clap_version.major, 1u);
    EXPECT_EQ(descriptor->clap_version.minor, 2u);
    EXPECT_EQ(descriptor->clap_version.revision, 2u);
    EXPECT_STREQ(descriptor->id, "com.briso-made.quorvane");
    EXPECT_STREQ(descriptor->name, "Quorvane");
    // Texts the plug-in does not supply are empty strings and not null, so a host may read them
    // without a check.
    for (const char* text :
         {descriptor->vendor, descriptor->url, descriptor->manual_url, descriptor->support_url,
          descriptor->version, descriptor->description}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    std::vector<std::string> features;
    // The feature list has no length and ends with a null pointer; without that end mark this loop
    // would run past it.
    for (const char* const* feature = descriptor->features; *feature != nullptr; ++feature) {
        features.emplace_back(*feature);
    }
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "limiter", "mono",
                                                  "stereo"}));

    ASSERT_EQ(fixture.factory.plugins.size(), 1u);
    EXPECT_EQ(fixture.factory.plugins[0].device_type_id, "quorvane.v1");
    EXPECT_TRUE(fixture.factory.plugins[0].gui.has_value());
}

// The format is found by a search inside the host's name that ignores case. When two marks are
// present the order of the checks decides, not their place in the text: "both clap-as-aax and
// clap-as-au" gives au although aax stands first. A name without a mark, or no name, gives
// unknown.
TEST(PluginFactory, PluginFormatComesFromTheClapHostName) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"My Host (clap-as-vst3)", "vst3"}, {"Wrapper (CLAP-AS-AU)", "au"},
        {"Pro (clap-as-aax)", "aax"},       {"both clap-as-aax and clap-as-au", "au"},
        {"Bitwig Studio", "unknown"},       {nullptr, "unknown"},
    };
    for (const auto& [name, format] : cases) {
        FactoryFixture fixture;
        const auto host = host_named(name);
        ASSERT_EQ(fixture.create(host), &fixture.made) << (name ? name : "(null)");
        ASSERT_EQ(fixture.hooks->host_infos.size(), 1u);
        EXPECT_EQ(fixture.hooks->host_infos[0].plugin_format, format);
        // The reported host name is the detected one, not the name in the CLAP struct, which
        // differs in every case of the table.
        EXPECT_EQ(fixture.hooks->host_infos[0].host_name, "Reaper");
    }
}

TEST(PluginFactory, CreatePluginLogsReportsAndHandsOverTheStartData) {
    FactoryFixture fixture;
    // An undetected host reads "Unknown" with a capital and an empty process name. Both pass
    // through as they are, unlike a missing CLAP text, which becomes a lower-case "unknown".
    fixture.detected = {"Unknown", ""};
    adapter_test::kept_log().take();
    const auto host = host_named("My Host (clap-as-vst3)", "Acme", "3.1", "https://acme");
    ASSERT_EQ(fixture.create(host), &fixture.made);

    EXPECT_EQ(messages(adapter_test::kept_log().take()),
              (std::vector<std::string>{
                  "create_plugin: host_name=Unknown, clap_host_name=My Host (clap-as-vst3), "
                  "plugin_format=vst3, host_vendor=Acme, host_version=3.1, "
                  "host_url=https://acme, host_process_name=, "
                  "plugin_id=com.briso-made.quorvane"}));

    // The breadcrumb repeats the facts of the log line except the host's URL, which appears in the
    // log alone. The comparison covers the order of the pairs too.
    ASSERT_EQ(fixture.hooks->breadcrumbs.size(), 1u);
    const auto& crumb = fixture.hooks->breadcrumbs[0];
    EXPECT_EQ(crumb.category, "clap.lifecycle");
    EXPECT_EQ(crumb.message, "create_plugin");
    EXPECT_EQ(crumb.data, (std::vector<std::pair<std::string, std::string>>{
                              {"plugin_id", "com.briso-made.quorvane"},
                              {"host_name", "Unknown"},
                              {"clap_host_name", "My Host (clap-as-vst3)"},
                              {"plugin_format", "vst3"},
                              {"host_process_name", ""},
                              {"host_vendor", "Acme"},
                              {"host_version", "3.1"},
                          }));

    ASSERT_EQ(fixture.start_data.size(), 1u);
    const PluginShared& shared = fixture.start_data[0];
    EXPECT_EQ(shared.plugin.plugin_id, "com.briso-made.quorvane");
    EXPECT_EQ(shared.plugin.device_type_id, "quorvane.v1");
    EXPECT_EQ(shared.host_name, "Unknown");
    EXPECT_EQ(shared.host_vendor, "Acme");
    EXPECT_EQ(shared.host_version, "3.1");
    // These comparisons are of pointers: the plug-in shares the factory's registry, converter and
    // hooks and gets no copies of its own.
    EXPECT_EQ(shared.device_registry, fixture.registry);
    EXPECT_EQ(shared.custom_event_converter, fixture.converter);
    EXPECT_EQ(shared.diagnostics_hooks, fixture.hooks);
    // The object is made with the address of the factory's own descriptor, the same one a host
    // gets from the table.
    EXPECT_EQ(fixture.descriptors_given, (std::vector<const clap::clap_plugin_descriptor*>{
                                             fixture.factory.descriptors[0].get()}));
}

// A null text is replaced by "unknown", while one with bad UTF-8 keeps its good part. The stray
// \xff and the unfinished \xc3 each turn into one replacement character, U+FFFD, written as the
// bytes ef bf bd. Entry 2 of the breadcrumb data is clap_host_name.
TEST(PluginFactory, MissingOrBrokenHostTextsAreUnknownOrRepaired) {
    FactoryFixture fixture;
    const auto silent = host_named(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(fixture.create(silent), &fixture.made);
    EXPECT_EQ(fixture.start_data.back().host_vendor, "unknown");
    EXPECT_EQ(fixture.start_data.back().host_version, "unknown");
    EXPECT_EQ(fixture.hooks->breadcrumbs.back().data[2].second, "unknown");

    const auto broken = host_named("Host\xff", "Ven\xc3", "1.0");
    ASSERT_EQ(fixture.create(broken), &fixture.made);
    EXPECT_EQ(fixture.hooks->breadcrumbs.back().data[2].second, "Host\xef\xbf\xbd");
    EXPECT_EQ(fixture.start_data.back().host_vendor, "Ven\xef\xbf\xbd");
}

// Ids are compared whole and with their case: a longer id, one in capitals, a mere beginning and
// an empty one all miss. The request is logged first, so the explanation is the second line, and
// the host is not reported for a plug-in that does not exist.
TEST(PluginFactory, UnknownIdsAnswerNullAndListThePublishedIds) {
    for (const char* id :
         {"com.briso-made.quorvane.x", "COM.BRISO-MADE.QUORVANE", "com.briso-made", ""}) {
        FactoryFixture fixture;
        adapter_test::kept_log().take();
        const auto host = host_named("Host");
        EXPECT_EQ(fixture.create(host, id), nullptr) << id;
        const auto logged = messages(adapter_test::kept_log().take());
        ASSERT_EQ(logged.size(), 2u) << id;
        EXPECT_EQ(logged[1], "Unknown CLAP plugin_id '" + std::string(id) +
                                 "'. Available plugin IDs: [com.briso-made.quorvane]");
        EXPECT_TRUE(fixture.hooks->host_infos.empty());
        EXPECT_TRUE(fixture.hooks->breadcrumbs.empty());
        EXPECT_TRUE(fixture.start_data.empty());
    }
}

// Without a factory or a host there is nothing to read, so these requests end before the line that
// logs a request; the empty log shows it.
TEST(PluginFactory, RefusedRequestsMakeNothing) {
    FactoryFixture fixture;
    const auto host = host_named("Host");
    adapter_test::kept_log().take();
    EXPECT_EQ(fixture.factory.clap.create_plugin(nullptr, &host, "com.briso-made.quorvane"),
              nullptr);
    EXPECT_EQ(
        create_plugin_with(fixture.factory, nullptr, "com.briso-made.quorvane", fixture.services),
        nullptr);
    EXPECT_TRUE(adapter_test::kept_log().take().empty());
    // CLAP promises an id, but a careless host gets no plug-in rather than a crash.
    EXPECT_EQ(create_plugin_with(fixture.factory, &host, nullptr, fixture.services), nullptr);
    EXPECT_TRUE(fixture.start_data.empty());
    EXPECT_TRUE(fixture.hooks->host_infos.empty());

    // A descriptor list shorter than the plug-in list cannot come from build_plugin_descriptors;
    // the guard still answers null before anything is reported.
    fixture.factory.descriptors.clear();
    adapter_test::kept_log().take();
    // The id is still in the plug-in list, so the lookup succeeds with index 0, but the emptied
    // descriptor list has no entry there. The guard stops before the hooks are called.
    EXPECT_EQ(fixture.create(host), nullptr);
    const auto logged = messages(adapter_test::kept_log().take());
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1],
              "Plugin descriptor index out of range while creating 'com.briso-made.quorvane'");
    EXPECT_TRUE(fixture.hooks->host_infos.empty());
}

// The maker can fail by returning null or by throwing. Both must end as a null answer with a log
// line, because the caller is a C interface that an exception must not cross.
TEST(PluginFactory, AFailureToMakeTheObjectStaysInside) {
    FactoryFixture fixture;
    const auto host = host_named("Host");
    fixture.make_fails = true;
    adapter_test::kept_log().take();
    EXPECT_EQ(fixture.create(host), nullptr);
    EXPECT_EQ(messages(adapter_test::kept_log().take()).back(),
              "Failed to create the CLAP plugin object for 'com.briso-made.quorvane'");

    // The services are passed along on each create call, so swapping the function in the fixture
    // takes effect on the next one.
    fixture.services.make_plugin_object = [](const clap::clap_host*,
                                             const clap::clap_plugin_descriptor*,
                                             PluginShared) -> const clap::clap_plugin* {
        throw std::runtime_error("out of handles");
    };
    EXPECT_EQ(fixture.create(host), nullptr);
    // The last line is the one to look at, since the request itself was logged before it. It
    // carries the text of the exception.
    EXPECT_EQ(messages(adapter_test::kept_log().take()).back(),
              "create_plugin failed: out of handles");
}

} // namespace
