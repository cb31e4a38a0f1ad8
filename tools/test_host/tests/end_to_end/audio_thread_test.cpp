// The plug-in's audio thread as a DAW needs it: no heap allocation and no wait in process or
// in an active flush, whatever the parameter traffic. Counted through the plug-in module's own
// import table, since the module keeps its own allocator.
#include <gtest/gtest.h>

#include "clap_abi/clap.hpp"
#include "plugin_session.hpp"
#include "test_host/blocking_call_counter.hpp"

namespace quorvane::test_host::e2e {
namespace {

using EndToEndAudioThread = PluginSession;

TEST_F(EndToEndAudioThread, ProcessAndFlushAllocateNothingAndWaitForNothing) {
    auto counter = BlockingCallCounter::install(*library_);
    ASSERT_TRUE(counter) << counter.error();
    ASSERT_GE((*counter)->hooked_imports(), 5);

    // The counter sees the module's work: making and initialising an instance allocates.
    (*counter)->watch_current_thread();
    auto plugin = make_plugin();
    (*counter)->stop_watching();
    ASSERT_TRUE(plugin);
    EXPECT_GT((*counter)->allocations(), 0u);
    // And its waits: a state save from another thread waits for the main thread's answer,
    // unless that answer is already there when the caller looks (a fast main thread); a few
    // saves are enough for one of them to wait.
    std::uint64_t worker_waits = 0;
    {
        WorkerThread worker;
        worker.run([&] {
            (*counter)->watch_current_thread();
            for (int attempt = 0; attempt < 50 && (*counter)->waits() == 0; ++attempt) {
                EXPECT_TRUE(plugin->save_state());
            }
            (*counter)->stop_watching();
            worker_waits = (*counter)->waits();
        });
    }
    EXPECT_GT(worker_waits, 0u);

    constexpr std::uint32_t k_block = 256;
    ASSERT_TRUE(plugin->activate(k_sample_rate, 1, k_block));
    std::vector<float> in(k_block);
    std::vector<float> out(k_block);
    float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {out.data(), out.data()};
    InputEventList events;
    OutputEventList pushed;
    const clap::clap_id ids[] = {1, 2, 9, 7, 4, 5};
    std::uint64_t allocations = 1;
    std::uint64_t waits = 1;
    host_.set_audio_thread(audio_thread_->id());
    audio_thread_->run([&] {
        ASSERT_TRUE(plugin->start_processing());
        (void)plugin->process(inputs, outputs, k_block, &events, &pushed); // first block
        (*counter)->watch_current_thread();
        for (std::size_t block = 0; block < 200; ++block) {
            for (std::size_t i = 0; i < k_block; ++i) {
                in[i] = static_cast<float>(static_cast<double>((block * k_block + i) % 97) / 48.0 -
                                           1.0);
            }
            events.clear();
            if (block % 10 == 0) {
                const clap::clap_id id = ids[(block / 10) % std::size(ids)];
                events.push_param_value(static_cast<std::uint32_t>(block % k_block), id,
                                        (block % 20 == 0) ? 0.8 : 0.3);
            }
            (void)plugin->process(inputs, outputs, k_block, &events, &pushed);
        }
        // A parameter flush while active runs on the audio thread too.
        events.clear();
        events.push_param_value(0, 1, 0.5);
        events.push_param_value(0, 7, 0.9);
        plugin->flush(events, pushed);
        (*counter)->stop_watching();
        allocations = (*counter)->allocations();
        waits = (*counter)->waits();
        plugin->stop_processing();
    });
    host_.set_audio_thread(std::nullopt);
    plugin->deactivate();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(waits, 0u);
}

} // namespace
} // namespace quorvane::test_host::e2e
