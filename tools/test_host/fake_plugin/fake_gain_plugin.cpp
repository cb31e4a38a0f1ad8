// The fake gain plug-in.
#include "fake_gain_plugin.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "clap_abi/clap.hpp"

namespace quorvane::test_host::fake {
namespace {

// Instances created and not yet destroyed, across the whole module.
std::atomic<int> g_instances{0};
// Calls of entry_init less calls of entry_deinit, so a host that pairs them brings it back to
// zero.
std::atomic<int> g_inits{0};

// The null pointer ends the list; readers have no other way to find its length.
const char* const k_features[] = {"audio-effect", nullptr};
const clap::clap_plugin_descriptor k_descriptor = {
    clap::clap_version{1, 2, 2}, k_plugin_id, "Fake Gain", "", "", "", "", "0.0.1", "", k_features};

// One plug-in instance. It contains the clap_plugin the host holds, whose plugin_data points back
// to the Instance, so it must stay at one address from factory_create to plugin_destroy. The host
// pointer is borrowed and never freed here.
struct Instance {
    clap::clap_plugin plugin{};
    const clap::clap_host* host = nullptr;
    bool initialised = false;
    bool active = false;
    // Normalised, 0 to 1. The gain applied is twice this, so the default 0.5 passes the signal
    // unchanged.
    double value = 0.5;
};

Instance* instance(const clap::clap_plugin* plugin) {
    return plugin == nullptr ? nullptr : static_cast<Instance*>(plugin->plugin_data);
}

// Logging is optional: the extension is looked up on each call, and the message is dropped if the
// host does not offer it.
void host_log(const Instance& self, clap::clap_log_severity severity, const char* text) {
    const auto* log = static_cast<const clap::clap_host_log*>(
        self.host->get_extension(self.host, clap::CLAP_EXT_LOG));
    if (log != nullptr && log->log != nullptr) {
        log->log(self.host, severity, text);
    }
}

// A host without the thread-check extension gets the benefit of the doubt and is treated as being
// on its main thread.
bool on_host_main_thread(const Instance& self) {
    const auto* check = static_cast<const clap::clap_host_thread_check*>(
        self.host->get_extension(self.host, clap::CLAP_EXT_THREAD_CHECK));
    return check == nullptr || check->is_main_thread == nullptr || check->is_main_thread(self.host);
}

// Refuses to initialise off the host's main thread and reports the host as misbehaving. The flag
// stays false in that case, so a later activate fails as well.
bool plugin_init(const clap::clap_plugin* plugin) {
    Instance* self = instance(plugin);
    if (!on_host_main_thread(*self)) {
        host_log(*self, clap::CLAP_LOG_HOST_MISBEHAVING, "fake: init off the main thread");
        return false;
    }
    self->initialised = true;
    host_log(*self, clap::CLAP_LOG_INFO, "fake: init");
    return true;
}

// The clap_plugin is a member of the deleted Instance, so the host's pointer is dead once this
// returns.
void plugin_destroy(const clap::clap_plugin* plugin) {
    delete instance(plugin);
    --g_instances;
}

// Succeeds only after init and while inactive, otherwise logs which rule was broken. Sample rate
// and frame limits are ignored because a plain gain depends on neither.
bool plugin_activate(const clap::clap_plugin* plugin, double, std::uint32_t, std::uint32_t) {
    Instance* self = instance(plugin);
    if (!self->initialised || self->active) {
        host_log(*self, clap::CLAP_LOG_ERROR,
                 self->active ? "fake: already active" : "fake: activate before init");
        return false;
    }
    self->active = true;
    return true;
}

void plugin_deactivate(const clap::clap_plugin* plugin) {
    instance(plugin)->active = false;
}

bool plugin_start_processing(const clap::clap_plugin*) {
    return true;
}
void plugin_stop_processing(const clap::clap_plugin*) {}
void plugin_reset(const clap::clap_plugin*) {}

// Shared by process and flush. Events from other spaces, of other types or for parameters other
// than 1 are passed over without an error.
void apply_param_events(Instance& self, const clap::clap_input_events* in, std::uint32_t index) {
    const auto* header = in->get(in, index);
    if (header != nullptr && header->space_id == clap::CLAP_CORE_EVENT_SPACE_ID &&
        header->type == clap::CLAP_EVENT_PARAM_VALUE) {
        // The header is the first member of the event struct, so once space and type match, the
        // pointer can be read as the full event.
        const auto* event = reinterpret_cast<const clap::clap_event_param_value*>(header);
        if (event->param_id == 1) {
            // Clamps to the declared range: 1.7 is stored as 1 and −0.2 as 0.
            self.value = event->value < 0.0 ? 0.0 : (event->value > 1.0 ? 1.0 : event->value);
        }
    }
}

// Applies parameter changes at their exact frame. An event at time 64 that sets 1.0 leaves frames
// 0 to 63 at the old gain and doubles the signal from frame 64 on. The value is kept in the
// Instance, so the next block continues with it.
clap::clap_process_status plugin_process(const clap::clap_plugin* plugin,
                                         const clap::clap_process* process) {
    Instance* self = instance(plugin);
    if (!self->active) {
        host_log(*self, clap::CLAP_LOG_ERROR, "fake: process while inactive");
        return clap::CLAP_PROCESS_ERROR;
    }
    // Only the first input and the first output port are used, and both must exist.
    if (process->audio_inputs_count < 1 || process->audio_outputs_count < 1) {
        return clap::CLAP_PROCESS_ERROR;
    }
    const auto& in = process->audio_inputs[0];
    const auto& out = process->audio_outputs[0];
    const std::uint32_t events = process->in_events->size(process->in_events);
    std::uint32_t next = 0;
    for (std::uint32_t frame = 0; frame < process->frames_count; ++frame) {
        // Relies on events being sorted by time, as CLAP requires. `next` only moves forward, so
        // each event is applied once, and several at the same frame take effect in list order, the
        // last one winning.
        while (next < events && process->in_events->get(process->in_events, next)->time <= frame) {
            apply_param_events(*self, process->in_events, next++);
        }
        const float gain = static_cast<float>(2.0 * self->value);
        for (std::uint32_t c = 0; c < out.channel_count; ++c) {
            // Output channels with no matching input channel are filled with silence, not left
            // with old buffer contents.
            const float x = c < in.channel_count ? in.data32[c][frame] : 0.0f;
            out.data32[c][frame] = x * gain;
        }
    }
    return clap::CLAP_PROCESS_CONTINUE;
}

std::uint32_t params_count(const clap::clap_plugin*) {
    return 1;
}

// Range and default match the clamp in apply_param_events and the initial value of Instance;
// change them together. The struct is cleared first, so fields not set here read as zero.
bool params_get_info(const clap::clap_plugin*, std::uint32_t index, clap::clap_param_info* info) {
    if (index != 0) {
        return false;
    }
    *info = clap::clap_param_info{};
    info->id = 1;
    info->flags = clap::CLAP_PARAM_IS_AUTOMATABLE;
    std::strcpy(info->name, "Gain");
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.5;
    return true;
}

bool params_get_value(const clap::clap_plugin* plugin, clap::clap_id id, double* value) {
    if (id != 1) {
        return false;
    }
    *value = instance(plugin)->value;
    return true;
}

// Shows the gain, not the stored value: 0.5 becomes "1.00x".
bool params_value_to_text(const clap::clap_plugin*, clap::clap_id id, double value, char* buffer,
                          std::uint32_t capacity) {
    if (id != 1) {
        return false;
    }
    std::snprintf(buffer, capacity, "%.2fx", 2.0 * value);
    return true;
}

// Inverse of params_value_to_text: "1.50x" and "1.5" both give 0.75. Text without a leading
// number, or with anything but a single x after it, is refused and *value is left untouched.
bool params_text_to_value(const clap::clap_plugin*, clap::clap_id id, const char* text,
                          double* value) {
    char* end = nullptr;
    const double gain = std::strtod(text, &end);
    if (id != 1 || end == text || (*end != '\0' && std::strcmp(end, "x") != 0)) {
        return false;
    }
    *value = gain / 2.0;
    return true;
}

// Applies the whole list at once and ignores event times, as there are no frames to align them
// with.
void params_flush(const clap::clap_plugin* plugin, const clap::clap_input_events* in,
                  const clap::clap_output_events*) {
    for (std::uint32_t i = 0; i < in->size(in); ++i) {
        apply_param_events(*instance(plugin), in, i);
    }
}

// The state is the raw bytes of one double, in the machine's own byte order.
bool state_save(const clap::clap_plugin* plugin, const clap::clap_ostream* stream) {
    const double value = instance(plugin)->value;
    const auto* bytes = reinterpret_cast<const char*>(&value);
    std::uint64_t written = 0;
    // A stream may accept fewer bytes than offered, so writing continues from where it stopped. A
    // count of zero or less ends the save as failed.
    while (written < sizeof(value)) {
        const auto count = stream->write(stream, bytes + written, sizeof(value) - written);
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::uint64_t>(count);
    }
    return true;
}

// Reads into a local and stores it only after all checks, so a failed load leaves the current
// value as it was.
bool state_load(const clap::clap_plugin* plugin, const clap::clap_istream* stream) {
    double value = 0.0;
    auto* bytes = reinterpret_cast<char*>(&value);
    std::uint64_t read = 0;
    for (;;) {
        char spare = 0;
        // Once the double is complete, one more byte is requested to prove that the stream ends
        // there. A count of 0 is the wanted answer; 1 means the state is too long.
        const auto count = read < sizeof(value)
                               ? stream->read(stream, bytes + read, sizeof(value) - read)
                               : stream->read(stream, &spare, 1);
        if (count < 0 || (count > 0 && read == sizeof(value))) {
            return false; // an error, or more bytes than a state holds
        }
        if (count == 0) {
            break;
        }
        read += static_cast<std::uint64_t>(count);
    }
    // Rejects a truncated state and any value out of range. Written as a negated range test so
    // that NaN, which fails every comparison, is refused too.
    if (read != sizeof(value) || !(value >= 0.0 && value <= 1.0)) {
        return false;
    }
    instance(plugin)->value = value;
    return true;
}

// The direction flag is ignored: inputs and outputs each have the same single stereo port.
std::uint32_t audio_ports_count(const clap::clap_plugin*, bool) {
    return 1;
}

bool audio_ports_get(const clap::clap_plugin*, std::uint32_t index, bool,
                     clap::clap_audio_port_info* info) {
    if (index != 0) {
        return false;
    }
    *info = clap::clap_audio_port_info{};
    info->id = 1;
    std::strcpy(info->name, "Main");
    info->flags = clap::CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = clap::CLAP_PORT_STEREO;
    // Declares no in-place pair, so the host is not offered a shared buffer for input and output.
    info->in_place_pair = clap::CLAP_INVALID_ID;
    return true;
}

// Filled by position, so the order has to follow the struct's. The extension tables are constant
// and shared by all instances, which find their own data through the plugin argument.
const clap::clap_plugin_params k_params = {
    &params_count,         &params_get_info,      &params_get_value,
    &params_value_to_text, &params_text_to_value, &params_flush,
};
const clap::clap_plugin_state k_state = {&state_save, &state_load};
const clap::clap_plugin_audio_ports k_audio_ports = {&audio_ports_count, &audio_ports_get};

const void* plugin_get_extension(const clap::clap_plugin*, const char* id) {
    if (std::strcmp(id, clap::CLAP_EXT_PARAMS) == 0) {
        return &k_params;
    }
    if (std::strcmp(id, clap::CLAP_EXT_STATE) == 0) {
        return &k_state;
    }
    if (std::strcmp(id, clap::CLAP_EXT_AUDIO_PORTS) == 0) {
        return &k_audio_ports;
    }
    return nullptr;
}

void plugin_on_main_thread(const clap::clap_plugin*) {}

std::uint32_t factory_count(const clap::clap_plugin_factory*) {
    return 1;
}

const clap::clap_plugin_descriptor* factory_descriptor(const clap::clap_plugin_factory*,
                                                       std::uint32_t index) {
    return index == 0 ? &k_descriptor : nullptr;
}

// Hands out a new instance for the one known id, otherwise null. The host owns the result and
// gives it back through the plug-in's destroy function.
const clap::clap_plugin* factory_create(const clap::clap_plugin_factory*,
                                        const clap::clap_host* host, const char* id) {
    if (host == nullptr || id == nullptr || std::strcmp(id, k_plugin_id) != 0) {
        return nullptr;
    }
    // Allocation failure becomes a null result, so no exception crosses the C interface.
    auto* self = new (std::nothrow) Instance;
    if (self == nullptr) {
        return nullptr;
    }
    self->host = host;
    // `self` goes into plugin_data, from where instance() recovers it in each callback.
    self->plugin = clap::clap_plugin{&k_descriptor,
                                     self,
                                     &plugin_init,
                                     &plugin_destroy,
                                     &plugin_activate,
                                     &plugin_deactivate,
                                     &plugin_start_processing,
                                     &plugin_stop_processing,
                                     &plugin_reset,
                                     &plugin_process,
                                     &plugin_get_extension,
                                     &plugin_on_main_thread};
    ++g_instances;
    return &self->plugin;
}

const clap::clap_plugin_factory k_factory = {&factory_count, &factory_descriptor, &factory_create};

} // namespace

bool entry_init(const char*) noexcept {
    ++g_inits;
    return true;
}

void entry_deinit() noexcept {
    --g_inits;
}

const void* entry_get_factory(const char* factory_id) noexcept {
    if (factory_id != nullptr && std::strcmp(factory_id, clap::CLAP_PLUGIN_FACTORY_ID) == 0) {
        return &k_factory;
    }
    return nullptr;
}

// Gives code linked with this source the same entry functions without loading a library. The
// static object is built once and stays valid until the program ends.
const clap::clap_plugin_entry* fake_gain_entry() noexcept {
    static const clap::clap_plugin_entry entry = {clap::clap_version{1, 2, 2}, &entry_init,
                                                  &entry_deinit, &entry_get_factory};
    return &entry;
}

int live_instances() noexcept {
    return g_instances.load();
}

int entry_init_count() noexcept {
    return g_inits.load();
}

} // namespace quorvane::test_host::fake
