// Rendering a signal through a plug-in.
#include "test_host/renderer.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "test_host/worker_thread.hpp"

namespace quorvane::test_host {
namespace {

// Runs one complete offline render: read the input, set up the plug-in, apply its parameters, push
// the audio through in blocks, write the result and measure it. The shorter render opens the
// library and host, then calls the longer one, which uses apply_params and process_audio in that
// order. Each step returns either its result or a message, and the first failure ends the render.
// Processing happens on a WorkerThread that the host is told to regard as the audio thread, while
// the other plug-in calls stay on the calling thread. format_report turns the finished report into
// text.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The lambda takes unsigned char because tolower is undefined for negative values,
               // which a plain char can hold for bytes outside ASCII.
               return std::tolower(x) == std::tolower(y);
           });
}

std::expected<std::vector<std::byte>, std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot open " + path.string());
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::unexpected("cannot read " + path.string());
    }
    std::vector<std::byte> bytes(raw.size());
    std::transform(raw.begin(), raw.end(), bytes.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

// The last error the plug-in wrote to the host's log, to explain a failed call.
std::string last_plugin_error(const TestHost& host) {
    const auto lines = host.log_lines();
    // Searching from the end finds the newest match. The two misbehaving severities rank above
    // CLAP_LOG_ERROR and so count too; with no match the result is empty and the caller's message
    // stands alone.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->severity >= clap::CLAP_LOG_ERROR) {
            return ": " + it->message;
        }
    }
    return {};
}

// The fallback serves a plug-in that describes no port in that direction. process_audio passes the
// file's channel count for the input and the chosen input count for the output.
std::size_t port_channels(const HostedPlugin& plugin, bool is_input, std::size_t fallback) {
    auto port = plugin.audio_port(is_input);
    return port ? port->channel_count : fallback;
}

} // namespace

// Looks a key up as an id if the whole of it is a number, otherwise by exact name and then by name
// without regard to case. A purely numeric key that fits an id is never tried as a name: "4" means
// id 4 or an error, while "4x" is a name.
std::expected<ParamDescription, std::string>
resolve_param_key(const std::vector<ParamDescription>& params, const std::string& key) {
    clap::clap_id id = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error == std::errc{} && end == key.data() + key.size()) {
        for (const auto& param : params) {
            if (param.id == id) {
                return param;
            }
        }
        return std::unexpected("the plug-in has no parameter with id " + key);
    }
    // The exact pass comes first, so that of two names differing only in case the one typed is
    // chosen.
    for (const auto& param : params) {
        if (param.name == key) {
            return param;
        }
    }
    for (const auto& param : params) {
        if (equal_ignoring_case(param.name, key)) {
            return param;
        }
    }
    // The error lists every parameter with its id, so the user can correct the command from the
    // message.
    std::string names;
    for (const auto& param : params) {
        names += (names.empty() ? "" : ", ") + param.name + " (" + std::to_string(param.id) + ")";
    }
    return std::unexpected("the plug-in has no parameter named '" + key + "'; it has " + names);
}

// Resolves all assignments before anything is sent, so one bad key or text leaves the plug-in's
// parameters untouched. The result has one entry per assignment, in order, with the value read
// back from the plug-in afterwards.
std::expected<std::vector<AppliedParam>, std::string>
apply_params(HostedPlugin& plugin, const std::vector<ParamAssignment>& assignments) {
    std::vector<AppliedParam> applied;
    if (assignments.empty()) {
        return applied;
    }
    const auto params = plugin.param_infos();
    InputEventList events(assignments.size());
    for (const auto& assignment : assignments) {
        auto param = resolve_param_key(params, assignment.key);
        if (!param) {
            return std::unexpected(param.error());
        }
        double value = 0.0;
        if (assignment.normalised) {
            value = *assignment.normalised;
        } else {
            // The plug-in's own parser turns display text such as "6 dB" into the value to send.
            auto parsed = plugin.text_to_value(param->id, assignment.text);
            if (!parsed) {
                return std::unexpected("the plug-in cannot read '" + assignment.text +
                                       "' as a value of " + param->name);
            }
            value = *parsed;
        }
        events.push_param_value(0, param->id, value);
        applied.push_back(AppliedParam{param->id, param->name, value, {}});
    }
    OutputEventList out;
    // The plug-in is not processing yet, so flush delivers the events instead of a process call.
    plugin.flush(events, out);
    for (auto& param : applied) {
        // The value is read back because the plug-in may have adjusted what it was sent. If a
        // parameter was assigned twice, both entries show the value it ended up with.
        if (auto value = plugin.param_value(param.id)) {
            param.value = *value;
        }
        param.text = plugin.value_to_text(param.id, param.value).value_or("?");
    }
    return applied;
}

