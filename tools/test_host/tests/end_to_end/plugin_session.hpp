#pragma once
// What every end-to-end test needs: the built plug-in file opened as a host opens it, a host
// record, instances made from it, the plug-in's own log file, and blocks of audio run on an
// audio thread of the host.
//
// The plug-in's logger is process-wide and writes to the folder VARTEL_LOG_DIR names; the
// session points it at a fresh folder of this test process before the library first loads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_host/hosted_plugin.hpp"
#include "test_host/plugin_library.hpp"
#include "test_host/test_host.hpp"
#include "test_host/wav_file.hpp"
#include "test_host/worker_thread.hpp"

namespace quorvane::test_host::e2e {

inline constexpr char k_published_plugin_id[] = "com.briso-made.quorvane";
inline constexpr double k_sample_rate = 48000.0;

// The folder the plug-in logs to in this process (made on first use).
const std::filesystem::path& plugin_log_folder();
// Everything the plug-in's logger has written so far ("" before its file exists).
std::string plugin_log_text();
std::size_t plugin_log_count(std::string_view text);

// The text the plug-in logs for a main-thread call made on another thread.
std::string violation_text(std::string_view api);

// A sine on every channel.
WavAudio sine(std::size_t channels, std::size_t frames, double frequency, double amplitude);

// Called before block `index` is processed: events to send with it.
using BlockEvents = std::function<void(std::size_t index, InputEventList& events)>;
// Called on the main thread after block `index` was processed.
using BetweenBlocks = std::function<void(std::size_t index)>;

class PluginSession : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The plug-in file SetUp opens: the one the build made, unless a test loads a copy.
    virtual std::filesystem::path plugin_file() const;

    // A new instance of the published plug-in, initialised unless told otherwise.
    std::unique_ptr<HostedPlugin> make_plugin(bool init = true);

    // Activates, runs `input` through the instance in blocks on `audio_thread_`, deactivates
    // (unless keep_active), and answers the output.
    WavAudio run(HostedPlugin& plugin, const WavAudio& input, std::uint32_t block_size = 256,
                 const BlockEvents& events = {}, const BetweenBlocks& between = {},
                 bool keep_active = false);

    TestHost host_;
    std::optional<PluginLibrary> library_;
    std::unique_ptr<WorkerThread> audio_thread_;
};

// A saved state with its oversampling property replaced by `oversampling` (the property's
// JSON text), to be loaded as a host would load a project.
std::vector<std::byte> with_oversampling(const std::vector<std::byte>& saved,
                                         std::string_view oversampling);

// Whether two renders are equal sample for sample, bit for bit.
bool bit_identical(const WavAudio& a, const WavAudio& b);

} // namespace quorvane::test_host::e2e
