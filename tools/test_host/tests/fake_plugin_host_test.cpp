// The host driving the fake gain plug-in: the whole life of an instance, parameters through
// clap.params and through events in process, state, rendering, and the library's own life.
// In the Windows build the same cases also run against the fake plug-in as a file loaded
// with LoadLibraryW.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fake_gain_plugin.hpp"
#include "test_host/blocking_call_counter.hpp"
#include "test_host/hosted_plugin.hpp"
#include "test_host/renderer.hpp"
#include "test_host/worker_thread.hpp"
#include "test_support/allocation_counter.hpp"

namespace quorvane::test_host {
namespace {

// How the fake plug-in reaches the host. from_file needs a build that defines
// QUORVANE_FAKE_PLUGIN_FILE.
enum class Loading { linked_in, from_file };

// Without QUORVANE_FAKE_PLUGIN_FILE the branch for files is compiled out and either value gives
// the linked-in plug-in. The cast to void then keeps the unused parameter from causing a warning.
// The suite below is instantiated with from_file only where the branch exists.
std::expected<PluginLibrary, std::string> open_fake(Loading loading) {
#ifdef QUORVANE_FAKE_PLUGIN_FILE
    if (loading == Loading::from_file) {
        return PluginLibrary::open(QUORVANE_FAKE_PLUGIN_FILE);
    }
#endif
    (void)loading;
    return PluginLibrary::from_entry(fake::fake_gain_entry(), "fake.clap");
}

// Gives each test an initialised but inactive instance. A fatal failure in SetUp makes googletest
// skip the test body, so the tests use plugin_ without checking it. The host is declared first and
// so is destroyed last, after the plug-in that calls back into it.
class FakePluginHost : public testing::TestWithParam<Loading> {
protected:
    void SetUp() override {
        auto opened = open_fake(GetParam());
        ASSERT_TRUE(opened) << opened.error();
        // The library can only be opened in SetUp, where a failure can be reported, so the member
        // is an optional that is filled by moving the result in.
        library_.emplace(std::move(*opened));
        auto created = HostedPlugin::create(*library_, host_);
        ASSERT_TRUE(created) << created.error();
        plugin_ = std::move(*created);
        ASSERT_TRUE(plugin_->init());
    }
    void TearDown() override {
        // The instance has to go before its library, because the code that destroys it belongs to
        // the library.
        plugin_.reset();
        library_.reset();
    }

    TestHost host_;
    std::optional<PluginLibrary> library_;
    std::unique_ptr<HostedPlugin> plugin_;
};

TEST_P(FakePluginHost, InitsOnTheMainThreadAndDescribesItsParameter) {
    EXPECT_EQ(plugin_->id(), fake::k_plugin_id);
    EXPECT_TRUE(host_.log_contains("fake: init"));
    const auto params = plugin_->param_infos();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[0].default_value, 0.5);
    // The normalised value is half the gain: 0.25 reads as 0.50x, and in the other direction 1.5x
    // becomes 0.75.
    EXPECT_EQ(plugin_->value_to_text(1, 0.25), "0.50x");
    // The buffer of three bytes has room for two characters and the terminating null.
    EXPECT_EQ(plugin_->value_to_text(1, 0.25, 3), "0."); // cut to the buffer, never past it
    EXPECT_EQ(plugin_->text_to_value(1, "1.5x"), 0.75);
    EXPECT_EQ(plugin_->text_to_value(1, "loud"), std::nullopt);
}

TEST_P(FakePluginHost, FlushWhileInactiveAndEventsInProcessChangeTheGainSampleAccurately) {
    InputEventList in;
    OutputEventList out;
    in.push_param_value(0, 1, 0.25); // gain 0.5
    plugin_->flush(in, out);
    EXPECT_EQ(plugin_->param_value(1), 0.25);

    ASSERT_TRUE(plugin_->activate(48000.0, 1, 8));
    // With an input of all ones the output is the gain itself, frame by frame.
    std::vector<float> input(8, 1.0f);
    std::vector<float> output(8, 0.0f);
    // Both channels point at the same buffer. The gain is the same for both, so one output vector
    // is enough to compare.
    float* in_channels[] = {input.data(), input.data()};
    float* out_channels[] = {output.data(), output.data()};
    in.clear();
    in.push_param_value(4, 1, 1.0); // gain 2 from frame 4
    WorkerThread audio;
    // The audio thread has to be known to the host before the first call on it, since the host
    // answers thread checks from the recorded id.
    host_.set_audio_thread(audio.id());
    // Starts as an error, so a process call that was not reached cannot pass for a success.
    clap::clap_process_status status = clap::CLAP_PROCESS_ERROR;
    // Starting, processing and stopping happen on the audio thread, activating and deactivating on
    // the main thread, as CLAP requires. run returns after the job is done, so status and output
    // can be read straight afterwards.
    audio.run([&] {
        ASSERT_TRUE(plugin_->start_processing());
        status = plugin_->process(in_channels, out_channels, 8, &in, &out);
        plugin_->stop_processing();
    });
    plugin_->deactivate();
    EXPECT_EQ(status, clap::CLAP_PROCESS_CONTINUE);
    // Frames 0 to 3 still have the gain 0.5 set by the flush. The event at time 4 changes frames 4
    // to 7 to 2.0 within the same block.
    EXPECT_EQ(output, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 2.0f, 2.0f, 2.0f, 2.0f}));
}