// Feeds the whole signal through the plug-in and returns as many frames as came in. It activates
// and deactivates the plug-in itself, so the caller passes one that is initialised but not active.
// block_size must be at least 1, or the loop would not advance.
std::expected<WavAudio, std::string> process_audio(HostedPlugin& plugin, TestHost& host,
                                                   const WavAudio& audio,
                                                   std::uint32_t block_size) {
    if (audio.channel_count() == 0) {
        return std::unexpected("the input has no channels");
    }
    const std::size_t in_channels = port_channels(plugin, true, audio.channel_count());
    const std::size_t out_channels = port_channels(plugin, false, in_channels);
    // The smallest block is announced as 1 because the last block holds whatever is left over.
    if (!plugin.activate(static_cast<double>(audio.sample_rate), 1, block_size)) {
        return std::unexpected("activate answered false" + last_plugin_error(host));
    }
    const std::size_t frames = audio.frame_count();
    WavAudio result;
    result.sample_rate = audio.sample_rate;
    result.channels.assign(out_channels, std::vector<float>(frames));

    // The pointer lists below point into these buffers, which must not be resized while processing
    // runs.
    std::vector<std::vector<float>> in_blocks(in_channels, std::vector<float>(block_size));
    std::vector<std::vector<float>> out_blocks(out_channels, std::vector<float>(block_size));
    std::vector<float*> in_pointers;
    std::vector<float*> out_pointers;
    for (auto& block : in_blocks) {
        in_pointers.push_back(block.data());
    }
    for (auto& block : out_blocks) {
        out_pointers.push_back(block.data());
    }

    std::string failure;
    {
        WorkerThread audio_thread;
        // Set before any audio call, so a plug-in that asks the host's thread check from the
        // worker gets a true answer.
        host.set_audio_thread(audio_thread.id());
        audio_thread.run([&] {
            if (!plugin.start_processing()) {
                failure = "start_processing answered false";
                // Processing never started, so stop_processing is skipped here; a failing process
                // call only leaves the loop and still reaches it.
                return;
            }
            // With 1000 frames and a block size of 512 the calls cover 512 and then 488 frames. An
            // empty signal starts and stops processing without a process call.
            for (std::size_t at = 0; at < frames; at += block_size) {
                const auto count =
                    static_cast<std::uint32_t>(std::min<std::size_t>(block_size, frames - at));
                for (std::size_t c = 0; c < in_channels; ++c) {
                    // A mono file feeds every input channel; extra file channels are left out.
                    const auto& source = audio.channels[std::min(c, audio.channel_count() - 1)];
                    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), count,
                                in_blocks[c].begin());
                }
                const auto status = plugin.process(in_pointers, out_pointers, count);
                if (status == clap::CLAP_PROCESS_ERROR) {
                    failure = "process answered CLAP_PROCESS_ERROR at frame " + std::to_string(at);
                    break;
                }
                for (std::size_t c = 0; c < out_channels; ++c) {
                    std::copy_n(out_blocks[c].begin(), count,
                                result.channels[c].begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
            plugin.stop_processing();
        });
        // Withdrawn while the worker object still exists, so the host never goes on naming a
        // thread that has ended.
        host.set_audio_thread(std::nullopt);
    }
    // Runs on the failure path too, which is why the error is returned only afterwards.
    plugin.deactivate();
    if (!failure.empty()) {
        return std::unexpected(failure + last_plugin_error(host));
    }
    return result;
}

std::expected<RenderReport, std::string> render(const PluginLibrary& library, TestHost& host,
                                                const RenderOptions& options) {
    // Input and state files are read before the plug-in is created, so an unreadable file fails
    // early.
    WavAudio input;
    if (options.input) {
        auto read = read_wav_file(*options.input);
        if (!read) {
            return std::unexpected(read.error());
        }
        input = std::move(read->audio);
    } else {
        input = make_demo_signal();
    }
    std::optional<std::vector<std::byte>> state;
    if (options.state) {
        auto bytes = read_bytes(*options.state);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        state = std::move(*bytes);
    }

    auto plugin = HostedPlugin::create(library, host, options.plugin_id.value_or(""));
    if (!plugin) {
        return std::unexpected(plugin.error() + last_plugin_error(host));
    }
    if (!(*plugin)->init()) {
        return std::unexpected("plug-in init answered false" + last_plugin_error(host));
    }
    // The state goes in before the parameters, so that assignments on the command line override
    // what it holds.
    if (state && !(*plugin)->load_state(std::move(*state))) {
        return std::unexpected("the plug-in refused the state in " + options.state->string() +
                               last_plugin_error(host));
    }
    auto applied = apply_params(**plugin, options.params);
    if (!applied) {
        return std::unexpected(applied.error());
    }
    auto output = process_audio(**plugin, host, input, options.block_size);
    if (!output) {
        return std::unexpected(output.error());
    }
    // The plug-in is let go as soon as the audio is done; nothing below needs it.
    plugin->reset();

    if (auto written = write_wav_file(options.output, *output, options.output_format); !written) {
        return std::unexpected(written.error());
    }
    RenderReport report;
    std::error_code error;
    report.output = std::filesystem::absolute(options.output, error);
    // Failing to build an absolute path must not fail a render whose file is already written, so
    // the report falls back to the path as given.
    if (error) {
        report.output = options.output;
    }
    report.input_levels = measure_levels(input);
    report.output_levels = measure_levels(*output);
    report.frames = output->frame_count();
    report.sample_rate = output->sample_rate;
    report.channels = output->channel_count();
    report.params = std::move(*applied);
    return report;
}

std::expected<RenderReport, std::string> render(const RenderOptions& options) {
    TestHostOptions host_options;
    host_options.echo_log = true;
    // The host is declared before the library, so it is destroyed after it and still exists while
    // the entry's deinit runs.
    TestHost host(host_options);
    auto library = PluginLibrary::open(options.plugin_path);
    if (!library) {
        return std::unexpected(library.error());
    }
    return render(*library, host, options);
}

std::string format_report(const RenderReport& report) {
    char line[160];
    std::string text = "Output file: " + report.output.string() + "\n";
    for (const auto& param : report.params) {
        // The value is printed as normalised even for a parameter set from text, since it is what
        // the plug-in reported back.
        std::snprintf(line, sizeof(line), "Parameter: %s = %s (normalised %.6g)\n",
                      param.name.c_str(), param.text.c_str(), param.value);
        text += line;
    }
    std::snprintf(line, sizeof(line), "Frames: %zu at %u Hz, %zu channel(s)\n", report.frames,
                  report.sample_rate, report.channels);
    text += line;
    std::snprintf(line, sizeof(line), "Input level:  peak %.2f dBFS, RMS %.2f dBFS\n",
                  report.input_levels.peak_dbfs, report.input_levels.rms_dbfs);
    text += line;
    std::snprintf(line, sizeof(line), "Output level: peak %.2f dBFS, RMS %.2f dBFS\n",
                  report.output_levels.peak_dbfs, report.output_levels.rms_dbfs);
    text += line;
    return text;
}

} // namespace quorvane::test_host
