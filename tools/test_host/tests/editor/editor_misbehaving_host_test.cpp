// A careless host with the editor of the built plug-in open: the state saved while the page
// keeps sending parameter changes, and the parameter calls made from a worker thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editor_user_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

using EditorWithCarelessHost = EditorUserSession;

// Every parameter's value by id.
std::map<clap::clap_id, double> param_values(const HostedPlugin& plugin) {
    std::map<clap::clap_id, double> values;
    for (const auto& info : plugin.param_infos()) {
        values[info.id] = plugin.param_value(info.id).value_or(-1.0);
    }
    return values;
}

// The user keeps dragging the Saturation knob up and down while the host saves the project
// now and then. Each save is taken between two of the page's changes; the editor is then
// closed so the instance stays as it was saved. A fresh instance loading the last save holds
// the same values and renders bit for bit what the saving instance renders.
TEST_F(EditorWithCarelessHost, AStateSavedWhileThePageSendsChangesReloadsToTheSameSound) {
    open();
    const clap::clap_id saturation = param_id("Saturation");
    const double start = plugin_->param_value(saturation).value_or(-1.0);
    // A drag that never ends: a move every few milliseconds along a slow wave.
    const auto dragging = page_value(R"((() => {
        const knob = document.querySelector('[data-testid=knob-saturation] .knob-body');
        if (!knob) return false;
        const at = (type, x, y, buttons) => knob.dispatchEvent(new PointerEvent(type,
            { bubbles: true, pointerId: 9, button: 0, buttons, clientX: x, clientY: y }));
        at('pointerdown', 100, 200, 1);
        let i = 0;
        window.setInterval(() => {
            i += 1;
            at('pointermove', 100, 140 - 60 * Math.sin(i / 7), 1);
        }, 4);
        return true;
    })())");
    ASSERT_EQ(dragging, true) << "no Saturation knob on the page";

    const auto changes = [&] { return page_invocations("apply_param_change"); };
    ASSERT_TRUE(pump_until([&] { return changes() >= 20; }))
        << "the page's drag sent no changes; commands: " << tap_->page_messages().size();

    std::optional<std::vector<std::byte>> saved;
    std::map<clap::clap_id, double> at_save;
    for (int round = 0; round < 5; ++round) {
        // The host goes on with its work; the page's changes keep arriving meanwhile. It
        // saves whenever it likes, without draining the changes the page sent first.
        const std::size_t before = changes();
        ASSERT_TRUE(pump_until([&] { return changes() > before; }));
        auto state = plugin_->save_state();
        ASSERT_TRUE(state) << state.error();
        saved = std::move(*state);
        at_save = param_values(*plugin_);
    }
    // No message is served between the last save and the close.
    editor_->destroy();
    editor_.reset();
    ASSERT_NE(at_save.at(saturation), start) << "the drag never moved Saturation";

    auto fresh = make_plugin();
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->load_state(*saved));
    EXPECT_EQ(param_values(*fresh), at_save);
    const WavAudio input = sine(2, 9600, 110.0, 0.9);
    const WavAudio from_saver = run(*plugin_, input, 480);
    const WavAudio from_fresh = run(*fresh, input, 480);
    EXPECT_EQ(param_values(*plugin_), at_save) << "the saving instance changed after the save";
    EXPECT_TRUE(bit_identical(from_saver, from_fresh));
}

// Parameter calls that belong on the main thread, made from a worker: refused without a crash,
// and the page, which stays open and working, shows the backend error.
TEST_F(EditorWithCarelessHost, ParamCallsFromAWorkerThreadAreRefusedAndShownOnThePage) {
    open();
    ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_backend_errors"); }));

    WorkerThread worker;
    std::uint32_t count = 99;
    std::optional<double> value = 0.0;
    std::optional<double> parsed = 0.0;
    worker.run([&] {
        count = plugin_->param_count();
        value = plugin_->param_value(1);
        parsed = plugin_->text_to_value(1, "6 dB");
    });
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(value);
    EXPECT_FALSE(parsed);
    EXPECT_TRUE(page_until("document.querySelector('[data-testid=error-banner]')?.innerText"
                           ".match(/CLAP main-thread API 'params\\.[a-z_]+' was called from a "
                           "non-main thread/)"))
        << "the page shows no backend error for the parameter calls";

    // The instance and its page go on working on the main thread.
    EXPECT_EQ(plugin_->param_count(), 6u);
    InputEventList set;
    OutputEventList ignored;
    set.push_param_value(0, param_id("Saturation"), 0.5);
    plugin_->flush(set, ignored);
    EXPECT_TRUE(pump_until([&] { return page_shows_host_value("Saturation"); }));
}

} // namespace
} // namespace quorvane::test_host::e2e