TEST_P(FakePluginHost, TheHostsSideOfAProcessCallAllocatesNothing) {
    ASSERT_TRUE(plugin_->activate(48000.0, 1, 64));
    std::vector<float> buffer(64, 0.5f);
    float* channels[] = {buffer.data(), buffer.data()};
    InputEventList in;
    OutputEventList out;
    in.push_param_value(3, 1, 0.75);
    // Opened after activation and after the buffers and event lists are filled, so that only the
    // four process calls fall into the count.
    test_support::AllocationScope scope;
    for (int block = 0; block < 4; ++block) {
        (void)plugin_->process(channels, channels, 64, &in, &out);
    }
    // Read before deactivate, whose allocations are not the subject here.
    EXPECT_EQ(scope.allocations(), 0u);
    plugin_->deactivate();
}

TEST_P(FakePluginHost, StateSavedInShortWritesLoadsIntoAFreshInstance) {
    InputEventList in;
    OutputEventList out;
    in.push_param_value(0, 1, 0.125);
    plugin_->flush(in, out);
    // The state is one double of eight bytes, so with three bytes per write the plug-in must go on
    // writing until the rest is taken. The size check below fails if it stops after the first
    // short write.
    auto saved = plugin_->save_state(3);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->size(), sizeof(double));

    auto fresh = HostedPlugin::create(*library_, host_);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE((*fresh)->init());
    // The fresh instance stands at the default 0.5, so the 0.125 read after the load can only come
    // from the state.
    EXPECT_EQ((*fresh)->param_value(1), 0.5);
    ASSERT_TRUE((*fresh)->load_state(*saved, 5));
    EXPECT_EQ((*fresh)->param_value(1), 0.125);
    // One byte more than a double. The plug-in must refuse it and keep the value it had.
    auto too_long = *saved;
    too_long.push_back(std::byte{0});
    EXPECT_FALSE((*fresh)->load_state(too_long));
    EXPECT_EQ((*fresh)->param_value(1), 0.125);
}

// Each misuse is checked twice, by the result of the call and by the line the plug-in logs.
TEST_P(FakePluginHost, MisuseIsAnsweredWithFailuresTheHostCanSee) {
    std::vector<float> buffer(4, 0.0f);
    float* channels[] = {buffer.data(), buffer.data()};
    EXPECT_EQ(plugin_->process(channels, channels, 4), clap::CLAP_PROCESS_ERROR);
    EXPECT_TRUE(host_.log_contains("fake: process while inactive"));
    ASSERT_TRUE(plugin_->activate(44100.0, 1, 64));
    // The second activation fails, but the first one stays in force, so a single deactivate
    // follows.
    EXPECT_FALSE(plugin_->activate(44100.0, 1, 64));
    EXPECT_TRUE(host_.log_contains("fake: already active"));
    plugin_->deactivate();

    // init from a thread the host does not call its main thread.
    auto other = HostedPlugin::create(*library_, host_);
    ASSERT_TRUE(other);
    WorkerThread worker;
    // Starts as true, so the false expected below has to come from init.
    bool initialised = true;
    worker.run([&] { initialised = (*other)->init(); });
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(host_.log_contains("fake: init off the main thread"));
}

TEST_P(FakePluginHost, ProcessAudioRunsTheWholeSignalInBlocksWithAShortLastBlock) {
    WavAudio mono;
    // An uncommon rate, so that a fixed 44100 or 48000 anywhere on the way would show in the
    // result.
    mono.sample_rate = 32000;
    mono.channels = {std::vector<float>(1000, 0.25f)};
    // 1000 frames in blocks of 64 make 15 full blocks and a last one of 40. The gain stands at its
    // default, 0.5 normalised or factor 1, so the output must equal the input to the end, without
    // padding or missing frames.
    auto result = process_audio(*plugin_, host_, mono, 64);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->channel_count(), 2u); // the plug-in's stereo port, fed from the mono file
    EXPECT_EQ(result->frame_count(), 1000u);
    EXPECT_EQ(result->sample_rate, 32000u);
    EXPECT_EQ(result->channels[0], std::vector<float>(1000, 0.25f));
    EXPECT_EQ(result->channels[1], result->channels[0]);
}

