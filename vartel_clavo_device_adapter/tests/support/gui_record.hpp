#pragma once
// A hand-built instance record for tests of the editor's host calls and commands: the editor
// states as `init` makes them, the published product's editor sizes (or none), a recording
// web view to open an editor with, and a way to break any of the record's locks.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_loop/run_loop.hpp"
#include "support/recording_fakes.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/plugin/backend_errors.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"
#include "vartel_clavo_device_adapter/plugin/main_thread_checks.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_utils/mutex.hpp"
#include "vexa_channel/view_thread.hpp"
#include "vexa_command/webview_ref.hpp"

namespace adapter_test {

using vartel::clavo_device_adapter::GuiConfig;
using vartel::clavo_device_adapter::GuiHtmlContent;
using vartel::clavo_device_adapter::GuiSize;

// The product's editor: 960 x 480 at first, 960 x 400 to 2760 x 1260.
inline GuiConfig product_gui_config() {
    return {.content = GuiHtmlContent{"<p>x</p>"},
            .initial_size = {960.0, 480.0},
            .min_size = {960.0, 400.0},
            .max_size = {2760.0, 1260.0}};
}

// The state of an instance after `init`, without a device. The calling thread is its main
// thread; a run loop must be up.
inline std::unique_ptr<vartel::clavo_device_adapter::PluginMainThread>
make_gui_record(std::optional<GuiConfig> gui = product_gui_config()) {
    namespace adapter = vartel::clavo_device_adapter;
    auto shared = std::make_shared<adapter::PluginShared>();
    shared->plugin.gui = std::move(gui);
    shared->plugin.name = "Quorvane";
    shared->diagnostics_hooks = std::make_shared<RecordingHooks>();
    const GuiSize initial = shared->plugin.gui
                                ? shared->plugin.gui->initial_size
                                : vartel::clavo_device_adapter::default_gui_initial_size;

    auto record = std::make_unique<adapter::PluginMainThread>();
    record->shared = shared;
    record->main_thread_id = std::this_thread::get_id();
    record->run_loop_thread_id = std::this_thread::get_id();
    record->main_thread_system_id = adapter::current_system_thread_id();
    record->run_loop_thread_system_id = adapter::current_system_thread_id();
    record->sender = vartel::run_loop::RunLoop::sender();
    record->backend_errors = std::make_shared<adapter::BackendErrorState>();
    record->gui_param_channel = std::make_shared<adapter::GuiParamChannel>();
    record->custom_event_gui_state = std::make_shared<adapter::CustomEventGuiState>();
    record->gui_session_store = std::make_shared<adapter::GuiSessionStore>();
    record->editor_visible = std::make_shared<std::atomic<bool>>(false);
    record->refresh_dispatch_in_flight = std::make_shared<std::atomic<bool>>(false);
    record->shared_gui_size = std::make_shared<vartel::Mutex<adapter::GuiSize>>(
        adapter::GuiSize{initial.width, initial.height});
    record->shared_scale_factor = std::make_shared<vartel::Mutex<double>>(1.0);
    record->editor_logical_size = {initial.width, initial.height};
    return record;
}

// Breaks a lock the way a holder that failed half-way does.
template <class T>
void break_lock(vartel::Mutex<T>& mutex) {
    if (auto guard = mutex.lock()) {
        guard->poison();
    }
}

// What an editor's web view was asked to do: the rectangles it was given, focus requests and
// the scripts it ran; any of them can be made to fail with a text of the test's choosing.
// Outlives the view, so tests can look after the handle is gone.
struct WebviewLog {
    using Rect = vartel::clavo_device_adapter::WebviewRect;
    std::vector<Rect> bounds;
    std::optional<std::string> bounds_error;
    int focus_requests = 0;
    std::optional<std::string> focus_error;
    std::vector<std::string> scripts;
    bool closed = false;
};

class RecordingWebview final : public vexa::BridgeWebView {
public:
    explicit RecordingWebview(std::shared_ptr<WebviewLog> log)
        : log_(std::move(log)) {}
    ~RecordingWebview() override { log_->closed = true; }

    std::expected<void, std::string> evaluate_script(std::string_view script) override {
        log_->scripts.emplace_back(script);
        return {};
    }
    std::expected<void, std::string> set_bounds(const vexa::ViewBounds& b) override {
        if (log_->bounds_error) {
            return std::unexpected(*log_->bounds_error);
        }
        log_->bounds.push_back({static_cast<std::int32_t>(b.x), static_cast<std::int32_t>(b.y),
                                static_cast<std::uint32_t>(b.width),
                                static_cast<std::uint32_t>(b.height)});
        return {};
    }
    std::expected<void, std::string> focus_parent() override {
        if (log_->focus_error) {
            return std::unexpected(*log_->focus_error);
        }
        ++log_->focus_requests;
        return {};
    }

private:
    std::shared_ptr<WebviewLog> log_;
};

// A web view on the current run loop's thread that records into `log`.
inline vexa::WebviewRef recording_webview(std::shared_ptr<WebviewLog> log) {
    return vexa::WebviewRef::create(std::make_unique<RecordingWebview>(std::move(log)),
                                    vexa::run_loop_view_thread());
}

} // namespace adapter_test
