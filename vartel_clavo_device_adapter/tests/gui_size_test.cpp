// The editor's size and scale as the host sees them: host-pixel conversions, the size calls
// against the instance record, refused scales, broken shared records, and calls off the main
// thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "run_loop/run_loop.hpp"
#include "support/gui_record.hpp"
#include "support/kept_log.hpp"
#include "support/run_loop_pump.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size.hpp"
#include "vartel_clavo_device_adapter/gui/gui_size_calls.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using adapter_test::kept_log;
using adapter_test::KeptLog;
using vartel::run_loop::RunLoop;

// Checks the way between host pixels and the editor's logical size, first in the two pure
// conversions and then in the calls a host makes. A host size is divided by the scale and stored
// both in the instance record and in a copy behind a lock; reading multiplies it back. The host's
// figure is truncated while the web view's rectangle is rounded, so the two can differ by a pixel.
// One table runs get, set and adjust through a common check, and the later tests each disturb one
// thing: the scale, the thread, the locks or the web view.
constexpr std::uint32_t k_max = 4294967295u;
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

class GuiSize_ : public testing::Test {
protected:
    void SetUp() override {
        // Drops lines kept from earlier tests, since some tests here count exact numbers of log
        // lines.
        kept_log().take();
        ASSERT_TRUE(RunLoop::init().has_value());
    }
    void TearDown() override {
        adapter_test::pump_a_little();
        RunLoop::shutdown();
    }
};

// Plain truncation would lose a pixel after a division and multiplication by the scale:
// 1797.9999999999998 has to give 1798, while 1441.5 still gives 1441. Negative values and NaN give
// 0, and values past the u32 range give its maximum.
TEST(HostPixels, TruncateAfterClampingWithATolerance) {
    const struct {
        double value;
        std::uint32_t expected;
    } cases[] = {
        {1441.5, 1441},
        {1203.75, 1203},
        {1798.0 / 1.75 * 1.75, 1798}, // 1797.9999999999998
        {1000.0 / 1.1 * 1.1, 1000},
        {700.0 / 1.1 * 1.1, 700}, // 699.9999999999999
        {0.0, 0},
        {-0.0, 0},
        {-3.5, 0},
        {k_nan, 0},
        {-k_inf, 0},
        {4294967294.5, 4294967294u},
        {4294967295.0, k_max},
        {4294967296.0, k_max},
        {1e300, k_max},
        {k_inf, k_max},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_host_pixels(c.value), c.expected) << c.value;
    }
}

// At scale 1.5 a width of 961 is 1441.5 and becomes 1442 here, where to_host_pixels gives 1441.
// Each side is treated alone: a NaN width gives 0 and leaves the height of 5. A side of -0.5 ends
// at 0, and 3e9 at scale 2 is held at the u32 maximum.
TEST(WebviewBounds, RoundsHalvesAwayFromZeroAndClamps) {
    const struct {
        double scale, width, height;
        WebviewRect expected;
    } cases[] = {
        {1.5, 961.0, 401.0, {0, 0, 1442, 602}}, // 1441.5, 601.5
        {1.0, 960.4, 479.6, {0, 0, 960, 480}},
        {1.75, 1798.0 / 1.75, 840.0 / 1.75, {0, 0, 1798, 840}},
        {1.0, -0.5, -7.0, {0, 0, 0, 0}},
        {1.0, k_nan, 5.0, {0, 0, 0, 5}},
        {2.0, 3e9, 1e300, {0, 0, k_max, k_max}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webview_bounds(c.scale, c.width, c.height), c.expected)
            << c.scale << " " << c.width << " x " << c.height;
    }
}

enum class Call { GetSize, SetSize, AdjustSize };

// One call with the state before it and the results after it. The table is laid out by position,
// so a new field or a changed order here has to be carried into each row.
struct SizeCase {
    const char* name;
    bool product_config;              // false: the plug-in publishes no editor configuration
    double scale;                     // given through set_scale first unless 1.0
    // Given in logical units and written to the locked copy only, so a row with it shows that
    // gui_get_size takes the page's size over into the instance.
    std::optional<GuiSize> page_size; // a size the page's resize request stored
    bool editor_open;
    Call call;
    // Host pixels passed to the call; get_size rows leave them at 0, as they are overwritten.
    std::uint32_t width, height;
    // Expected: the call's answer; the host size it answers (adjust_size, get_size) or that
    // get_size answers after it (set_size); the instance's logical size after the call; the
    // web view's rectangle for that size (applied when set_size finds an editor open).
    bool answer;
    // For adjust_size this is the request held between limits that grow with the scale: 1000 x 700
    // at 2.0 becomes 1920 x 800, from a logical minimum of 960 x 400.
    std::uint32_t host_width, host_height;
    // adjust_size only answers and stores nothing, so its rows expect the initial size here.
    GuiSize logical;
    // Follows from the logical size, not from the answer: the adjust row at 1.75 answers 1798 x
    // 840, but its rectangle is 960 * 1.75 = 1680 by 840.
    WebviewRect rect;
};

