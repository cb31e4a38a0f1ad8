// The CLAP plug-in object: its callback table and the wiring of each callback to the
// instance's init, audio side and teardown.
//
// Every callback is noexcept at the ABI: a failure becomes the callback's failure answer and
// its text goes to the host's log (`report_host_failure`); nothing unwinds into the host.
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"

#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "clap_abi/log.hpp"
#include "clap_abi/process.hpp"
#include "vartel_clavo_device_adapter/plugin/audio_processor.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_extensions.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_init.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"

namespace vartel::clavo_device_adapter {

namespace {

constexpr std::size_t k_failure_text_capacity = 512;

// Runs `body`; an exception leaving it is written to the host as the callback's failure and
// `failed` is answered.
template <class Result, class Body>
Result guarded(const clap::clap_host* host, Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        report_host_failure(host, e.what());
    } catch (...) {
        report_host_failure(host, "unknown failure in a plug-in callback");
    }
    return failed;
}

bool cb_init(const clap::clap_plugin* plugin) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr) {
        return false;
    }
    return guarded(instance->host, false, [&] {
        if (!instance->start_data) {
            report_host_failure(instance->host, instance->main_thread != nullptr
                                                    ? k_plugin_already_initialized
                                                    : k_plugin_not_initialized);
            return false;
        }
        // Runs once: the start data is consumed whatever the outcome.
        PluginShared start_data = std::move(*instance->start_data);
        instance->start_data.reset();
        auto made = instantiate_plugin(start_data, instance->host);
        if (!made) {
            report_host_failure(instance->host, made.error());
            return false;
        }
        instance->shared = (*made)->shared;
        instance->main_thread = std::move(*made);
        return true;
    });
}

void cb_destroy(const clap::clap_plugin* plugin) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr) {
        return;
    }
    if (instance->gui_calls_on_stack > 0) {
        instance->destroy_deferred = true; // the outermost gui call finishes the teardown
        return;
    }
    destroy_plugin_instance(instance);
}

} // namespace

void destroy_plugin_instance(PluginInstance* instance) noexcept {
    guarded(instance->host, 0, [&] {
        if (instance->main_thread != nullptr) {
            end_editor(*instance->main_thread);
        }
        if (instance->audio_processor != nullptr && instance->main_thread != nullptr) {
            audio_processor_deactivate(std::move(instance->audio_processor),
                                       *instance->main_thread);
        }
        drop_plugin_main_thread(std::move(instance->main_thread));
        return 0;
    });
    delete instance;
}

namespace {

bool cb_activate(const clap::clap_plugin* plugin, double sample_rate, std::uint32_t min_frames,
                 std::uint32_t max_frames) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr) {
        return false;
    }
    return guarded(instance->host, false, [&] {
        if (instance->main_thread == nullptr || instance->shared == nullptr) {
            report_host_failure(instance->host, k_plugin_not_initialized);
            return false;
        }
        if (instance->audio_processor != nullptr) {
            report_host_failure(instance->host, k_plugin_already_activated);
            return false;
        }
        auto made = audio_processor_activate(*instance->main_thread, *instance->shared, sample_rate,
                                             min_frames, max_frames);
        if (!made) {
            report_host_failure(instance->host, made.error());
            return false;
        }
        instance->audio_processor = std::move(*made);
        return true;
    });
}

void cb_deactivate(const clap::clap_plugin* plugin) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr) {
        return;
    }
    guarded(instance->host, 0, [&] {
        if (instance->audio_processor == nullptr || instance->main_thread == nullptr) {
            report_host_failure(instance->host, k_plugin_not_activated);
            return 0;
        }
        audio_processor_deactivate(std::move(instance->audio_processor), *instance->main_thread);
        return 0;
    });
}

// The processor was started when it was built; the host's start only needs an active
// instance.
bool cb_start_processing(const clap::clap_plugin* plugin) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr) {
        return false;
    }
    if (instance->audio_processor == nullptr) {
        report_host_failure(instance->host, k_plugin_not_activated);
        return false;
    }
    return true;
}

void cb_stop_processing(const clap::clap_plugin*) noexcept {}

void cb_reset(const clap::clap_plugin*) noexcept {}

// [audio-thread] no allocation, no lock on the normal path.
clap::clap_process_status cb_process(const clap::clap_plugin* plugin,
                                     const clap::clap_process* process) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || process == nullptr) {
        return clap::CLAP_PROCESS_ERROR;
    }
    if (instance->audio_processor == nullptr) {
        report_host_failure(instance->host, k_plugin_not_activated);
        return clap::CLAP_PROCESS_ERROR;
    }
    auto status = audio_processor_process(*instance->audio_processor, *process);
    if (!status) {
        report_host_failure(instance->host, status.error());
        return clap::CLAP_PROCESS_ERROR;
    }
    return *status;
}

const void* cb_get_extension(const clap::clap_plugin* plugin, const char* id) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    if (instance == nullptr || id == nullptr) {
        return nullptr;
    }
    return declare_extensions(id, instance->shared.get());
}

void cb_on_main_thread(const clap::clap_plugin*) noexcept {}

} // namespace

PluginInstance::PluginInstance() = default;
PluginInstance::~PluginInstance() = default;

PluginInstance* plugin_instance(const clap::clap_plugin* plugin) noexcept {
    // Our table is recognised by its init entry; anything else is not ours.
    if (plugin == nullptr || plugin->init != &cb_init || plugin->plugin_data == nullptr) {
        return nullptr;
    }
    return static_cast<PluginInstance*>(plugin->plugin_data);
}

const clap::clap_plugin* create_plugin_instance(const clap::clap_host* host,
                                                const clap::clap_plugin_descriptor* descriptor,
                                                PluginShared start_data) {
    auto instance = std::make_unique<PluginInstance>();
    instance->host = host;
    instance->start_data.emplace(std::move(start_data));
    clap::clap_plugin& table = instance->clap;
    table.desc = descriptor;
    table.plugin_data = instance.get();
    table.init = &cb_init;
    table.destroy = &cb_destroy;
    table.activate = &cb_activate;
    table.deactivate = &cb_deactivate;
    table.start_processing = &cb_start_processing;
    table.stop_processing = &cb_stop_processing;
    table.reset = &cb_reset;
    table.process = &cb_process;
    table.get_extension = &cb_get_extension;
    table.on_main_thread = &cb_on_main_thread;
    return &instance.release()->clap; // the host's until it calls destroy
}

void report_host_failure(const clap::clap_host* host, std::string_view text) noexcept {
    // A NUL-terminated copy on the stack, so that the audio thread's failure paths do not
    // allocate.
    char buffer[k_failure_text_capacity];
    const std::size_t length = std::min(text.size(), k_failure_text_capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';

    const clap::clap_host_log* log = nullptr;
    if (host != nullptr && host->get_extension != nullptr) {
        log =
            static_cast<const clap::clap_host_log*>(host->get_extension(host, clap::CLAP_EXT_LOG));
    }
    if (log != nullptr && log->log != nullptr) {
        log->log(host, clap::CLAP_LOG_ERROR, buffer);
        return;
    }
    // A write to a closed standard error fails; there is nowhere else to go then.
    std::fputs("[CLAP_PLUGIN_ERROR] ", stderr);
    std::fputs(buffer, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

} // namespace vartel::clavo_device_adapter
