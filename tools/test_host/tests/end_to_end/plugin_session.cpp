// The end-to-end tests' session with the built plug-in.
#include "plugin_session.hpp"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvane::test_host::e2e {

// Runs the built plug-in inside a test process the way a host would and gives tests audio, states
// and log text to compare. SetUp fixes the log folder, opens the library and starts the worker;
// make_plugin then creates instances bound to the shared host_, and run drives one through a whole
// activate, process and deactivate cycle. Control calls stay on the test's own thread, while
// processing calls go to audio_thread_. The folder is set up once per process, so its log is
// shared by the tests running in it.
const std::filesystem::path& plugin_log_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("quorvane-e2e-logs-" + std::to_string(GetCurrentProcessId()));
        // A process id can be reused, so a folder left by an earlier run is removed before this
        // one writes.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        SetEnvironmentVariableW(L"VARTEL_LOG_DIR", path.wstring().c_str());
        return path;
    }();
    return folder;
}

std::string plugin_log_text() {
    std::ifstream in(plugin_log_folder() / "Quorvane Latest.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Matches may overlap, because the search resumes one character after the last hit: "aa" in "aaa"
// counts 2. Nothing here empties the log between calls, so take a difference when earlier matches
// may exist.
std::size_t plugin_log_count(std::string_view text) {
    const std::string log = plugin_log_text();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

std::string violation_text(std::string_view api) {
    return "Host is misbehaving: CLAP main-thread API '" + std::string(api) +
           "' was called from a non-main thread";
}

WavAudio sine(std::size_t channels, std::size_t frames, double frequency, double amplitude) {
    WavAudio audio;
    audio.sample_rate = static_cast<std::uint32_t>(k_sample_rate);
    audio.channels.assign(channels, std::vector<float>(frames));
    // The phase comes from the frame index, not a running sum, so rounding error doesn't build up
    // over long signals.
    for (std::size_t i = 0; i < frames; ++i) {
        const auto x =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                    static_cast<double>(i) / k_sample_rate));
        for (auto& channel : audio.channels) {
            channel[i] = x;
        }
    }
    return audio;
}

std::vector<std::byte> with_oversampling(const std::vector<std::byte>& saved,
                                         std::string_view oversampling) {
    const auto* text = reinterpret_cast<const char*>(saved.data());
    nlohmann::json state = nlohmann::json::parse(text, text + saved.size());
    nlohmann::json bytes = nlohmann::json::array();
    // The property is stored as an array of byte values, so the text "4" becomes [52]. Reading
    // through unsigned char keeps bytes above 127 from turning negative.
    for (const unsigned char c : oversampling) {
        bytes.push_back(static_cast<int>(c));
    }
    state["custom_properties"]["quorvane.oversampling"] = std::move(bytes);
    const std::string document = state.dump();
    std::vector<std::byte> out(document.size());
    std::memcpy(out.data(), document.data(), document.size());
    return out;
}

bool bit_identical(const WavAudio& a, const WavAudio& b) {
    if (a.channels.size() != b.channels.size()) {
        return false;
    }
    for (std::size_t c = 0; c < a.channels.size(); ++c) {
        // Sizes are compared first so memcmp never reads past the shorter channel. Comparing bytes
        // means 0.0 and -0.0 differ; the sample rate is not compared.
        if (a.channels[c].size() != b.channels[c].size() ||
            std::memcmp(a.channels[c].data(), b.channels[c].data(),
                        a.channels[c].size() * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

std::filesystem::path PluginSession::plugin_file() const {
    return QUORVANE_PLUGIN_FILE;
}

void PluginSession::SetUp() {
    plugin_log_folder();
    auto opened = PluginLibrary::open(plugin_file());
    ASSERT_TRUE(opened) << opened.error();
    library_.emplace(std::move(*opened));
    audio_thread_ = std::make_unique<WorkerThread>();
}

// The worker goes before the library, so no thread is left to run plug-in code when the library is
// released. This also works after a failed SetUp, when either may be empty.
void PluginSession::TearDown() {
    audio_thread_.reset();
    library_.reset();
}

// Failure is recorded and answered with null, so callers assert on the result before using it.
std::unique_ptr<HostedPlugin> PluginSession::make_plugin(bool init) {
    auto created = HostedPlugin::create(*library_, host_, k_published_plugin_id);
    if (!created) {
        ADD_FAILURE() << created.error();
        return nullptr;
    }
    if (init && !(*created)->init()) {
        ADD_FAILURE() << "init answered false";
        return nullptr;
    }
    return std::move(*created);
}

// The instance must be initialised and inactive, and block_size above zero, or the loop would
// never advance. With keep_active the caller has to deactivate.
WavAudio PluginSession::run(HostedPlugin& plugin, const WavAudio& input, std::uint32_t block_size,
                            const BlockEvents& events, const BetweenBlocks& between,
                            bool keep_active) {
    WavAudio output;
    output.sample_rate = input.sample_rate;
    output.channels.assign(input.channel_count(), std::vector<float>(input.frame_count()));
    if (!plugin.activate(k_sample_rate, 1, block_size)) {
        ADD_FAILURE() << "activate answered false";
        return output;
    }
    std::vector<std::vector<float>> in(input.channel_count(), std::vector<float>(block_size));
    std::vector<std::vector<float>> out(input.channel_count(), std::vector<float>(block_size));
    // These pointers stay valid for the whole run because the block buffers are never resized.
    std::vector<float*> in_pointers;
    std::vector<float*> out_pointers;
    for (std::size_t c = 0; c < in.size(); ++c) {
        in_pointers.push_back(in[c].data());
        out_pointers.push_back(out[c].data());
    }
    InputEventList in_events;
    OutputEventList out_events;
    host_.set_audio_thread(audio_thread_->id());
    audio_thread_->run([&] { EXPECT_TRUE(plugin.start_processing()); });
    std::size_t index = 0;
    for (std::size_t at = 0; at < input.frame_count(); at += block_size, ++index) {
        // The last block may be shorter: 600 frames in blocks of 256 run as 256, 256 and 88.
        const auto frames =
            static_cast<std::uint32_t>(std::min<std::size_t>(block_size, input.frame_count() - at));
        for (std::size_t c = 0; c < in.size(); ++c) {
            std::copy_n(input.channels[c].begin() + static_cast<std::ptrdiff_t>(at), frames,
                        in[c].begin());
        }
        // The list is reused, so without this a block would resend the previous block's events.
        in_events.clear();
        if (events) {
            events(index, in_events);
        }
        clap::clap_process_status status = clap::CLAP_PROCESS_ERROR;
        audio_thread_->run([&] {
            status = plugin.process(in_pointers, out_pointers, frames, &in_events, &out_events);
        });
        EXPECT_EQ(status, clap::CLAP_PROCESS_CONTINUE_IF_NOT_QUIET) << "block " << index;
        for (std::size_t c = 0; c < out.size(); ++c) {
            std::copy_n(out[c].begin(), frames,
                        output.channels[c].begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (between) {
            between(index);
        }
    }
    audio_thread_->run([&] { plugin.stop_processing(); });
    host_.set_audio_thread(std::nullopt);
    if (!keep_active) {
        plugin.deactivate();
    }
    return output;
}

} // namespace quorvane::test_host::e2e