// clang-format off
const SizeCase k_size_cases[] = {
    {"initial size of the product", true, 1.0, {}, false, Call::GetSize, 0, 0,
     true, 960, 480, {960.0, 480.0}, {0, 0, 960, 480}},
    {"initial size without an editor configuration", false, 1.0, {}, false, Call::GetSize, 0, 0,
     true, 520, 680, {520.0, 680.0}, {0, 0, 520, 680}},
    {"set_size at 1.5 comes back unchanged", true, 1.5, {}, true, Call::SetSize, 1441, 601,
     true, 1441, 601, {1441.0 / 1.5, 601.0 / 1.5}, {0, 0, 1441, 601}},
    {"truncated host size, rounded web view", true, 1.5, GuiSize{961.0, 401.0}, false,
     Call::GetSize, 0, 0, true, 1441, 601, {961.0, 401.0}, {0, 0, 1442, 602}},
    {"page's accepted size reaches the host", true, 1.25, GuiSize{1200.0, 700.0}, false,
     Call::GetSize, 0, 0, true, 1500, 875, {1200.0, 700.0}, {0, 0, 1500, 875}},
    {"set_size before any editor", true, 1.0, {}, false, Call::SetSize, 1200, 500,
     true, 1200, 500, {1200.0, 500.0}, {0, 0, 1200, 500}},
    {"set_size at 1.75 keeps every pixel", true, 1.75, {}, true, Call::SetSize, 1798, 840,
     true, 1798, 840, {1798.0 / 1.75, 840.0 / 1.75}, {0, 0, 1798, 840}},
    {"set_size at 1.1 keeps every pixel", true, 1.1, {}, true, Call::SetSize, 1000, 700,
     true, 1000, 700, {1000.0 / 1.1, 700.0 / 1.1}, {0, 0, 1000, 700}},
    {"set_size of the largest host size", true, 0.5, {}, true, Call::SetSize, k_max, k_max,
     true, k_max, k_max, {8589934590.0, 8589934590.0}, {0, 0, k_max, k_max}},
    {"set_size of zero", true, 2.0, {}, true, Call::SetSize, 0, 0,
     true, 0, 0, {0.0, 0.0}, {0, 0, 0, 0}},
    {"adjust within range at 1.75 is unchanged", true, 1.75, {}, false, Call::AdjustSize, 1798, 840,
     true, 1798, 840, {960.0, 480.0}, {0, 0, 1680, 840}},
    {"adjust within range at 1.5 is unchanged", true, 1.5, {}, false, Call::AdjustSize, 1441, 601,
     true, 1441, 601, {960.0, 480.0}, {0, 0, 1440, 720}},
    {"adjust raises to the minimum at 2.0", true, 2.0, {}, false, Call::AdjustSize, 1000, 700,
     true, 1920, 800, {960.0, 480.0}, {0, 0, 1920, 960}},
    {"adjust lowers to the maximum", true, 1.0, {}, false, Call::AdjustSize, 8000, 8000,
     true, 2760, 1260, {960.0, 480.0}, {0, 0, 960, 480}},
    {"adjust of zero at 1.5", true, 1.5, {}, false, Call::AdjustSize, 0, 0,
     true, 1440, 600, {960.0, 480.0}, {0, 0, 1440, 720}},
    {"adjust of the largest host size", true, 1.0, {}, false, Call::AdjustSize, k_max, k_max,
     true, 2760, 1260, {960.0, 480.0}, {0, 0, 960, 480}},
    {"adjust with the default limits", false, 1.0, {}, false, Call::AdjustSize, 100, 5000,
     true, 360, 1200, {520.0, 680.0}, {0, 0, 520, 680}},
    {"stored size beyond u32 at the host", true, 1.0, GuiSize{1e12, -4.0}, false, Call::GetSize, 0, 0,
     true, k_max, 0, {1e12, -4.0}, {0, 0, k_max, 0}},
};
// clang-format on

