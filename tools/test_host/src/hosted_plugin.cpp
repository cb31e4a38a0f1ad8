// Driving one plug-in instance through its CLAP tables.
#include "test_host/hosted_plugin.hpp"

#include <cstring>

#include "test_host/memory_streams.hpp"

namespace quorvane::test_host {

// Wraps one CLAP plug-in instance, from creation by the library's factory to its destruction,
// behind C++ calls that check the table entries they use for null. Audio of either sample width is
// packed into at most one input and one output port and passes through a shared process step that
// also keeps the running sample time. Parameter, state and port queries look up the matching
// extension on each call and report its absence as an empty or failed result. Creation does not
// initialise the plug-in: CLAP's order is init, activate, start_processing, process, then
// stop_processing and deactivate before destruction.
std::expected<std::unique_ptr<HostedPlugin>, std::string>
HostedPlugin::create(const PluginLibrary& library, const TestHost& host,
                     std::string_view plugin_id) {
    const auto* factory = library.plugin_factory();
    if (factory == nullptr || factory->get_plugin_count == nullptr ||
        factory->get_plugin_descriptor == nullptr || factory->create_plugin == nullptr) {
        return std::unexpected("the library offers no usable clap.plugin-factory");
    }
    // The copy gives create_plugin a null-terminated string, which a string_view does not promise.
    std::string id(plugin_id);
    // An empty id selects the factory's first plug-in, so a library with a single plug-in needs no
    // id.
    if (id.empty()) {
        if (factory->get_plugin_count(factory) == 0) {
            return std::unexpected("the plug-in factory lists no plug-in");
        }
        const auto* descriptor = factory->get_plugin_descriptor(factory, 0);
        if (descriptor == nullptr || descriptor->id == nullptr) {
            return std::unexpected("the plug-in factory's first descriptor is missing");
        }
        id = descriptor->id;
    }
    const auto* plugin = factory->create_plugin(factory, host.clap_host(), id.c_str());
    if (plugin == nullptr) {
        return std::unexpected("create_plugin refused the plug-in id '" + id + "'");
    }
    // From here the wrapper owns the instance and destroys it in its destructor.
    return std::unique_ptr<HostedPlugin>(new HostedPlugin(plugin));
}

// Calls destroy and nothing else: an instance still processing or active has to be stopped and
// deactivated by the caller first.
HostedPlugin::~HostedPlugin() {
    if (plugin_ != nullptr && plugin_->destroy != nullptr) {
        plugin_->destroy(plugin_);
    }
}

// The view points into the plug-in's own descriptor, so it must not be used after the library is
// unloaded.
std::string_view HostedPlugin::id() const noexcept {
    if (plugin_->desc == nullptr || plugin_->desc->id == nullptr) {
        return {};
    }
    return plugin_->desc->id;
}

// A missing entry answers false, just as a refusal by the plug-in does; activate and
// start_processing follow the same rule.
bool HostedPlugin::init() noexcept {
    return plugin_->init != nullptr && plugin_->init(plugin_);
}

bool HostedPlugin::activate(double sample_rate, std::uint32_t min_frames,
                            std::uint32_t max_frames) noexcept {
    return plugin_->activate != nullptr &&
           plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
}

void HostedPlugin::deactivate() noexcept {
    if (plugin_->deactivate != nullptr) {
        plugin_->deactivate(plugin_);
    }
}

bool HostedPlugin::start_processing() noexcept {
    return plugin_->start_processing != nullptr && plugin_->start_processing(plugin_);
}

void HostedPlugin::stop_processing() noexcept {
    if (plugin_->stop_processing != nullptr) {
        plugin_->stop_processing(plugin_);
    }
}

namespace {

// Stand behind the constant tables below, so a caller that passes no event list still gives the
// plug-in callable tables: no input events, and every push refused.
std::uint32_t empty_size(const clap::clap_input_events*) noexcept {
    return 0;
}
const clap::clap_event_header* empty_get(const clap::clap_input_events*, std::uint32_t) noexcept {
    return nullptr;
}
bool refuse_push(const clap::clap_output_events*, const clap::clap_event_header*) noexcept {
    return false;
}
constexpr clap::clap_input_events k_no_input_events{nullptr, &empty_size, &empty_get};
constexpr clap::clap_output_events k_no_output_events{nullptr, &refuse_push};

} // namespace

clap::clap_process_status HostedPlugin::process(std::span<float* const> inputs,
                                                std::span<float* const> outputs,
                                                std::uint32_t frames,
                                                const InputEventList* in_events,
                                                OutputEventList* out_events) noexcept {
    clap::clap_audio_buffer input{};
    // The cast only drops const from the pointer array, because CLAP declares the field as
    // float**. data64 stays null from the zero initialisation, which marks the buffer as 32-bit.
    input.data32 = const_cast<float**>(inputs.data());
    input.channel_count = static_cast<std::uint32_t>(inputs.size());
    clap::clap_audio_buffer output{};
    output.data32 = const_cast<float**>(outputs.data());
    output.channel_count = static_cast<std::uint32_t>(outputs.size());
    // An empty span means no port at all, which differs from a port with zero channels.
    return process_ports(inputs.empty() ? nullptr : &input, outputs.empty() ? nullptr : &output,
                         frames, in_events, out_events);
}

// Differs from process only in filling data64 and leaving data32 null. Whether the plug-in accepts
// 64-bit buffers is for the caller to find out beforehand.
clap::clap_process_status HostedPlugin::process64(std::span<double* const> inputs,
                                                  std::span<double* const> outputs,
                                                  std::uint32_t frames,
                                                  const InputEventList* in_events,
                                                  OutputEventList* out_events) noexcept {
    clap::clap_audio_buffer input{};
    input.data64 = const_cast<double**>(inputs.data());
    input.channel_count = static_cast<std::uint32_t>(inputs.size());
    clap::clap_audio_buffer output{};
    output.data64 = const_cast<double**>(outputs.data());
    output.channel_count = static_cast<std::uint32_t>(outputs.size());
    return process_ports(inputs.empty() ? nullptr : &input, outputs.empty() ? nullptr : &output,
                         frames, in_events, out_events);
}

// Both sample widths meet here, so timing and event handling are the same for each. The frame
// count is passed on unchecked: every channel buffer must hold at least that many samples.
clap::clap_process_status HostedPlugin::process_ports(const clap::clap_audio_buffer* input,
                                                      clap::clap_audio_buffer* output,
                                                      std::uint32_t frames,
                                                      const InputEventList* in_events,
                                                      OutputEventList* out_events) noexcept {
    if (plugin_->process == nullptr) {
        return clap::CLAP_PROCESS_ERROR;
    }
    clap::clap_process process{};
    process.steady_time = steady_time_;
    process.frames_count = frames;
    // In CLAP a null transport means a free-running host, without tempo or song position.
    process.transport = nullptr;
    process.audio_inputs = input;
    process.audio_inputs_count = input != nullptr ? 1 : 0;
    process.audio_outputs = output;
    process.audio_outputs_count = output != nullptr ? 1 : 0;
    process.in_events = in_events != nullptr ? in_events->list() : &k_no_input_events;
    process.out_events = out_events != nullptr ? out_events->list() : &k_no_output_events;
    const auto status = plugin_->process(plugin_, &process);
    // Advances after the call whatever the status, so time stays continuous across a failed block:
    // after two blocks of 512 frames the next one starts 1024 later than the first. If the plug-in
    // has no process entry, the early return leaves it unchanged.
    steady_time_ += frames;
    return status;
}

// Returns an untyped table that belongs to the plug-in; the typed accessors below cast it
// according to the id they ask for, so id and type must match.
const void* HostedPlugin::extension(const char* id) const noexcept {
    if (plugin_->get_extension == nullptr) {
        return nullptr;
    }
    return plugin_->get_extension(plugin_, id);
}

const clap::clap_plugin_params* HostedPlugin::params() const noexcept {
    return static_cast<const clap::clap_plugin_params*>(extension(clap::CLAP_EXT_PARAMS));
}

const clap::clap_plugin_state* HostedPlugin::state() const noexcept {
    return static_cast<const clap::clap_plugin_state*>(extension(clap::CLAP_EXT_STATE));
}

const clap::clap_plugin_audio_ports* HostedPlugin::audio_ports() const noexcept {
    return static_cast<const clap::clap_plugin_audio_ports*>(extension(clap::CLAP_EXT_AUDIO_PORTS));
}

const clap::clap_plugin_note_ports* HostedPlugin::note_ports() const noexcept {
    return static_cast<const clap::clap_plugin_note_ports*>(extension(clap::CLAP_EXT_NOTE_PORTS));
}

// Zero stands both for a plug-in without parameters and for one that lacks the extension.
std::uint32_t HostedPlugin::param_count() const noexcept {
    const auto* ext = params();
    return ext != nullptr && ext->count != nullptr ? ext->count(plugin_) : 0;
}

std::optional<ParamDescription> HostedPlugin::param_info(std::uint32_t index) const {
    const auto* ext = params();
    if (ext == nullptr || ext->get_info == nullptr) {
        return std::nullopt;
    }
    clap::clap_param_info info{};
    if (!ext->get_info(plugin_, index, &info)) {
        return std::nullopt;
    }
    ParamDescription description;
    description.id = info.id;
    description.flags = info.flags;
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read within bounds.
    description.name.assign(info.name, strnlen(info.name, sizeof(info.name)));
    description.module.assign(info.module, strnlen(info.module, sizeof(info.module)));
    description.min_value = info.min_value;
    description.max_value = info.max_value;
    description.default_value = info.default_value;
    return description;
}

// Entries whose info call fails are left out, so a position in the result can differ from the CLAP
// index: if index 1 of 3 fails, index 2 ends up at position 1. Use the id to identify a parameter.
std::vector<ParamDescription> HostedPlugin::param_infos() const {
    std::vector<ParamDescription> infos;
    const auto count = param_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto info = param_info(i)) {
            infos.push_back(std::move(*info));
        }
    }
    return infos;
}