TEST_P(FakePluginHost, ResolvesParameterKeysByIdAndByName) {
    const auto params = plugin_->param_infos();
    EXPECT_EQ(resolve_param_key(params, "1")->name, "Gain");
    // Names match without regard to case: gain finds Gain.
    EXPECT_EQ(resolve_param_key(params, "gain")->id, 1u);
    auto unknown = resolve_param_key(params, "Drive");
    ASSERT_FALSE(unknown);
    // The error lists what the plug-in does have, each parameter with its id in brackets.
    EXPECT_NE(unknown.error().find("it has Gain (1)"), std::string::npos);
    EXPECT_FALSE(resolve_param_key(params, "2"));
}

#ifdef QUORVANE_FAKE_PLUGIN_FILE
INSTANTIATE_TEST_SUITE_P(Loadings, FakePluginHost,
                         testing::Values(Loading::linked_in, Loading::from_file));
#else
INSTANTIATE_TEST_SUITE_P(Loadings, FakePluginHost, testing::Values(Loading::linked_in));
#endif

// Gives each test an empty folder of its own. The test's name is part of the path, so tests of
// this fixture running at the same time do not share files.
class RenderThroughFakePlugin : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvane-render-test-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removes what an interrupted earlier run may have left, since the failure test relies on
        // out.wav being absent.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(RenderThroughFakePlugin, RendersAFileWithParamsByTextAndByNormalisedValue) {
    WavAudio input;
    input.sample_rate = 48000;
    input.channels = {std::vector<float>(4800, 0.5f), std::vector<float>(4800, -0.25f)};
    ASSERT_TRUE(write_wav_file(folder_ / "in.wav", input, WavSampleFormat::pcm24));

    auto library = PluginLibrary::from_entry(fake::fake_gain_entry(), "fake.clap");
    ASSERT_TRUE(library);
    TestHost host;
    RenderOptions options;
    options.input = folder_ / "in.wav";
    options.output = folder_ / "out.wav";
    // Both assignments address the same parameter, once by name with text and once by id with a
    // normalised value. The report keeps an entry for each.
    options.params = {ParamAssignment{"Gain", "2x", std::nullopt},
                      ParamAssignment{"1", "", 0.25}}; // the later one wins: gain 0.5
    auto report = render(*library, host, options);
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->params.size(), 2u);
    EXPECT_EQ(report->params[1].text, "0.50x");
    // The louder channel sets the peak: 0.5 at gain 0.5 gives 0.25, about -12.04 dBFS. Had the
    // first assignment won, the peak would be 1.0, or 0 dBFS.
    EXPECT_NEAR(report->output_levels.peak_dbfs, 20.0 * std::log10(0.25), 1e-4);
    auto written = read_wav_file(folder_ / "out.wav");
    ASSERT_TRUE(written) << written.error();
    // The output format comes from the options, whose default is float32, and not from the 24-bit
    // input.
    EXPECT_EQ(written->format, WavSampleFormat::float32);
    EXPECT_NEAR(written->audio.channels[1][100], -0.125f, 1e-6);
    EXPECT_NE(format_report(*report).find("Output file: "), std::string::npos);
    // render has to destroy the instance it made before it returns.
    EXPECT_EQ(fake::live_instances(), 0);
}

