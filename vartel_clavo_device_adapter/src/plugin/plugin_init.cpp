// The instance's initialisation, step by step in the order of its effects, and its teardown.
//
// Every failure returns at once; what was made so far is released in reverse order by the
// locals' destructors, the run-loop hold last, so a failed instance leaves the run loop as it
// found it.
#include "vartel_clavo_device_adapter/plugin/plugin_init.hpp"

#include <atomic>
#include <utility>

#include "clap_abi/gui.hpp"
#include "clap_abi/params.hpp"
#include "clap_abi/state.hpp"
#include "clap_abi/thread_check.hpp"
#include "run_loop/run_loop.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/custom_event_forwarder.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"
#include "vartel_clavo_device_adapter/plugin/host_state_listener.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/port_layout_policy.hpp"
#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

namespace {

using run_loop::RunLoop;

// Counted for every `plugin_init` that gets past its run-loop step; never given back.
std::atomic<std::uint64_t> g_next_instance_number{1};

// The instance's share of the run loop while init is under way.
class RunLoopHold {
public:
    RunLoopHold() = default;
    RunLoopHold(const RunLoopHold&) = delete;
    RunLoopHold& operator=(const RunLoopHold&) = delete;
    // Shuts down only between take() and hand_over(), so a failed RunLoop::init is not matched by
    // a shutdown.
    ~RunLoopHold() {
        if (held_) {
            RunLoop::shutdown();
        }
    }
    // Call only after RunLoop::init has succeeded.
    void take() noexcept { held_ = true; }
    // From here the matching shutdown belongs to drop_plugin_main_thread.
    void hand_over() noexcept { held_ = false; }

private:
    bool held_ = false;
};

// The cast is unchecked, so Table must be the type that CLAP defines for id. A null result covers
// both a host without the lookup function and one that lacks the extension.
template <class Table>
const Table* host_extension(const clap::clap_host* host, const char* id) noexcept {
    if (host == nullptr || host->get_extension == nullptr) {
        return nullptr;
    }
    return static_cast<const Table*>(host->get_extension(host, id));
}

// Host values flushed while editor work had the device, applied now that it is back. Runs as
// a marshalled closure, so it never starts a wait inside another one.
void apply_deferred_parameter_values(DeviceSlot& slot, const run_loop::RunLoopSender& sender,
                                     const std::weak_ptr<DeviceSlot>& weak_slot);

void post_deferred_parameter_values(const std::weak_ptr<DeviceSlot>& weak_slot,
                                    const run_loop::RunLoopSender& sender) {
    // The closure holds the slot weakly, so a queued task does not keep the device alive; if the
    // slot is gone by the time it runs, nothing happens. The sender is copied in because applying
    // the values may need to post again.
    sender.send_marshalled([weak_slot, sender]() {
        if (auto slot = weak_slot.lock()) {
            apply_deferred_parameter_values(*slot, sender, weak_slot);
        }
    });
}

void apply_deferred_parameter_values(DeviceSlot& slot, const run_loop::RunLoopSender& sender,
                                     const std::weak_ptr<DeviceSlot>& weak_slot) {
    // Takes the values out of the slot first, so whatever cannot be applied below has to be put
    // back explicitly.
    auto values = slot.take_deferred_parameter_values();
    if (values.empty()) {
        return;
    }
    auto borrow = slot.borrow_in_place();
    if (borrow.device() == nullptr) {
        // Lent again already: keep them for the next return.
        const bool device_present = slot.holds_device();
        // Values return to the slot in the order in which they were taken.
        for (const auto& [id, value] : values) {
            slot.defer_parameter_value(id, value);
        }
        // If the slot holds the device although the borrow failed, another attempt is queued here.
        // Otherwise the hook set in plugin_init posts one when the device comes back.
        if (device_present) {
            post_deferred_parameter_values(weak_slot, sender);
        }
        return;
    }
    auto loop = RunLoop::current();
    // Each value is finished before the next one starts. An error result or a standard exception
    // is logged for that parameter alone, and the loop goes on with the rest.
    for (const auto& [id, value] : values) {
        try {
            auto future = borrow.device()->set_parameter_base_value(id, value);
            if (auto done = loop->block_on(std::move(future)); !done) {
                VARTEL_LOG_ERROR(k_params_log_target,
                                 "Failed to apply deferred host value for parameter {}: {}", id,
                                 done.error().message);
            }
        } catch (const std::exception& e) {
            VARTEL_LOG_ERROR(k_params_log_target,
                             "Failed to apply deferred host value for parameter {}: {}", id,
                             e.what());
        }
    }
}

} // namespace

