// Command-line parsing of the render command.
#include "test_host/render_options.hpp"

#include <charconv>
#include <cmath>

namespace quorvane::test_host {
namespace {

// Turns the arguments of the render command into a RenderOptions, or into a message saying what is
// wrong with them. parse_render_options walks the list once, hands each --param value to
// parse_param_assignment, and checks required and conflicting options only after the walk, so
// options may come in any order. Numbers go through parse_number, which accepts a text only when
// all of it is a number. Nothing here opens a file or asks the plug-in whether a parameter exists.
constexpr std::string_view k_norm_prefix = "norm:";

std::optional<double> parse_number(std::string_view text) {
    double value = 0.0;
    const auto* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    // Reading must stop exactly at the end: "0.5" passes, while "0.5x", " 0.5" and an empty text
    // do not. from_chars also accepts "inf" and "nan", so callers check the range themselves.
    if (error != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string_view render_usage() noexcept {
    // The option names repeat those tested in parse_render_options, so a new option has to be
    // added in both places.
    return "usage: quorvane_test_host render --plugin <path.clap> (--in <in.wav> | --demo)\n"
           "           --out <out.wav> [--param <id|name>=<text|norm:value>]...\n"
           "           [--state <file>] [--plugin-id <id>] [--block-size <frames>]\n"
           "           [--format float32|pcm24|pcm16]\n"
           "  --param Saturation=6 dB   sets a parameter from its display text\n"
           "  --param 4=norm:0.5        sets a parameter by id to a normalised value\n"
           "  --state <file>            loads a state saved by the plug-in before the params\n";
}

std::expected<ParamAssignment, std::string> parse_param_assignment(std::string_view text) {
    // The first equals sign splits the text, so a value may contain more of them: "Mode=a=b" gives
    // the key "Mode" and the value "a=b". A key can't contain one.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return std::unexpected("--param needs <id|name>=<value>, got '" + std::string(text) + "'");
    }
    ParamAssignment assignment;
    assignment.key = std::string(text.substr(0, equals));
    const auto value = text.substr(equals + 1);
    if (value.starts_with(k_norm_prefix)) {
        auto number = parse_number(value.substr(k_norm_prefix.size()));
        // isfinite is needed for NaN, which would slip past both range comparisons. For
        // "4=norm:0.5" the key is "4" and normalised becomes 0.5.
        if (!number || !std::isfinite(*number) || *number < 0.0 || *number > 1.0) {
            return std::unexpected("--param " + assignment.key +
                                   ": a normalised value must be a number from 0 to 1, got '" +
                                   std::string(value.substr(k_norm_prefix.size())) + "'");
        }
        assignment.normalised = *number;
    } else if (value.empty()) {
        return std::unexpected("--param " + assignment.key + " has no value");
    } else {
        // Display text is kept as typed, since only the plug-in can turn it into a value;
        // normalised stays unset, which is how apply_params tells the two forms apart.
        assignment.text = std::string(value);
    }
    return assignment;
}

std::expected<RenderOptions, std::string> parse_render_options(std::span<const std::string> args) {
    RenderOptions options;
    bool have_plugin = false;
    bool have_out = false;
    bool demo = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i past the value, so the loop does not read it as an option. The value is taken
        // whatever it looks like, even if it starts with dashes.
        auto next = [&]() -> std::expected<std::string, std::string> {
            if (i + 1 >= args.size()) {
                return std::unexpected(arg + " needs a value");
            }
            return args[++i];
        };
        std::expected<std::string, std::string> value;
        if (arg == "--demo") {
            demo = true;
            continue;
        }
        // Tested before next is called, so a misspelt last option is reported as unknown and not
        // as lacking a value.
        if (arg != "--plugin" && arg != "--in" && arg != "--out" && arg != "--param" &&
            arg != "--state" && arg != "--plugin-id" && arg != "--block-size" &&
            arg != "--format") {
            return std::unexpected("unknown argument '" + arg + "'");
        }
        value = next();
        if (!value) {
            return std::unexpected(value.error());
        }
        if (arg == "--plugin") {
            options.plugin_path = *value;
            have_plugin = true;
        } else if (arg == "--in") {
            options.input = std::filesystem::path(*value);
        } else if (arg == "--out") {
            options.output = *value;
            have_out = true;
        } else if (arg == "--param") {
            auto assignment = parse_param_assignment(*value);
            if (!assignment) {
                return std::unexpected(assignment.error());
            }
            // Assignments pile up in the order given, whereas a repeated single-value option
            // replaces the earlier one.
            options.params.push_back(std::move(*assignment));
        } else if (arg == "--state") {
            options.state = std::filesystem::path(*value);
        } else if (arg == "--plugin-id") {
            options.plugin_id = *value;
        } else if (arg == "--block-size") {
            auto number = parse_number(*value);
            // The floor comparison rejects fractions such as 512.5 and also NaN, which is unequal
            // to itself. "5e2" is accepted as 500.
            if (!number || *number < 1.0 || *number > 65536.0 || std::floor(*number) != *number) {
                return std::unexpected("--block-size must be a whole number from 1 to 65536");
            }
            options.block_size = static_cast<std::uint32_t>(*number);
        } else if (arg == "--format") {
            if (*value == "float32") {
                options.output_format = WavSampleFormat::float32;
            } else if (*value == "pcm24") {
                options.output_format = WavSampleFormat::pcm24;
            } else if (*value == "pcm16") {
                options.output_format = WavSampleFormat::pcm16;
            } else {
                return std::unexpected("--format must be float32, pcm24 or pcm16");
            }
        }
    }
    if (!have_plugin) {
        return std::unexpected("--plugin is required");
    }
    if (!have_out) {
        return std::unexpected("--out is required");
    }
    // Equal flags mean that both sources were given or neither was.
    if (demo == options.input.has_value()) {
        return std::unexpected("give exactly one of --in <file> and --demo");
    }
    return options;
}

} // namespace quorvane::test_host