TEST_F(GuiSize_, SizeCallsAnswerStoreAndBoundTheWebView) {
    for (const auto& c : k_size_cases) {
        SCOPED_TRACE(c.name);
        // A new record for each row, so no size or scale carries over.
        auto record = adapter_test::make_gui_record(
            c.product_config ? std::optional(adapter_test::product_gui_config()) : std::nullopt);
        if (c.scale != 1.0) {
            ASSERT_TRUE(gui_set_scale(*record, c.scale));
        }
        if (c.page_size) {
            **record->shared_gui_size->lock() = *c.page_size;
        }
        // Made even without an editor, so that the last check can read it for each row.
        auto webview = std::make_shared<adapter_test::WebviewLog>();
        if (c.editor_open) {
            record->editor_webview = adapter_test::recording_webview(webview);
        }

        // get_size and adjust_size write their answer here, and adjust_size also reads its request
        // from here.
        std::uint32_t w = c.width, h = c.height;
        bool answer = false;
        switch (c.call) {
        case Call::GetSize:
            answer = gui_get_size(*record, &w, &h);
            break;
        case Call::AdjustSize:
            answer = gui_adjust_size(*record, &w, &h);
            break;
        case Call::SetSize:
            answer = gui_set_size(*record, c.width, c.height);
            break;
        }
        EXPECT_EQ(answer, c.answer);
        const GuiSize logical = record->editor_logical_size;
        EXPECT_DOUBLE_EQ(logical.width, c.logical.width);
        EXPECT_DOUBLE_EQ(logical.height, c.logical.height);
        // Worked out from the stored size, so the rectangle is checked for rows without an open
        // editor too.
        EXPECT_EQ(webview_bounds(c.scale, logical.width, logical.height), c.rect);
        // After set_size the locked copy must match the instance, and reading back must give the
        // host its own numbers: 1441 at 1.5 is stored as 960.67 and returns as 1441.
        if (c.call == Call::SetSize) {
            const GuiSize shared = **record->shared_gui_size->lock();
            EXPECT_DOUBLE_EQ(shared.width, c.logical.width);
            EXPECT_DOUBLE_EQ(shared.height, c.logical.height);
            ASSERT_TRUE(gui_get_size(*record, &w, &h));
        }
        EXPECT_EQ(w, c.host_width);
        EXPECT_EQ(h, c.host_height);
        // Comparing with a one-element list also proves that the view was moved just once.
        if (c.editor_open && c.call == Call::SetSize) {
            EXPECT_EQ(webview->bounds, std::vector<WebviewRect>{c.rect});
        } else {
            EXPECT_TRUE(webview->bounds.empty());
        }
    }
}

TEST_F(GuiSize_, AnUnusableScaleIsRefusedAndTheOldOneKept) {
    // The smallest denormal is positive but still refused, while 1e-300 further down is a normal
    // number and passes.
    const double refused[] = {0.0,   -0.0,   -1.5, std::numeric_limits<double>::denorm_min(),
                              k_inf, -k_inf, k_nan};
    for (double scale : refused) {
        auto record = adapter_test::make_gui_record();
        // A scale other than the initial 1.0 comes first, so keeping the old one can be told from
        // falling back to the default.
        ASSERT_TRUE(gui_set_scale(*record, 2.0));
        EXPECT_FALSE(gui_set_scale(*record, scale)) << scale;
        EXPECT_EQ(record->scale_factor, 2.0);
        // The instance and the locked copy must both keep the old scale, and the size below still
        // comes out doubled.
        EXPECT_EQ(**record->shared_scale_factor->lock(), 2.0);
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(gui_get_size(*record, &w, &h));
        EXPECT_EQ(w, 1920u);
        EXPECT_EQ(h, 960u);
    }
    auto record = adapter_test::make_gui_record();
    EXPECT_TRUE(gui_set_scale(*record, 1e-300)); // tiny but normal
    EXPECT_TRUE(record->scale_set_by_host);
}