// Reads the number without reserving it, so a concurrent plugin_init may take it first. Relaxed
// order is enough because the counter guards no other data.
std::uint64_t peek_next_instance_number() noexcept {
    return g_next_instance_number.load(std::memory_order_relaxed);
}

// Call on the host's main thread with a non-null shared; the calling thread is recorded as both
// main and run-loop thread. The result is either a complete instance or an error text, never a
// partly built one.
std::expected<std::unique_ptr<PluginMainThread>, std::string>
plugin_init(const clap::clap_host* host, std::shared_ptr<const PluginShared> shared) {
    // 1. The host's own thread check; a host without one is trusted.
    if (const auto* check =
            host_extension<clap::clap_host_thread_check>(host, clap::CLAP_EXT_THREAD_CHECK);
        check != nullptr && check->is_main_thread != nullptr && !check->is_main_thread(host)) {
        std::string message = main_thread_violation_message("plugin.init");
        VARTEL_LOG_ERROR(k_plugin_log_target, "{}", message);
        return std::unexpected(std::move(message));
    }

    // 2. The run-loop hold, given back on every failure from here on.
    RunLoopHold hold;
    // Returning here leaves the hold untaken, so its destructor does not shut down a loop that
    // failed to start.
    if (auto ready = RunLoop::init(); !ready) {
        return std::unexpected(std::string(k_run_loop_init_failed) +
                               run_loop::run_loop_error_text(ready.error()));
    }
    hold.take();

    // 3.
    const std::uint64_t instance_number =
        g_next_instance_number.fetch_add(1, std::memory_order_relaxed);

    // 4., 5.
    auto hub = ParameterEventHub::create();
    auto backend_errors = std::make_shared<BackendErrorState>();
    auto custom_event_gui_state = std::make_shared<CustomEventGuiState>();
    // Subscribed before the device is created on the same hub, so custom events published during
    // creation already have a listener.
    auto custom_event_subscription = hub->subscribe_custom_event_listener(
        custom_event_forwarder(custom_event_gui_state, shared->custom_event_converter));
    if (!custom_event_subscription) {
        return std::unexpected(std::move(custom_event_subscription.error()));
    }

    // 6.
    if (shared->device_registry == nullptr) {
        return std::unexpected(std::string("no device registry"));
    }
    // The instance number is used up even if creation fails: if instance 3 fails here, the next
    // one to get this far is 4 and not 3 again.
    auto created =
        shared->device_registry->create_device(shared->plugin.device_type_id, instance_number, hub);
    if (!created) {
        return std::unexpected(std::move(created.error().message));
    }
    std::unique_ptr<quorvane::Device> device = std::move(*created);
    // A successful result can still carry a null pointer, and the steps below dereference the
    // device without further checks.
    if (device == nullptr) {
        return std::unexpected(std::string("device registry created no device"));
    }

    // 7., 8.
    auto note_ports = device->note_ports();
    if (!note_ports) {
        return std::unexpected(std::move(note_ports.error().message));
    }
    auto audio_ports = device->audio_ports();
    if (!audio_ports) {
        return std::unexpected(std::move(audio_ports.error().message));
    }
    // The audio lists are moved in, but the note lists are passed as they stand because they are
    // moved into the instance further down.
    AudioPortLayout audio = normalize_port_layout_for_host(
        shared->plugin.device_type,
        AudioPortLayout{std::move(audio_ports->inputs), std::move(audio_ports->outputs)},
        note_ports->inputs, note_ports->outputs);

    // 9.–11.
    std::vector<quorvane::ParameterInfo> parameters;
    // Listing can fail through an error result or through an exception; both end as this
    // function's error text.
    try {
        // The wait needs the loop that step 2 set up, and it completes before init goes on, so the
        // parameter state is built from a finished list.
        auto loop = RunLoop::current();
        auto listing = device->list_parameter_info();
        auto listed = loop->block_on(std::move(listing));
        if (!listed) {
            return std::unexpected(std::move(listed.error().message));
        }
        parameters = std::move(*listed);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    auto param_sync = build_param_sync_state(parameters);
    // Fetched while the device is still owned directly; the next step moves it into the slot and
    // leaves this pointer null.
    auto read_model = device->parameter_read_model();

    // 12.
    auto device_slot = std::make_shared<DeviceSlot>(std::move(device));

    // 13.–15.
    const auto* host_params = host_extension<clap::clap_host_params>(host, clap::CLAP_EXT_PARAMS);
    // A host may lack any of these tables, so the stored pointers can be null.
    const auto* host_gui = host_extension<clap::clap_host_gui>(host, clap::CLAP_EXT_GUI);
    const auto* host_state = host_extension<clap::clap_host_state>(host, clap::CLAP_EXT_STATE);
    // Gives the hub a listener that marks the host's saved state dirty when a custom property
    // changes. Its subscription is the last step that can return an error text.
    auto custom_property_subscription =
        hub->subscribe_custom_property_listener(mark_host_state_dirty(host, host_state));
    if (!custom_property_subscription) {
        return std::unexpected(std::move(custom_property_subscription.error()));
    }

    // 16.–18.
    auto command_registry = std::make_shared<CommandRegistry>();
    // Two forms of the thread's identity are kept: the C++ id and the system's numeric id.
    const auto this_thread = std::this_thread::get_id();
    const std::uint32_t this_system_thread = current_system_thread_id();
    run_loop::RunLoopSender sender = RunLoop::sender();

    // 19. Nothing fails after this point.
    if (shared->diagnostics_hooks != nullptr) {
        // Reported only once the failing steps are over, so a refused instance is not counted. The
        // counterpart is instance_destroyed in drop_plugin_main_thread.
        shared->diagnostics_hooks->instance_created();
    }

    // 20., 21.
    const GuiSize initial_size =
        shared->plugin.gui ? shared->plugin.gui->initial_size : default_gui_initial_size;
    auto main_thread = std::make_unique<PluginMainThread>();
    main_thread->audio_ports.store(std::move(audio));
    main_thread->note_inputs = std::move(note_ports->inputs);
    main_thread->note_outputs = std::move(note_ports->outputs);
    // Copied and not moved, because the restored hook below captures the sender too.
    main_thread->sender = sender;
    main_thread->scale_factor = 1.0;
    main_thread->scale_set_by_host = false;
    main_thread->custom_property_subscription = std::move(*custom_property_subscription);
    main_thread->custom_event_subscription = std::move(*custom_event_subscription);
    main_thread->shared = shared;
    // The instance's reference keeps the slot alive after the local one ends with this function.
    main_thread->device_slot = device_slot;
    main_thread->command_queue = new_gui_noop_task();
    main_thread->main_thread_id = this_thread;
    main_thread->run_loop_thread_id = this_thread;
    main_thread->main_thread_system_id = this_system_thread;
    main_thread->run_loop_thread_system_id = this_system_thread;
    main_thread->param_sync = std::move(param_sync);
    main_thread->event_hub = std::move(hub);
    main_thread->backend_errors = std::move(backend_errors);
    main_thread->host = host;
    main_thread->host_params = host_params;
    main_thread->host_gui = host_gui;
    main_thread->command_registry = std::move(command_registry);
    main_thread->gui_param_channel = std::make_shared<GuiParamChannel>();
    main_thread->custom_event_gui_state = std::move(custom_event_gui_state);
    main_thread->gui_session_store = std::make_shared<GuiSessionStore>();
    main_thread->editor_visible = std::make_shared<std::atomic<bool>>(false);
    main_thread->refresh_dispatch_in_flight = std::make_shared<std::atomic<bool>>(false);
    // Starts with the same size as editor_logical_size below, but the two are separate copies, so
    // changing one does not change the other.
    main_thread->shared_gui_size =
        std::make_shared<vartel::Mutex<GuiSize>>(GuiSize{initial_size.width, initial_size.height});
    main_thread->shared_scale_factor = std::make_shared<vartel::Mutex<double>>(1.0);
    main_thread->read_model = std::move(read_model);
    main_thread->editor_logical_size = GuiSize{initial_size.width, initial_size.height};

    // Host values that arrive while editor work holds the device are kept by the slot; they
    // reach the device once it is back.
    std::weak_ptr<DeviceSlot> weak_slot = device_slot;
    // The slot stores this hook, so capturing a strong pointer would make the slot own itself and
    // keep the device alive forever. The hook only posts a task; the values are applied later,
    // when the run loop runs it.
    device_slot->set_restored_hook(
        [weak_slot, sender](DeviceSlot&) { post_deferred_parameter_values(weak_slot, sender); });

    // Must come after everything that could still leave early, or the loop would stay held with no
    // instance to give it back.
    hold.hand_over();
    return main_thread;
}

// Copies start_data into a new shared object, so the instance does not depend on the caller's
// lifetime and the caller can use the same data again.
std::expected<std::unique_ptr<PluginMainThread>, std::string>
instantiate_plugin(const PluginShared& start_data, const clap::clap_host* host) {
    auto shared = std::make_shared<PluginShared>();
    shared->plugin = clone_published_plugin_spec(start_data.plugin);
    shared->host_name = start_data.host_name;
    shared->host_vendor = start_data.host_vendor;
    shared->host_version = start_data.host_version;
    shared->device_registry = start_data.device_registry;
    shared->custom_event_converter = start_data.custom_event_converter;
    shared->diagnostics_hooks = start_data.diagnostics_hooks;
    return plugin_init(host, std::move(shared));
}

// Takes ownership and does nothing for null. It undoes what a successful plugin_init set up.
void drop_plugin_main_thread(std::unique_ptr<PluginMainThread> main_thread) noexcept {
    if (main_thread == nullptr) {
        return;
    }
    // Gives back the share of the run loop that plugin_init handed over, once per instance.
    RunLoop::shutdown();
    if (main_thread->shared != nullptr && main_thread->shared->diagnostics_hooks != nullptr) {
        main_thread->shared->diagnostics_hooks->instance_destroyed();
    }
    try {
        if (main_thread->device_slot != nullptr) {
            // Cleared before the slot is released: if someone else still holds the slot, a later
            // return of the device no longer posts deferred values.
            main_thread->device_slot->set_restored_hook(nullptr);
        }
        main_thread->device_slot.reset(); // the device goes with its last reference
        main_thread->param_sync.reset();
        // The listeners are removed while the instance still holds event_hub, which is released
        // with main_thread below.
        main_thread->custom_event_subscription.unsubscribe();
        main_thread->custom_property_subscription.unsubscribe();
        main_thread->parameter_event_subscription.unsubscribe();
        main_thread.reset();
    } catch (const std::exception& e) {
        VARTEL_LOG_ERROR(k_plugin_log_target, "Failed to release the instance: {}", e.what());
    }
}

} // namespace vartel::clavo_device_adapter
