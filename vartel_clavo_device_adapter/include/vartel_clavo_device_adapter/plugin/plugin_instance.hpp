#pragma once
// The CLAP plug-in object of one instance: the callback table the host holds, the host handle,
// the start data until `init`, then the main-thread record, and the audio processor while the
// host keeps the instance active.
//
// Every callback answers its failure value for a null or foreign plug-in pointer, and a
// failure never leaves a callback as an exception.
#include <memory>
#include <optional>
#include <string_view>

#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_shared.hpp"

namespace vartel::clavo_device_adapter {

struct PluginMainThread;
class PluginAudioProcessor;

struct PluginInstance {
    clap::clap_plugin clap{};                              // clap.plugin_data points back here
    const clap::clap_host* host = nullptr;                 // as given to create_plugin
    std::optional<PluginShared> start_data;                // until init has run
    std::shared_ptr<const PluginShared> shared;            // from a successful init
    std::unique_ptr<PluginMainThread> main_thread;         // from a successful init
    std::unique_ptr<PluginAudioProcessor> audio_processor; // between activate and deactivate
    // [main-thread] A host's destroy that arrives inside one of our gui calls (from a message
    // the editor's build pumped) waits until the outermost gui call has returned.
    int gui_calls_on_stack = 0;
    bool destroy_deferred = false;

    PluginInstance();
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
};

// [any-thread] The instance behind a CLAP plug-in pointer; null for a null pointer or one
// that is not ours.
PluginInstance* plugin_instance(const clap::clap_plugin* plugin) noexcept;

// [any-thread] Creates the CLAP plug-in object that `create_plugin` answers; the host owns it
// until it calls `destroy`. The start data is kept until the host calls `init`.
const clap::clap_plugin* create_plugin_instance(const clap::clap_host* host,
                                                const clap::clap_plugin_descriptor* descriptor,
                                                PluginShared start_data);

// The instance's teardown (what the host's destroy does); frees `instance`.
void destroy_plugin_instance(PluginInstance* instance) noexcept;

// Failure texts of the plug-in object's own callbacks.
inline constexpr char k_plugin_not_initialized[] = "Plugin was not initialized";
inline constexpr char k_plugin_already_initialized[] = "Plugin was already initialized";
inline constexpr char k_plugin_already_activated[] = "Plugin was already activated";
inline constexpr char k_plugin_not_activated[] =
    "Plugin was not activated before calling a audio-thread method";

// [any-thread] Writes a callback's failure text to the host's log extension at error
// severity, unchanged; a host without that extension gets it on standard error prefixed with
// "[CLAP_PLUGIN_ERROR] ". Never fails; allocates nothing for texts under 512 bytes (longer
// ones are cut there), so the audio thread may use it on its failure paths.
void report_host_failure(const clap::clap_host* host, std::string_view text) noexcept;

} // namespace vartel::clavo_device_adapter
