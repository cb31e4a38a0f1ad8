// The parameters extension against the real device: count and info with their flags, values,
// texts both ways, the inactive flush, a lent device, and calls from a host worker thread.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fake_clap_events.hpp"
#include "support/fake_clap_host.hpp"
#include "support/kept_log.hpp"
#include "support/params_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/params_extension.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::adapter_log;
using adapter_test::KeptLog;
using params_test::Instance;

// Counts the errors still queued. The result of lock() is a temporary that lives until the return
// expression is finished, so the size is read before it goes away.
std::size_t pending_backend_errors(Instance& instance) {
    return (**instance.main().backend_errors->pending.lock()).size();
}

// The table is in the device's own order, not sorted by id: index 2 is id 9 in both editions,
// while the pro list puts id 6 before 7 and id 3 after 8. A host addresses get_info by index, so a
// changed order fails here even when the same ids are present. The flags of id 9 differ from those
// of ids 8 and 3 by the single bit 0x10.
TEST(ParamsInfo, CountAndInfoFollowTheDevicesListWithItsFlags) {
    const struct {
        const char* edition;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> id_flags;
    } editions[] = {
        {"quorvane.v1", {{1, 0x20}, {2, 0x20}, {9, 0x10031}, {7, 0x20}, {4, 0x20}, {5, 0x20}}},
        {"quorvane.pro.v1",
         {{1, 0x20},
          {2, 0x20},
          {9, 0x10031},
          {6, 0x20},
          {7, 0x20},
          {8, 0x10021},
          {3, 0x10021},
          {4, 0x20},
          {5, 0x20}}},
    };
    for (const auto& edition : editions) {
        Instance instance(params_test::real(edition.edition));
        ASSERT_EQ(params_count(instance.main()), edition.id_flags.size());
        for (std::uint32_t i = 0; i < edition.id_flags.size(); ++i) {
            // Zeroed afresh for each index, so a field that get_info left unset cannot pass on
            // what the previous parameter wrote.
            clap::clap_param_info info{};
            ASSERT_TRUE(params_get_info(instance.main(), i, &info));
            EXPECT_EQ(info.id, edition.id_flags[i].first) << edition.edition << " index " << i;
            EXPECT_EQ(info.flags, edition.id_flags[i].second) << "id " << info.id;
            EXPECT_EQ(info.cookie, nullptr);
            EXPECT_STREQ(info.module, "");
            EXPECT_EQ(info.min_value, 0.0);
            EXPECT_EQ(info.max_value, 1.0);
            // The default comes back through the default's text (rounded for display).
            EXPECT_NEAR(info.default_value, quorvane::parameter_default_normalized(info.id), 1e-3)
                << "id " << info.id;
        }
        // The last valid index is count - 1, so asking for count itself is the nearest request
        // that has to be refused.
        clap::clap_param_info info{};
        EXPECT_FALSE(params_get_info(instance.main(), params_count(instance.main()), &info));
    }
    Instance instance;
    clap::clap_param_info info{};
    ASSERT_TRUE(params_get_info(instance.main(), 0, &info));
    EXPECT_STREQ(info.name, "Input Gain");
}

// The name field takes 255 bytes and a closing zero. 254 letters fill indexes 0 to 253, the first
// byte of é lands at 254 and its second byte no longer fits. The cut goes by bytes, so a lone \xc3
// stays at the end.
TEST(ParamsInfo, LongNamesAreCutAtByteCountAndAnUnparsableDefaultIsZero) {
    params_test::ScriptedDevice* device = nullptr;
    Instance instance(params_test::scripted(&device));
    device->first_name = std::string(254, 'a') + "\xc3\xa9" + "tail"; // é straddles byte 255
    // get_info finds the default by having the device parse the default's text. With parsing
    // switched off the call still succeeds and reports 0.0, so one unreadable default does not
    // hide the parameter from the host.
    device->fail_text_to_value = true;
    clap::clap_param_info info{};
    ASSERT_TRUE(params_get_info(instance.main(), 0, &info));
    EXPECT_EQ(std::strlen(info.name), 255u);
    EXPECT_EQ(std::string(info.name), std::string(254, 'a') + "\xc3");
    EXPECT_EQ(info.default_value, 0.0);
}