TEST_F(RenderThroughFakePlugin, FailuresNameTheirCauseAndWriteNothing) {
    auto library = PluginLibrary::from_entry(fake::fake_gain_entry(), "fake.clap");
    ASSERT_TRUE(library);
    TestHost host;
    RenderOptions options;
    options.output = folder_ / "out.wav";

    struct Case {
        std::function<void(RenderOptions&)> change;
        const char* message_part;
    };
    // Three bytes cannot be the fake's state, which is one double. The temporary stream closes at
    // the end of this statement, so the file is complete before it is read.
    std::ofstream(folder_ / "bad.state", std::ios::binary) << "xyz";
    const std::vector<Case> cases = {
        {[](RenderOptions& o) {
             o.params = {ParamAssignment{"Drive", "1", std::nullopt}};
         },
         "no parameter named 'Drive'"},
        {[](RenderOptions& o) {
             o.params = {ParamAssignment{"Gain", "loud", std::nullopt}};
         },
         "cannot read 'loud' as a value of Gain"},
        {[&](RenderOptions& o) { o.state = folder_ / "bad.state"; }, "refused the state"},
        {[&](RenderOptions& o) { o.state = folder_ / "absent.state"; }, "cannot open"},
        {[&](RenderOptions& o) { o.input = folder_ / "absent.wav"; }, "cannot open"},
        {[](RenderOptions& o) { o.plugin_id = "test.other"; }, "refused the plug-in id"},
    };
    for (const auto& c : cases) {
        // Each case changes a copy, so its one mistake does not carry over into the next case.
        RenderOptions changed = options;
        c.change(changed);
        auto report = render(*library, host, changed);
        ASSERT_FALSE(report) << c.message_part;
        EXPECT_NE(report.error().find(c.message_part), std::string::npos) << report.error();
        // The failure has to come before the output file is created, or a caller could take a
        // leftover file for a result.
        EXPECT_FALSE(std::filesystem::exists(options.output));
    }
    EXPECT_EQ(fake::live_instances(), 0);
}

TEST(PluginLibraryLife, DestroyingTheLibraryCallsDeinitOnce) {
    // The count is compared with its value at the start, because other tests in the same process
    // use the same entry.
    const int before = fake::entry_init_count();
    {
        auto library = PluginLibrary::from_entry(fake::fake_gain_entry(), "fake.clap");
        ASSERT_TRUE(library);
        EXPECT_EQ(fake::entry_init_count(), before + 1);
        // Two library objects reach the end of the scope, but only the one moved to may call
        // deinit. If the emptied one did so as well, the count would end at before - 1.
        PluginLibrary moved = std::move(*library);
        EXPECT_NE(moved.plugin_factory(), nullptr);
        EXPECT_EQ(moved.factory("clap.plugin-factory-info-as-vst3/0"), nullptr);
    }
    EXPECT_EQ(fake::entry_init_count(), before);
}

#ifdef QUORVANE_FAKE_PLUGIN_FILE
// The inner scope sets the lifetime of the counter: its end uninstalls it, and the lines after it
// check the module without it.
TEST(BlockingCallCounterTest, CountsTheModulesAllocationsOnTheWatchedThreadOnly) {
    auto library = PluginLibrary::open(QUORVANE_FAKE_PLUGIN_FILE);
    ASSERT_TRUE(library) << library.error();
    TestHost host;
    {
        auto counter = BlockingCallCounter::install(*library);
        ASSERT_TRUE(counter) << counter.error();
        EXPECT_FALSE(BlockingCallCounter::install(*library)); // one at a time
        (*counter)->watch_current_thread();
        // Made on the watched thread while watching is on, so this is the one allocation counted.
        auto plugin = HostedPlugin::create(*library, host); // the fake allocates its instance
        ASSERT_TRUE(plugin);
        EXPECT_EQ((*counter)->allocations(), 1u);
        WorkerThread other;
        // The same call on another thread allocates an instance too, yet the count stays at 1.
        other.run([&] { auto unseen = HostedPlugin::create(*library, host); });
        EXPECT_EQ((*counter)->allocations(), 1u);
        (*counter)->stop_watching();
        // Goes through the expected to the unique_ptr inside and destroys the instance while the
        // library is still open.
        plugin->reset();
    }
    // Uninstalled: the module works as before.
    auto plugin = HostedPlugin::create(*library, host);
    EXPECT_TRUE(plugin);
    auto linked_in = PluginLibrary::from_entry(fake::fake_gain_entry(), "fake.clap");
    ASSERT_TRUE(linked_in);
    // The counter works on a module loaded from a file, so a library made from a linked-in entry
    // is refused.
    EXPECT_FALSE(BlockingCallCounter::install(*linked_in));
}
#endif

TEST(PluginLibraryLife, OpeningAFileThatIsNoPluginFails) {
    const auto path = std::filesystem::temp_directory_path() / "quorvane-not-a-plugin.clap";
    // The unnamed stream writes and closes the file within this statement, before the library
    // tries to load it.
    std::ofstream(path) << "not a library";
    auto library = PluginLibrary::open(path);
    ASSERT_FALSE(library);
    EXPECT_NE(library.error().find("cannot load"), std::string::npos) << library.error();
    std::filesystem::remove(path);
    EXPECT_FALSE(PluginLibrary::open("absent-folder/absent.clap"));
}

} // namespace
} // namespace quorvane::test_host
