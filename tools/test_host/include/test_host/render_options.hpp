#pragma once
// The command line of `quorvane_test_host render`, parsed into options. Parsing knows nothing
// of the plug-in: parameter names and value texts are resolved later against the loaded
// instance (see renderer.hpp).
//
//   quorvane_test_host render --plugin <path.clap> (--in <in.wav> | --demo) --out <out.wav>
//       [--param <id|name>=<text | norm:value>]... [--state <file>] [--plugin-id <id>]
//       [--block-size <frames>] [--format float32|pcm24|pcm16]
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "test_host/wav_file.hpp"

namespace quorvane::test_host {

// One `--param` given on the command line.
struct ParamAssignment {
    std::string key;                  // a parameter id in decimal, or a parameter name
    std::string text;                 // a display text for the plug-in's text_to_value
    std::optional<double> normalised; // set instead of text when written "norm:<value>"
};

struct RenderOptions {
    std::filesystem::path plugin_path;          // the .clap file
    std::optional<std::filesystem::path> input; // absent: the demo signal
    std::filesystem::path output;
    std::vector<ParamAssignment> params;        // applied in command-line order
    std::optional<std::filesystem::path> state; // a saved state blob loaded before the params
    std::optional<std::string> plugin_id;       // absent: the factory's first plug-in
    std::uint32_t block_size = 512;             // frames per process call
    WavSampleFormat output_format = WavSampleFormat::float32;
};

// "Saturation=6 dB", "4=norm:0.5". The key ends at the first '='.
std::expected<ParamAssignment, std::string> parse_param_assignment(std::string_view text);

// The arguments after "render". Errors name the offending argument.
std::expected<RenderOptions, std::string> parse_render_options(std::span<const std::string> args);

// The usage text printed for --help and after a command-line error.
std::string_view render_usage() noexcept;

} // namespace quorvane::test_host