TEST(ParamsValues, ValuesAndTextsBothWays) {
    Instance instance;
    double value = -1;
    ASSERT_TRUE(params_get_value(instance.main(), 7, &value));
    EXPECT_EQ(value, 1.0);
    // Drops the lines kept so far, so the empty log checked below speaks for the unknown id alone.
    adapter_log().take();
    EXPECT_FALSE(params_get_value(instance.main(), 42, &value)); // unknown id: no log line
    EXPECT_TRUE(adapter_log().take().empty());

    char text[32];
    ASSERT_TRUE(params_value_to_text(instance.main(), 7, 1.5, text, sizeof(text)));
    EXPECT_STREQ(text, "100 %"); // clamped to 1.0
    ASSERT_TRUE(params_value_to_text(instance.main(), 7, 0.5, text, sizeof(text)));
    EXPECT_STREQ(text, "50 %");
    // The text written by the call above is fed back unchanged: 0.5 becomes "50 %" and reads as
    // 0.5 again.
    ASSERT_TRUE(params_text_to_value(instance.main(), 7, text, &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_FALSE(params_text_to_value(instance.main(), 7, "loud", &value));
}

// The closing zero counts against the capacity. With 4 the text "100 %" shrinks to "100" and its
// zero; with 1 only the zero fits, which still counts as success. With 0 there is no room even for
// that, so the answer is false and the eight marks stay as they were.
TEST(ParamsValues, TextBuffersGetAtMostCapacityMinusOneBytesAndAZero) {
    Instance instance;
    const struct {
        std::uint32_t capacity;
        bool answer;
        const char* written;
    } cases[] = {{32, true, "100 %"}, {4, true, "100"}, {1, true, ""}, {0, false, "########"}};
    for (const auto& c : cases) {
        char buffer[9] = "########";
        EXPECT_EQ(params_value_to_text(instance.main(), 7, 1.0, buffer, c.capacity), c.answer)
            << c.capacity;
        EXPECT_STREQ(buffer, c.written) << c.capacity;
    }
    EXPECT_FALSE(params_value_to_text(instance.main(), 7, 1.0, nullptr, 8));
}

// The error names the length and start of the bad part. \xff can begin no sequence, so it is one
// bad byte at 0. \xc3 at index 2 wants one more byte but the text ends, hence incomplete. \xe2\x82
// wants a third byte and meets x, so two bytes from index 1 are invalid.
TEST(ParamsValues, TextThatIsNotUtf8IsRefusedWithItsDecodingError) {
    Instance instance;
    adapter_log().take();
    double value = -1;
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"50\xc3", "incomplete utf-8 byte sequence from index 2"},
        {"5\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 1"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(params_text_to_value(instance.main(), 7, c.text, &value));
        const auto lines = adapter_log().take();
        EXPECT_EQ(
            KeptLog::count(lines, std::string("text_to_value failed (invalid utf8): ") + c.error),
            1u)
            << c.error;
    }
    // Still the starting value: a refused text leaves the caller's variable alone.
    EXPECT_EQ(value, -1);
}

// Taking the device out of its slot is what makes it busy; the calls come from the test's own
// thread, so the thread check plays no part. Each call gives its failure answer without waiting
// for the device. The texts tell count() and get_info() apart although both name
// list_parameter_info.
TEST(ParamsBusy, EveryCallAnswersAtOnceWithItsBusyText) {
    Instance instance;
    auto lent = instance.slot().take_device();
    ASSERT_TRUE(lent.has_value());
    adapter_log().take();
    clap::clap_param_info info{};
    double value = 0;
    char text[16];
    EXPECT_EQ(params_count(instance.main()), 0u);
    EXPECT_FALSE(params_get_info(instance.main(), 0, &info));
    EXPECT_FALSE(params_get_value(instance.main(), 1, &value));
    EXPECT_FALSE(params_value_to_text(instance.main(), 1, 0.5, text, sizeof(text)));
    EXPECT_FALSE(params_text_to_value(instance.main(), 1, "0 dB", &value));
    const auto lines = adapter_log().take();
    for (const char* busy :
         {"list_parameter_info failed in count(): device is busy",
          "list_parameter_info failed in get_info(): device is busy",
          "get_parameter_base_value failed in get_value(): device is busy",
          "value_to_text failed: device is busy", "text_to_value failed: device is busy"}) {
        EXPECT_EQ(KeptLog::count(lines, busy), 1u) << busy;
    }
    // The device goes back before the instance is torn down, and the result shows that the slot
    // accepted it.
    ASSERT_TRUE(instance.slot().restore_device(std::move(*lent)).has_value());
}

// Two kinds of call from the wrong thread: the strict ones refuse and give their failure answer,
// while value_to_text is tolerated and formats without the device. Called with 0.25 it has to give
// "25 %" each time, not just on the first call that warns.
TEST(ParamsThreads, StrictCallsFromAWorkerAnswerTheirFailureAndValueToTextUsesTheReadModel) {
    Instance instance;
    adapter_log().take();
    // The device is lent out: the worker's texts cannot have come from it.
    auto lent = instance.slot().take_device();
    ASSERT_TRUE(lent.has_value());
    instance.on_worker([&] {
        clap::clap_param_info info{};
        double value = 0;
        EXPECT_EQ(params_count(instance.main()), 0u);
        EXPECT_EQ(params_count(instance.main()), 0u);
        EXPECT_FALSE(params_get_info(instance.main(), 0, &info));
        EXPECT_FALSE(params_get_value(instance.main(), 1, &value));
        EXPECT_FALSE(params_text_to_value(instance.main(), 7, "50 %", &value));
        // flush returns nothing, so its refusal can be seen only in the error count and the log
        // line checked after the worker is done.
        params_flush(instance.main(), nullptr, nullptr);
        for (int i = 0; i < 3; ++i) {
            char text[16];
            EXPECT_TRUE(params_value_to_text(instance.main(), 7, 0.25, text, sizeof(text)));
            EXPECT_STREQ(text, "25 %");
        }
        return 0;
    });
    ASSERT_TRUE(instance.slot().restore_device(std::move(*lent)).has_value());
    // One backend error per strict API; the tolerated one warned once.
    EXPECT_EQ(pending_backend_errors(instance), 5u);
    const auto lines = adapter_log().take();
    // The two count calls leave two log lines but a single pending error. The five errors are
    // those of count, get_info, get_value, text_to_value and flush. The three value_to_text calls
    // share one warning.
    EXPECT_EQ(KeptLog::count(lines, "API 'params.count'"), 2u);
    EXPECT_EQ(KeptLog::count(lines, "API 'params.value_to_text'"), 1u);
    EXPECT_EQ(KeptLog::count(lines, "API 'params.flush'"), 1u);
}

class ParamsFlush : public ::testing::Test {
protected:
    // The instance is built in the constructor body, after device has had its null initialiser, so
    // the pointer filled in through &device is not overwritten. It only borrows the device, which
    // belongs to the slot or to whoever has taken it out.
    ParamsFlush() { instance.emplace(params_test::scripted(&device)); }
    // Reads through the extension, so the device must be in its slot. The -1 lies outside the 0 to
    // 1 range and cannot be mistaken for a parameter value if the read fails.
    double device_value(std::uint32_t id) {
        double value = -1;
        EXPECT_TRUE(params_get_value(instance->main(), id, &value));
        return value;
    }
    params_test::ScriptedDevice* device = nullptr;
    std::optional<Instance> instance;
};

TEST_F(ParamsFlush, EditorChangesGoToTheHostThenAllValuesReachTheDevice) {
    auto& sync = *instance->main().param_sync;
    // An editor drag in its three parts. flush has to send them to the host in this order, since a
    // host ties the value to the gesture around it.
    sync.mark_gesture_begin(4);
    sync.set_gui_pending_value(4, 0.3);
    sync.mark_gesture_end(4);
    adapter_test::FakeInputEvents in;
    adapter_test::FakeOutputEvents out;
    in.add(adapter_test::param_value(5, 0.6, 3));
    in.add(adapter_test::param_value(clap::CLAP_INVALID_ID, 0.9, 0));
    // A well-formed value event for a real parameter in another event space, where the same type
    // number may mean something else. If the space were not checked, id 1 would end at 0.9 instead
    // of 0.25.
    auto foreign = adapter_test::param_value(1, 0.9, 0);
    foreign.header.space_id = 7;
    in.add(foreign);
    in.add(adapter_test::note(clap::CLAP_EVENT_NOTE_ON, -1, 0, 0, 60));

    params_flush(instance->main(), in.get(), out.get());

    ASSERT_EQ(out.kept().size(), 3u);
    EXPECT_EQ(out.kept()[0].type, clap::CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.kept()[1].type, clap::CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.kept()[1].value, 0.3);
    EXPECT_EQ(out.kept()[2].type, clap::CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(device->set_calls, (std::vector<std::uint32_t>{4, 5})); // editor's first
    EXPECT_EQ(device_value(4), 0.3);
    EXPECT_EQ(device_value(5), 0.6);
    EXPECT_EQ(device_value(1), 0.25); // the foreign and invalid events were ignored
    EXPECT_EQ(sync.current_value(5), 0.6);
}

// The two paths have different limits. All 300 events set id 4, event i carrying i / 300. The
// device gets events 0 to 255 and ends at 255 / 300 = 0.85, while the shared record follows the
// list to its end at 299 / 300. Repeated ids are not merged on the way to the device, hence 256
// calls.
TEST_F(ParamsFlush, OnlyTheFirst256EventsReachTheDeviceButEveryValueIsRecorded) {
    adapter_test::FakeInputEvents in;
    for (int i = 0; i < 300; ++i) {
        in.add(adapter_test::param_value(4, i / 300.0, 0));
    }
    params_flush(instance->main(), in.get(), nullptr);
    EXPECT_EQ(device->set_calls.size(), 256u);
    EXPECT_EQ(device_value(4), 255 / 300.0);
    EXPECT_EQ(instance->main().param_sync->current_value(4), 299 / 300.0);
}

TEST_F(ParamsFlush, ALentDeviceKeepsTheValuesForItsReturn) {
    adapter_log().take();
    auto lent = instance->slot().take_device();
    ASSERT_TRUE(lent.has_value());
    adapter_test::FakeInputEvents in;
    in.add(adapter_test::param_value(4, 0.2, 0));
    in.add(adapter_test::param_value(5, 0.1, 0));
    in.add(adapter_test::param_value(4, 0.4, 0));
    params_flush(instance->main(), in.get(), nullptr);
    EXPECT_EQ(KeptLog::count(adapter_log().take(), "params.flush skipped because device is busy"),
              1u);
    EXPECT_EQ(instance->main().param_sync->current_value(4), 0.4);
    EXPECT_TRUE(device->set_calls.empty());
    using Deferred = std::vector<std::pair<std::uint32_t, double>>;
    // Deferred values are merged by id: the second change of 4 replaces 0.2 with 0.4 but keeps the
    // place of the first, ahead of 5.
    EXPECT_EQ(instance->slot().take_deferred_parameter_values(), (Deferred{{4, 0.4}, {5, 0.1}}));
    ASSERT_TRUE(instance->slot().restore_device(std::move(*lent)).has_value());
}

TEST(ParamsTable, TheHostsTableReachesTheInstanceAndRefusesForeignPlugins) {
    adapter_test::FakeClapHost host;
    Instance instance;
    const clap::clap_plugin* plugin = create_plugin_instance(host.host(), nullptr, PluginShared{});
    PluginInstance* owner = plugin_instance(plugin);
    ASSERT_NE(owner, nullptr);
    const clap::clap_plugin_params* table = params_extension();
    EXPECT_EQ(table->count(plugin), 0u); // before init
    // The fresh plug-in has no main-thread state and so counted 0 above. It borrows that of the
    // ready instance, after which the same table answers with the six parameters.
    owner->main_thread = std::move(instance.main_thread);

    EXPECT_EQ(table->count(plugin), 6u);
    char text[16];
    EXPECT_TRUE(table->value_to_text(plugin, 7, 1.0, text, sizeof(text)));
    EXPECT_STREQ(text, "100 %");
    // Zero capacity is refused here as in the direct call, and through the table the host's own
    // log gets an error line as well.
    EXPECT_FALSE(table->value_to_text(plugin, 7, 1.0, text, 0));
    EXPECT_EQ(host.log_messages(clap::CLAP_LOG_ERROR),
              std::vector<std::string>{"an error occurred when formatting an argument"});
    // A zeroed plug-in struct carries no instance behind it. The table has to notice that, and a
    // null pointer too, before reaching for any state.
    clap::clap_plugin foreign{};
    EXPECT_EQ(table->count(&foreign), 0u);
    EXPECT_EQ(table->count(nullptr), 0u);

    // The borrowed state goes back before destroy, which ends the plug-in and whatever it still
    // holds; afterwards owner must not be used.
    instance.main_thread = std::move(owner->main_thread);
    plugin->destroy(plugin);
}

} // namespace