std::optional<double> HostedPlugin::param_value(clap::clap_id id) const noexcept {
    const auto* ext = params();
    double value = 0.0;
    // Uses the parameter id, not its index. An empty result covers a missing extension, a missing
    // entry and a refused id alike.
    if (ext == nullptr || ext->get_value == nullptr || !ext->get_value(plugin_, id, &value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> HostedPlugin::value_to_text(clap::clap_id id, double value,
                                                       std::uint32_t capacity) const {
    const auto* ext = params();
    if (ext == nullptr || ext->value_to_text == nullptr || capacity == 0) {
        return std::nullopt;
    }
    // One guard byte past the capacity shows an overrun.
    std::vector<char> buffer(capacity + 1, '\x7f');
    if (!ext->value_to_text(plugin_, id, value, buffer.data(), capacity)) {
        return std::nullopt;
    }
    // With a capacity of 4 the buffer has 5 bytes, and buffer[4] must still hold the fill value
    // after the call. An overrun is returned as a marker text, so it can be told from a refusal,
    // which gives nullopt.
    if (buffer[capacity] != '\x7f') {
        return std::string("<value_to_text wrote past the buffer>");
    }
    // Without a terminator the text runs to the full capacity, and bytes the plug-in left
    // untouched show up as the fill character.
    return std::string(buffer.data(), strnlen(buffer.data(), capacity));
}

std::optional<double> HostedPlugin::text_to_value(clap::clap_id id,
                                                  const std::string& text) const noexcept {
    const auto* ext = params();
    double value = 0.0;
    if (ext == nullptr || ext->text_to_value == nullptr ||
        !ext->text_to_value(plugin_, id, text.c_str(), &value)) {
        return std::nullopt;
    }
    return value;
}

// Passes parameter events outside of process. Without the extension it does nothing and gives no
// sign of it. The input list is not cleared, so its events would be sent again by a second call.
void HostedPlugin::flush(const InputEventList& in, OutputEventList& out) const noexcept {
    const auto* ext = params();
    if (ext != nullptr && ext->flush != nullptr) {
        ext->flush(plugin_, in.list(), out.list());
    }
}

std::expected<std::vector<std::byte>, std::string>
HostedPlugin::save_state(std::size_t max_chunk) const {
    const auto* ext = state();
    if (ext == nullptr || ext->save == nullptr) {
        return std::unexpected("the plug-in offers no clap.state");
    }
    // A non-zero max_chunk limits how much each write accepts, which makes the plug-in show that
    // it carries on after a partial write; 0 sets no limit.
    MemoryOStream stream(max_chunk);
    if (!ext->save(plugin_, stream.stream())) {
        return std::unexpected("clap.state save answered false");
    }
    return stream.bytes();
}

bool HostedPlugin::load_state(std::vector<std::byte> bytes, std::size_t max_chunk) const {
    const auto* ext = state();
    if (ext == nullptr || ext->load == nullptr) {
        return false;
    }
    // The stream lives on this stack frame, so the plug-in may read from it only during load.
    MemoryIStream stream(std::move(bytes), max_chunk);
    return ext->load(plugin_, stream.stream());
}

std::optional<clap::clap_audio_port_info>
HostedPlugin::audio_port(bool is_input, std::uint32_t index) const noexcept {
    const auto* ext = audio_ports();
    if (ext == nullptr || ext->count == nullptr || ext->get == nullptr) {
        return std::nullopt;
    }
    // Checks the index against the count first, so get is never asked for a port beyond those the
    // plug-in reports.
    if (index >= ext->count(plugin_, is_input)) {
        return std::nullopt;
    }
    clap::clap_audio_port_info info{};
    if (!ext->get(plugin_, index, is_input, &info)) {
        return std::nullopt;
    }
    return info;
}

} // namespace quorvane::test_host
