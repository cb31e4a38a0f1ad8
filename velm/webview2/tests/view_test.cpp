// A built view's operations (placement, focus, scripts), its event handlers and its teardown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/shell_fixture.hpp"
#include "velm_webview2/utilities.hpp"

// Found by argument-dependent lookup, so RECT lives in the global namespace too.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest calls this when a RECT comparison fails, so the message shows the four edges instead
// of raw bytes.
inline void PrintTo(const RECT& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace velm::webview2 {
namespace {

using testing_support::error_code;
using webview2_fake::Failure;

class ViewTest : public testing_support::ShellTest {
protected:
    // Moves the view out of the result, so the caller owns it. The error text is evaluated only
    // when the expectation fails, because error() may not be called on a result that holds a view.
    ShellWebView build_ok(WebViewBuilder b) {
        auto built = build(std::move(b));
        EXPECT_TRUE(built.has_value()) << built.error().display();
        return std::move(*built);
    }
};

TEST_F(ViewTest, BoundsPlaceTheContainerAndFillItWithTheView) {
    ShellWebView view = build_ok(builder());
    // The builder's default bounds at this display's DPI.
    const double scale = scale_factor(hwnd_dpi(view.container()));
    // The side follows the display: 200 at a scale of 1.0, 250 at 1.25. Fixed numbers would tie
    // the test to one DPI.
    const std::int32_t side = round_saturated(200.0 * scale);
    EXPECT_EQ(container_rect(view), (RECT{0, 0, side, side}));
    EXPECT_EQ(runtime_->view().bounds, (RECT{0, 0, side, side}));

    struct Case {
        ViewRect rect;
        RECT container;
    };
    // Rounds position and size separately and then adds them, so the expected width does not
    // depend on where the container sits. Rounding the sum could differ by a pixel: 0.4 and 0.4
    // each round to 0, but 0.8 rounds to 1.
    const auto logical = [&](double x, double y, double w, double h) {
        return RECT{round_saturated(x * scale), round_saturated(y * scale),
                    round_saturated(x * scale) + round_saturated(w * scale),
                    round_saturated(y * scale) + round_saturated(h * scale)};
    };
    // Physical values are expected unscaled, so the first case ends at 10 + 300 = 310 and 20 + 200
    // = 220. The logical cases use fractions to exercise the rounding, down to a size below one
    // unit.
    const Case cases[] = {
        {{PhysicalPosition{10, 20}, PhysicalSize{300, 200}}, RECT{10, 20, 310, 220}},
        {{LogicalPosition{5.5, 0}, LogicalSize{201, 99}}, logical(5.5, 0, 201, 99)},
        {{LogicalPosition{0, 0}, LogicalSize{0.5, 0.5}}, logical(0, 0, 0.5, 0.5)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(view.set_bounds(c.rect).has_value());
        EXPECT_EQ(container_rect(view), c.container);
        // The view's bounds are relative to the container, so they start at 0, 0 wherever the
        // container is. The first case expects {0, 0, 300, 200}.
        const RECT& b = runtime_->view().bounds;
        EXPECT_EQ(b, (RECT{0, 0, c.container.right - c.container.left,
                           c.container.bottom - c.container.top}));
    }
}

TEST_F(ViewTest, WithoutBoundsTheContainerEndsAtZeroSize) {
    WebViewBuilder b = builder();
    // An untouched builder carries default bounds of 200 by 200 logical units, so the optional
    // must be cleared to reach the case without bounds.
    b.attributes.bounds.reset();
    ShellWebView view = build_ok(std::move(b));
    EXPECT_EQ(container_rect(view), (RECT{0, 0, 0, 0}));
    EXPECT_EQ(runtime_->view().bounds, (RECT{0, 0, 0, 0}));
}

TEST_F(ViewTest, BoundsFailuresAreReported) {
    ShellWebView view = build_ok(builder());
    // Injected only after the build, so the failure meets the set_bounds call below and not the
    // placement done while building.
    runtime_->inject("ICoreWebView2Controller::put_Bounds", Failure::immediate(E_ACCESSDENIED));
    auto placed = view.set_bounds({PhysicalPosition{1, 2}, PhysicalSize{3, 4}});
    ASSERT_FALSE(placed.has_value());
    // error_code gives 0 for an error without an HRESULT, so this also shows that the COM error
    // itself came through.
    EXPECT_EQ(error_code(placed.error()), static_cast<std::int32_t>(E_ACCESSDENIED));
}

// Wine's SetWindowPos and SetFocus do not answer "failed" here, so this guards the calls'
// success with a stale last error rather than showing the stale code ignored.
TEST_F(ViewTest, StaleLastErrorDoesNotFailPlacementOrFocus) {
    ShellWebView view = build_ok(builder());
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(view.set_bounds({PhysicalPosition{0, 0}, PhysicalSize{10, 10}}).has_value());
    SetFocus(nullptr); // nothing has the focus: SetFocus answers null without an error
    // Set again because the calls in between may have replaced the thread's last error.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(view.focus_parent().has_value());
    EXPECT_EQ(GetFocus(), parent_.handle());
}

TEST_F(ViewTest, FocusOnTheContainerMovesToTheViewsWindow) {
    ShellWebView view = build_ok(builder());
    const HWND browser = runtime_->view().host_window;
    ASSERT_NE(browser, nullptr);
    // The fake's browser window must be a direct child of the container; otherwise the focus
    // checks below would not show focus passing from one to the other.
    ASSERT_EQ(GetParent(browser), view.container());
    // Focus is given to the container, yet the next check expects it on the browser window: the
    // container must hand it on during this call, as no message loop runs in between.
    SetFocus(view.container());
    EXPECT_EQ(GetFocus(), browser);
    EXPECT_TRUE(view.focus_parent().has_value());
    EXPECT_EQ(GetFocus(), parent_.handle());
}

TEST_F(ViewTest, ScriptsRunWithoutWaitingAndReportTheirResult) {
    ShellWebView view = build_ok(builder());
    // The fake answers "2" to this one script and "null" to others, so a result delivered to the
    // wrong callback would show.
    runtime_->set_script_result([](const std::wstring& script) {
        return script == L"1 + 1" ? std::wstring(L"2") : std::wstring(L"null");
    });
    std::vector<std::string> results;
    ASSERT_TRUE(view.evaluate_script("1 + 1", [&](std::string json) { results.push_back(json); })
                    .has_value());
    // The script goes in as UTF-8, where the bytes C3 A9 are one character, and must reach the
    // runtime as the single UTF-16 unit 00E9. It has no callback, so results still holds one
    // element at the end.
    ASSERT_TRUE(view.evaluate_script("window.x = '\xC3\xA9'").has_value());
    EXPECT_TRUE(results.empty()); // the call does not wait
    runtime_->run_until([&] { return !results.empty(); });
    EXPECT_THAT(results, testing::ElementsAre("2"));
    EXPECT_THAT(runtime_->view().executed_scripts,
                testing::ElementsAre(L"1 + 1", L"window.x = '\u00e9'"));

    // An immediate failure makes the call itself return the error, in contrast to the results
    // above, which arrive later through the callback.
    runtime_->inject("ICoreWebView2::ExecuteScript", Failure::immediate(E_ACCESSDENIED));
    auto failed = view.evaluate_script("2");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(error_code(failed.error()), static_cast<std::int32_t>(E_ACCESSDENIED));
}

TEST_F(ViewTest, TeardownInEveryState) {
    struct Case {
        const char* name;
        bool protocols;
        bool pending_request;
        bool page_closed_first;
        bool script_in_flight;
    };
    const Case cases[] = {
        {"plain", false, false, false, false},
        {"with protocols", true, false, false, false},
        {"request still open", true, true, false, false},
        {"page closed its window first", true, false, true, false},
        {"script not answered yet", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old runtime is destroyed before the next is created; a plain assignment would
        // construct the new one while the old still existed. A fresh runtime per case also starts
        // the call log anew, which the count of Close calls below relies on.
        runtime_.reset();
        runtime_ = std::make_unique<webview2_fake::TestRuntime>();
        // Declared before the builder and the view because the protocol handler captures it by
        // reference, so it outlives both.
        std::vector<Responder> kept;
        WebViewBuilder b = builder();
        if (c.protocols) {
            b.add_custom_protocol("quorvane", [&](const std::string&, ProtocolRequest,
                                                  Responder r) { kept.push_back(std::move(r)); });
        }
        std::optional<ShellWebView> view(build_ok(std::move(b)));
        if (c.pending_request) {
            // The handler stores its responder without answering, which is what keeps this request
            // open after the runtime has gone idle.
            auto record = runtime_->raise_resource_request({.uri = L"http://quorvane.localhost/"});
            runtime_->run_until_idle();
            EXPECT_TRUE(record->open());
        }
        if (c.page_closed_first) {
            // The page's close request destroys the container while the view object still exists,
            // so teardown later meets a window that is already gone.
            runtime_->raise_close_request();
            runtime_->run_until_idle();
            EXPECT_FALSE(IsWindow(view->container()));
        }
        if (c.script_in_flight) {
            // The runtime is not run after this call, so the script is still unanswered when
            // expect_clean_teardown drops the view.
            ASSERT_TRUE(view->evaluate_script("1", [](std::string) {}).has_value());
        }
        // Drops an unanswered responder while the view still exists. Held any longer, it could
        // keep request objects alive and upset the check for zero live objects.
        kept.clear();
        expect_clean_teardown(view);
        // This program never subclasses the host's window, so teardown sends it nothing.
        EXPECT_EQ(parent_.count(WM_USER + 101), 0);
        // Exactly one Close is expected in each case, also where the page closed first: the two
        // ways of closing must not add up to two calls.
        EXPECT_EQ(runtime_->calls_of("ICoreWebView2Controller::Close").size(), 1u);
    }
}

TEST_F(ViewTest, OptionalHandlersSeeTheirEvents) {
    std::vector<std::string> titles;
    std::vector<std::pair<PageLoadEvent, std::string>> loads;
    std::vector<std::string> navigations;
    std::vector<std::string> windows;
    WebViewBuilder b = builder();
    b.attributes.title_changed_handler = [&](const std::string& title) { titles.push_back(title); };
    b.attributes.page_load_handler = std::make_shared<PageLoadHandler>(
        [&](PageLoadEvent event, const std::string& url) { loads.emplace_back(event, url); });
    // Returning true lets the navigation go on and false cancels it; only an address containing
    // "blocked" is turned down.
    b.attributes.navigation_handler = [&](const std::string& url) {
        navigations.push_back(url);
        return url.find("blocked") == std::string::npos;
    };
    b.attributes.new_window_handler = [&](const std::string& url) {
        windows.push_back(url);
        return false;
    };
    b.attributes.clipboard_read = true;
    ShellWebView view = build_ok(std::move(b));

    // The raise calls return records of the events, which are read only after the runtime has run
    // until idle and the handlers have had their turn.
    auto allowed = runtime_->raise_navigation_starting(L"https://ok.test/");
    auto blocked = runtime_->raise_navigation_starting(L"https://blocked.test/");
    runtime_->raise_content_loading();
    runtime_->raise_navigation_completed();
    runtime_->raise_document_title_changed(L"Quorvane");
    auto popup = runtime_->raise_new_window_requested(L"https://popup.test/");
    auto clipboard = runtime_->raise_permission_requested(6);
    auto camera = runtime_->raise_permission_requested(2);
    runtime_->run_until_idle();

    EXPECT_THAT(navigations, testing::ElementsAre("https://ok.test/", "https://blocked.test/"));
    EXPECT_FALSE(allowed->cancelled);
    EXPECT_TRUE(blocked->cancelled);
    // Asserted, not just expected, because the next lines index both elements. Content loading
    // gives Started and the completed navigation gives Finished, in that order.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].first, PageLoadEvent::Started);
    EXPECT_EQ(loads[1].first, PageLoadEvent::Finished);
    EXPECT_THAT(titles, testing::ElementsAre("Quorvane"));
    EXPECT_THAT(windows, testing::ElementsAre("https://popup.test/"));
    EXPECT_TRUE(popup->handled); // refused: marked handled so nothing opens
    // clipboard_read affects the clipboard request alone: its state becomes 1, while the camera
    // request keeps 0.
    EXPECT_EQ(clipboard->state, 1);
    EXPECT_EQ(camera->state, 0);
}

TEST_F(ViewTest, DownloadsAskBeforeAndReportAfter) {
    std::vector<std::string> finished;
    WebViewBuilder b = builder();
    // The handler sets the destination for both downloads and lets the URL alone decide, so the
    // refused one shows that its destination is not reported.
    b.attributes.download_started_handler = [](const std::string& url,
                                               std::filesystem::path& destination) {
        destination = L"C:\\downloads\\file.bin";
        return url.find("allowed") != std::string::npos;
    };
    b.attributes.download_finished_handler = std::make_shared<DownloadFinishedHandler>(
        [&](const std::string& url, const std::optional<std::filesystem::path>& path,
            bool success) {
            finished.push_back(url + "|" + (path ? path->string() : "-") + "|" +
                               (success ? "ok" : "failed"));
        });
    ShellWebView view = build_ok(std::move(b));
    auto allowed = runtime_->raise_download_starting(L"https://allowed.test/f", L"C:\\tmp\\f");
    runtime_->run_until_idle();
    EXPECT_FALSE(allowed->cancelled);
    EXPECT_TRUE(allowed->handled);
    EXPECT_EQ(allowed->result_file_path, L"C:\\downloads\\file.bin");
    runtime_->finish_download(2); // completed
    runtime_->run_until_idle();
    auto refused = runtime_->raise_download_starting(L"https://other.test/g", L"C:\\tmp\\g");
    runtime_->run_until_idle();
    EXPECT_TRUE(refused->cancelled);
    runtime_->finish_download(1); // interrupted
    runtime_->run_until_idle();
    // A refused download still reaches the finished handler, with its URL but neither a path nor
    // success.
    EXPECT_THAT(finished, testing::ElementsAre("https://allowed.test/f|C:\\downloads\\file.bin|ok",
                                               "https://other.test/g|-|failed"));
}

} // namespace
} // namespace velm::webview2
