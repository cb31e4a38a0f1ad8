/*
 * Provides the table of C callbacks through which a CLAP host drives the plugin's GUI. Every entry
 * goes through with_instance, which finds the plugin instance, refuses the call if it cannot be
 * served, and otherwise forwards to the gui_ function of the same name with the instance's
 * main-thread state. The instance counts the GUI calls on its stack, because a call can be entered
 * again while an earlier one is still running. A destroy requested during such a call is deferred,
 * and the outermost call carries it out on its way back.
 */
#include "vartel_clavo_device_adapter/gui/gui_extension.hpp"

#include "vartel_clavo_device_adapter/gui/gui_lifecycle.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size_calls.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_instance.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"

namespace vartel::clavo_device_adapter {

namespace {

// Each callback finds its initialised instance or answers its failure value.
template <class Answer, class Call>
Answer with_instance(const clap::clap_plugin* plugin, Answer failure, Call call) noexcept {
    PluginInstance* instance = plugin_instance(plugin);
    // An instance whose destruction is already pending takes no new GUI calls, so once the flag is
    // set the calls on the stack can only run out.
    if (instance == nullptr || instance->main_thread == nullptr || instance->destroy_deferred) {
        return failure;
    }
    ++instance->gui_calls_on_stack;
    Answer answer = call(*instance->main_thread);
    // Only the outermost call may destroy, since outer frames still use the instance. With
    // set_parent running (count 1) and a nested hide (count 2), the hide brings the count to 1 and
    // leaves the instance alone; set_parent then brings it to 0 and destroys it.
    if (--instance->gui_calls_on_stack == 0 && instance->destroy_deferred) {
        destroy_plugin_instance(instance);
        return failure; // the instance is gone: nothing of it stays open
    }
    return answer;
}

// The outer lambdas capture nothing, which lets them convert to the plain function pointers of the
// C struct. The inner ones capture by reference because with_instance runs them before it returns.
constexpr clap::clap_plugin_gui k_gui_table{
    .is_api_supported =
        [](const clap::clap_plugin* p, const char* api, bool floating) noexcept {
            return with_instance(p, false,
                                 [&](auto& m) { return gui_is_api_supported(m, api, floating); });
        },
    .get_preferred_api =
        [](const clap::clap_plugin* p, const char** api, bool* floating) noexcept {
            return with_instance(p, false,
                                 [&](auto& m) { return gui_get_preferred_api(m, api, floating); });
        },
    .create =
        [](const clap::clap_plugin* p, const char* api, bool floating) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_create(m, api, floating); });
        },
    .destroy =
        [](const clap::clap_plugin* p) noexcept {
            // with_instance needs an answer type, so callbacks that return void use a dummy 0 and
            // ignore the result.
            with_instance(p, 0, [](auto& m) {
                gui_destroy(m);
                return 0;
            });
        },
    .set_scale =
        [](const clap::clap_plugin* p, double scale) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_set_scale(m, scale); });
        },
    .get_size =
        [](const clap::clap_plugin* p, std::uint32_t* w, std::uint32_t* h) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_get_size(m, w, h); });
        },
    .can_resize =
        [](const clap::clap_plugin* p) noexcept {
            return with_instance(p, false, [](auto& m) { return gui_can_resize(m); });
        },
    .get_resize_hints =
        [](const clap::clap_plugin* p, clap::clap_gui_resize_hints* hints) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_get_resize_hints(m, hints); });
        },
    .adjust_size =
        [](const clap::clap_plugin* p, std::uint32_t* w, std::uint32_t* h) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_adjust_size(m, w, h); });
        },
    .set_size =
        [](const clap::clap_plugin* p, std::uint32_t w, std::uint32_t h) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_set_size(m, w, h); });
        },
    .set_parent =
        [](const clap::clap_plugin* p, const clap::clap_window* window) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_set_parent(m, window); });
        },
    .set_transient =
        [](const clap::clap_plugin* p, const clap::clap_window* window) noexcept {
            return with_instance(p, false, [&](auto& m) { return gui_set_transient(m, window); });
        },
    .suggest_title =
        [](const clap::clap_plugin* p, const char* title) noexcept {
            with_instance(p, 0, [&](auto& m) {
                gui_suggest_title(m, title);
                return 0;
            });
        },
    .show =
        [](const clap::clap_plugin* p) noexcept {
            return with_instance(p, false, [](auto& m) { return gui_show(m); });
        },
    .hide =
        [](const clap::clap_plugin* p) noexcept {
            return with_instance(p, false, [](auto& m) { return gui_hide(m); });
        },
};

} // namespace

// One constant table serves all instances and stays valid while the library is loaded; the
// instance is told apart by the plugin pointer passed to each callback.
const clap::clap_plugin_gui* gui_extension() noexcept {
    return &k_gui_table;
}

} // namespace vartel::clavo_device_adapter
