#pragma once
// One plug-in instance as a host drives it: made by the factory's create_plugin, destroyed
// with the object. Each call goes straight to the plug-in's table, so a test can also make
// the calls a careless host makes (before init, twice, from another thread).
//
// Thread: the calls are made on whatever thread calls them; the host's rules say which thread
// that should be ([main-thread] unless noted).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clap_abi/audio_ports.hpp"
#include "clap_abi/configurable_audio_ports.hpp"
#include "clap_abi/note_ports.hpp"
#include "clap_abi/params.hpp"
#include "clap_abi/plugin.hpp"
#include "clap_abi/process.hpp"
#include "clap_abi/state.hpp"
#include "test_host/event_lists.hpp"
#include "test_host/plugin_library.hpp"
#include "test_host/test_host.hpp"

namespace quorvane::test_host {

// clap_param_info with its texts as strings.
struct ParamDescription {
    clap::clap_id id = clap::CLAP_INVALID_ID;
    clap::clap_param_info_flags flags = 0;
    std::string name;
    std::string module;
    double min_value = 0.0;
    double max_value = 0.0;
    double default_value = 0.0;
};

class HostedPlugin {
public:
    // create_plugin with the host's record; the instance is not initialised yet. An empty id
    // takes the factory's first plug-in.
    static std::expected<std::unique_ptr<HostedPlugin>, std::string>
    create(const PluginLibrary& library, const TestHost& host, std::string_view plugin_id = {});

    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;
    // destroy (the plug-in deactivates itself when the host did not).
    ~HostedPlugin();

    const clap::clap_plugin* plugin() const noexcept { return plugin_; }
    std::string_view id() const noexcept;

    bool init() noexcept;
    bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) noexcept;
    void deactivate() noexcept;
    // [audio-thread]
    bool start_processing() noexcept;
    // [audio-thread]
    void stop_processing() noexcept;
    // [audio-thread] One block of 32-bit audio on port 0. Input and output channel pointers
    // may be equal (in place). Null event lists stand for empty ones.
    clap::clap_process_status process(std::span<float* const> inputs,
                                      std::span<float* const> outputs, std::uint32_t frames,
                                      const InputEventList* in_events = nullptr,
                                      OutputEventList* out_events = nullptr) noexcept;
    // [audio-thread] The same with 64-bit channel buffers.
    clap::clap_process_status process64(std::span<double* const> inputs,
                                        std::span<double* const> outputs, std::uint32_t frames,
                                        const InputEventList* in_events = nullptr,
                                        OutputEventList* out_events = nullptr) noexcept;

    // Extension tables, asked for afresh each time (null when not offered).
    const void* extension(const char* id) const noexcept;
    const clap::clap_plugin_params* params() const noexcept;
    const clap::clap_plugin_state* state() const noexcept;
    const clap::clap_plugin_audio_ports* audio_ports() const noexcept;
    const clap::clap_plugin_note_ports* note_ports() const noexcept;

    // clap.params, answers unwrapped; none when the call failed or the extension is missing.
    std::uint32_t param_count() const noexcept;
    std::optional<ParamDescription> param_info(std::uint32_t index) const;
    std::vector<ParamDescription> param_infos() const;
    std::optional<double> param_value(clap::clap_id id) const noexcept;
    std::optional<std::string> value_to_text(clap::clap_id id, double value,
                                             std::uint32_t capacity = 256) const;
    std::optional<double> text_to_value(clap::clap_id id, const std::string& text) const noexcept;
    // [main-thread while inactive, audio-thread while active]
    void flush(const InputEventList& in, OutputEventList& out) const noexcept;

    // clap.state through in-memory streams; max_chunk limits the bytes per stream call.
    std::expected<std::vector<std::byte>, std::string> save_state(std::size_t max_chunk = 0) const;
    bool load_state(std::vector<std::byte> bytes, std::size_t max_chunk = 0) const;

    // clap.audio-ports of port 0 in the direction given; none when missing.
    std::optional<clap::clap_audio_port_info> audio_port(bool is_input,
                                                         std::uint32_t index = 0) const noexcept;

private:
    HostedPlugin(const clap::clap_plugin* plugin) noexcept
        : plugin_(plugin) {}
    // Port 0 in each direction given by its buffer record, or none (null) in that direction.
    clap::clap_process_status process_ports(const clap::clap_audio_buffer* input,
                                            clap::clap_audio_buffer* output, std::uint32_t frames,
                                            const InputEventList* in_events,
                                            OutputEventList* out_events) noexcept;

    const clap::clap_plugin* plugin_;
    std::int64_t steady_time_ = 0;
};

} // namespace quorvane::test_host
