/*
 * Answers the host's questions about audio and note ports. The callbacks in two constant tables
 * resolve the plug-in pointer to its main-thread state and forward to functions that check the
 * calling thread and fill the host's struct. Audio ports come from a layout snapshot loaded anew
 * in each call, note ports straight from the main-thread object. Without main-thread state a count
 * is 0 and a lookup is false.
 */
#include "vartel_clavo_device_adapter/plugin/ports_extension.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "vartel_clavo_device_adapter/plugin/extension_tables.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"

namespace vartel::clavo_device_adapter {

namespace {

// The first 255 bytes at most, cut at a byte count, and a zero byte.
template <std::size_t N>
void copy_name(std::string_view name, char (&out)[N]) {
    // One byte is kept back for the terminator: with N = 256, a 300-byte name keeps bytes 0 to 254
    // and the zero lands in out[255].
    const std::size_t n = std::min(name.size(), N - 1);
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

std::uint32_t count_of(std::size_t size) {
    // Clamped before the cast, since a bare cast would wrap: a size of 2^32 would become 0.
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

// Index + 1 must stay a valid id: the top of the range is refused like any index beyond a list.
bool index_fits(std::uint32_t index, std::size_t size) {
    // The highest index that passes is CLAP_INVALID_ID - 2, which yields the id CLAP_INVALID_ID -
    // 1.
    return index < size && index < clap::CLAP_INVALID_ID - 1;
}

} // namespace

std::uint32_t audio_ports_count(PluginMainThread& main_thread, bool is_input) noexcept {
    check_tolerated_main_thread(main_thread, "audio_ports.count");
    const auto layout = main_thread.audio_ports.load();
    return count_of(is_input ? layout->inputs.size() : layout->outputs.size());
}

bool audio_ports_get(PluginMainThread& main_thread, std::uint32_t index, bool is_input,
                     clap::clap_audio_port_info* info) noexcept {
    check_tolerated_main_thread(main_thread, "audio_ports.get");
    // The layout stays alive while it is read, even if the main thread publishes a new one.
    const auto layout = main_thread.audio_ports.load();
    const auto& ports = is_input ? layout->inputs : layout->outputs;
    // The index is checked against this call's own snapshot, because the layout may have changed
    // since the host asked for the count.
    if (info == nullptr || !index_fits(index, ports.size())) {
        return false;
    }
    const quorvane::PortInfo& port = ports[index];
    *info = clap::clap_audio_port_info{};
    // Ids follow the position and are numbered per direction, so the first input and the first
    // output both have id 1.
    info->id = index + 1;
    copy_name(port.name, info->name);
    info->flags = index == 0 ? clap::CLAP_AUDIO_PORT_IS_MAIN : 0;
    // The 64-bit channel count is capped rather than truncated to the host's 32-bit field.
    info->channel_count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(port.channel_count, std::numeric_limits<std::uint32_t>::max()));
    // Only one and two channels have a named type here; a 6-channel port gets null and is
    // described by its channel count alone.
    info->port_type = port.channel_count == 1   ? clap::CLAP_PORT_MONO
                      : port.channel_count == 2 ? clap::CLAP_PORT_STEREO
                                                : nullptr;
    // No port offers in-place processing, so the host must not expect an input and an output to
    // share one buffer.
    info->in_place_pair = clap::CLAP_INVALID_ID;
    return true;
}

std::uint32_t note_ports_count(PluginMainThread& main_thread, bool is_input) noexcept {
    // The note lists are plain members with no snapshot to hold, so a failed thread check returns
    // before they are read.
    if (!check_strict_main_thread(main_thread, "note_ports.count")) {
        return 0;
    }
    return count_of(is_input ? main_thread.note_inputs.size() : main_thread.note_outputs.size());
}

bool note_ports_get(PluginMainThread& main_thread, std::uint32_t index, bool is_input,
                    clap::clap_note_port_info* info) noexcept {
    if (!check_strict_main_thread(main_thread, "note_ports.get")) {
        return false;
    }
    const auto& ports = is_input ? main_thread.note_inputs : main_thread.note_outputs;
    if (info == nullptr || !index_fits(index, ports.size())) {
        return false;
    }
    *info = clap::clap_note_port_info{};
    info->id = index + 1;
    info->supported_dialects = clap::CLAP_NOTE_DIALECT_CLAP | clap::CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = clap::CLAP_NOTE_DIALECT_CLAP;
    copy_name(ports[index].name, info->name);
    return true;
}

namespace {

PluginMainThread* main_thread_of(const clap::clap_plugin* plugin) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    // A borrowed pointer, still owned by the instance. It is null for a foreign table and also for
    // our own until init has succeeded.
    return instance != nullptr ? instance->main_thread.get() : nullptr;
}

std::uint32_t clap_audio_count(const clap::clap_plugin* plugin, bool is_input) noexcept {
    PluginMainThread* main_thread = main_thread_of(plugin);
    return main_thread != nullptr ? audio_ports_count(*main_thread, is_input) : 0;
}

bool clap_audio_get(const clap::clap_plugin* plugin, std::uint32_t index, bool is_input,
                    clap::clap_audio_port_info* info) noexcept {
    PluginMainThread* main_thread = main_thread_of(plugin);
    return main_thread != nullptr && audio_ports_get(*main_thread, index, is_input, info);
}

std::uint32_t clap_note_count(const clap::clap_plugin* plugin, bool is_input) noexcept {
    PluginMainThread* main_thread = main_thread_of(plugin);
    return main_thread != nullptr ? note_ports_count(*main_thread, is_input) : 0;
}

bool clap_note_get(const clap::clap_plugin* plugin, std::uint32_t index, bool is_input,
                   clap::clap_note_port_info* info) noexcept {
    PluginMainThread* main_thread = main_thread_of(plugin);
    return main_thread != nullptr && note_ports_get(*main_thread, index, is_input, info);
}

// Static storage keeps the tables valid after the getters below return their addresses; the
// entries must stay in the order count, get.
constexpr clap::clap_plugin_audio_ports k_audio_ports_table{clap_audio_count, clap_audio_get};
constexpr clap::clap_plugin_note_ports k_note_ports_table{clap_note_count, clap_note_get};

} // namespace

const clap::clap_plugin_audio_ports* audio_ports_extension() noexcept {
    return &k_audio_ports_table;
}

const clap::clap_plugin_note_ports* note_ports_extension() noexcept {
    return &k_note_ports_table;
}

} // namespace vartel::clavo_device_adapter