TEST_F(GuiSize_, ResizeHintsAndCanResize) {
    auto record = adapter_test::make_gui_record();
    // The fields start at values unlike the expected ones, so each check proves a write.
    clap::clap_gui_resize_hints hints{false, false, true, 7, 9};
    ASSERT_TRUE(gui_get_resize_hints(*record, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1u);
    EXPECT_EQ(hints.aspect_ratio_height, 1u);
    EXPECT_TRUE(gui_can_resize(*record));
    // Null outputs are refused, also when only one of the two sizes is null.
    EXPECT_FALSE(gui_get_resize_hints(*record, nullptr));
    std::uint32_t w = 0;
    EXPECT_FALSE(gui_get_size(*record, &w, nullptr));
    EXPECT_FALSE(gui_adjust_size(*record, nullptr, &w));
}

TEST_F(GuiSize_, CallsOffTheMainThreadFailAndTouchNothing) {
    auto record = adapter_test::make_gui_record();
    auto webview = std::make_shared<adapter_test::WebviewLog>();
    record->editor_webview = adapter_test::recording_webview(webview);
    // Recognisable numbers that neither the stored size nor a limit would produce, so a stray
    // write would show.
    std::uint32_t w = 1234, h = 567;
    clap::clap_gui_resize_hints hints{true, true, true, 3, 4};
    bool answers[6] = {true, true, true, true, true, true};
    std::thread([&] {
        answers[0] = gui_set_scale(*record, 2.0);
        answers[1] = gui_get_size(*record, &w, &h);
        answers[2] = gui_set_size(*record, 100, 100);
        answers[3] = gui_adjust_size(*record, &w, &h);
        answers[4] = gui_can_resize(*record);
        answers[5] = gui_get_resize_hints(*record, &hints);
    }).join();
    // The thread has been joined, so the answers and the record can be read here without a race.
    for (bool answer : answers) {
        EXPECT_FALSE(answer);
    }
    EXPECT_EQ(w, 1234u);
    EXPECT_EQ(h, 567u);
    // Unlike the sizes, the hints do change on a refused call: they started as true with 3:4 and
    // are reset to no resizing with a ratio of 1:1.
    EXPECT_FALSE(hints.can_resize_horizontally);
    EXPECT_FALSE(hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1u);
    EXPECT_EQ(hints.aspect_ratio_height, 1u);
    EXPECT_EQ(record->scale_factor, 1.0);
    EXPECT_EQ(**record->shared_scale_factor->lock(), 1.0);
    EXPECT_EQ(record->editor_logical_size.width, 960.0);
    EXPECT_EQ((*record->shared_gui_size->lock())->width, 960.0);
    EXPECT_TRUE(webview->bounds.empty());

    const auto lines = kept_log().take();
    for (const char* api : {"gui.set_scale", "gui.get_size", "gui.set_size", "gui.adjust_size",
                            "gui.can_resize", "gui.get_resize_hints"}) {
        // One error line for each call, with the call's own name in it.
        EXPECT_EQ(KeptLog::count(lines, "ERROR", main_thread_violation_message(api)), 1u) << api;
    }
}

TEST_F(GuiSize_, BrokenSharedRecordsAreLoggedAndTheCallsGoOn) {
    auto record = adapter_test::make_gui_record();
    auto webview = std::make_shared<adapter_test::WebviewLog>();
    record->editor_webview = adapter_test::recording_webview(webview);
    // Both locks are broken after the record is made, so its own scale and size are sound and only
    // the shared copies are out of reach.
    adapter_test::break_lock(*record->shared_scale_factor);
    adapter_test::break_lock(*record->shared_gui_size);

    EXPECT_TRUE(gui_set_scale(*record, 2.0));
    EXPECT_TRUE(gui_set_size(*record, 1000, 600));
    // The new scale is in use despite the broken lock: 1000 x 600 is stored as 500 x 300 and
    // multiplied by 2 again for the view.
    EXPECT_EQ(webview->bounds, (std::vector<WebviewRect>{{0, 0, 1000, 600}}));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui_get_size(*record, &w, &h)); // from the instance's own size and scale
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 600u);

    // Each of the three calls meets a broken lock once and logs it once, with wording that tells
    // updating from reading.
    const auto lines = kept_log().take();
    EXPECT_EQ(KeptLog::count(lines, "ERROR", "Failed to lock shared_scale_factor while updating"),
              1u);
    EXPECT_EQ(KeptLog::count(lines, "ERROR", "Failed to lock shared_gui_size while updating"), 1u);
    EXPECT_EQ(KeptLog::count(lines, "ERROR", "Failed to lock shared_gui_size while reading"), 1u);
    EXPECT_TRUE(KeptLog::contains(lines, "vartel_clavo_device_adapter::plugin::gui"));
}

TEST_F(GuiSize_, AWebViewThatRefusesTheBoundsFailsSetSizeButKeepsTheSize) {
    auto record = adapter_test::make_gui_record();
    auto webview = std::make_shared<adapter_test::WebviewLog>();
    // Makes the recording view answer its bounds call with this error.
    webview->bounds_error = "WebView error: gone";
    record->editor_webview = adapter_test::recording_webview(webview);
    EXPECT_FALSE(gui_set_size(*record, 1200, 500));
    // The size is stored although the call answers false, in the instance and in the locked copy
    // alike, so the next get_size reports the size that was asked for, not the earlier 960 x 480.
    EXPECT_EQ(record->editor_logical_size.width, 1200.0);
    EXPECT_EQ((*record->shared_gui_size->lock())->height, 500.0);
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui_get_size(*record, &w, &h));
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(h, 500u);
}

} // namespace
