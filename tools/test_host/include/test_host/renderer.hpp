#pragma once
// Rendering a file through a plug-in, the way a DAW bounces a track: create, init, load the
// saved state, set the parameters, activate, process the whole signal in blocks on an audio
// thread, deactivate, destroy, and write the result.
//
// [main-thread] render; the blocks run on a WorkerThread registered as the audio thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "test_host/audio_levels.hpp"
#include "test_host/hosted_plugin.hpp"
#include "test_host/render_options.hpp"
#include "test_host/wav_file.hpp"

namespace quorvane::test_host {

struct AppliedParam {
    clap::clap_id id = clap::CLAP_INVALID_ID;
    std::string name;
    double value = 0.0; // normalised, as the plug-in reports it after the change
    std::string text;   // the plug-in's display text of that value
};

struct RenderReport {
    std::filesystem::path output;
    AudioLevels input_levels;
    AudioLevels output_levels;
    std::size_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::size_t channels = 0;
    std::vector<AppliedParam> params;
};

// Finds the parameter a `--param` key names: a decimal id, else a name (exact first, then
// ignoring ASCII case). Errors list the names the plug-in has.
std::expected<ParamDescription, std::string>
resolve_param_key(const std::vector<ParamDescription>& params, const std::string& key);

// Runs `audio` through an initialised, inactive instance and answers the processed audio
// with the plug-in's output channel count. The instance is left inactive.
std::expected<WavAudio, std::string> process_audio(HostedPlugin& plugin, TestHost& host,
                                                   const WavAudio& audio, std::uint32_t block_size);

// Applies the assignments through params.flush on the calling (main) thread, the instance
// inactive, and answers what each parameter holds afterwards.
std::expected<std::vector<AppliedParam>, std::string>
apply_params(HostedPlugin& plugin, const std::vector<ParamAssignment>& assignments);

// The whole render with an opened library.
std::expected<RenderReport, std::string> render(const PluginLibrary& library, TestHost& host,
                                                const RenderOptions& options);

// Opens the library named in the options and renders.
std::expected<RenderReport, std::string> render(const RenderOptions& options);

// "Output file: <path>", the parameters set, and the input and output peak and RMS levels
// in dBFS, one per line.
std::string format_report(const RenderReport& report);

} // namespace quorvane::test_host
