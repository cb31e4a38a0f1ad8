// The editor tests' session: a private copy of the plug-in's folder, a host window, the tap.
#include "editor_session.hpp"

#include <windows.h>

#include <future>
#include <thread>

namespace quorvane::test_host::e2e {

// Each round dispatches first, then asks `done`, and only then looks at the clock, so even a zero
// timeout gets one dispatch and one check. A slow `done` can overrun the deadline, since nothing
// interrupts it.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pump_pending_messages();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Wakes for the next message or after a short while for conditions set elsewhere.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

std::filesystem::path EditorSession::plugin_file() const {
    return folder_ / "Quorvane.clap";
}

void EditorSession::SetUp() {
    auto tap = RelayTap::start();
    ASSERT_TRUE(tap) << tap.error();
    tap_ = std::move(*tap);

    const std::filesystem::path built(QUORVANE_PLUGIN_FILE);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test processes running side by side apart, and the test's name
    // separates tests within one process. Whatever an earlier run left under the same name is
    // removed before the copy.
    folder_ = std::filesystem::temp_directory_path() /
              ("quorvane-e2e-editor-" + std::to_string(GetCurrentProcessId()) + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // What an installer puts in the plug-in folder: the file and its help documents.
    std::filesystem::copy_file(built, folder_ / "Quorvane.clap");
    if (std::filesystem::is_directory(built.parent_path() / "help")) {
        std::filesystem::copy(built.parent_path() / "help", folder_ / "help",
                              std::filesystem::copy_options::recursive);
    }
    if (with_loader()) {
        std::filesystem::copy_file(QUORVANE_FAKE_LOADER_FILE, folder_ / "WebView2Loader.dll");
    }

    // Set before PluginSession::SetUp(), so that whatever it starts already finds the user's
    // folders inside `folder_`.
    local_app_data_.emplace(L"LOCALAPPDATA", folder_ / "local");
    roaming_app_data_.emplace(L"APPDATA", folder_ / "roaming");

    auto window = HostWindow::create(900, 700);
    ASSERT_TRUE(window) << window.error();
    window_.emplace(std::move(*window));
    PluginSession::SetUp();
}

// Undoes SetUp() in reverse, with the folder last because the steps before may still use it. The
// error code keeps a file that can't be deleted from throwing.
void EditorSession::TearDown() {
    PluginSession::TearDown();
    window_.reset();
    tap_.reset();
    roaming_app_data_.reset();
    local_app_data_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<nlohmann::json> EditorSession::page_value(const std::string& expression) {
    // The tap waits on its own thread's answer; the main thread keeps serving the plug-in.
    auto answer =
        std::async(std::launch::async, [&] { return tap_->evaluate(expression, k_page_timeout); });
    // The extra 5 s let the tap's own timeout end the wait first: 30 s there against 35 s here.
    // After that get() blocks without dispatching until the task ends, which also keeps the
    // captured `expression` alive long enough.
    pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; },
               k_page_timeout + 5s);
    return answer.get();
}

std::optional<RelayTap::PageHeap> EditorSession::page_heap(bool count_values) {
    auto answer =
        std::async(std::launch::async, [&] { return tap_->heap(k_page_timeout, count_values); });
    pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; },
               k_page_timeout + 5s);
    return answer.get();
}

bool EditorSession::page_until(const std::string& expression, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A script that throws, say by reading through an element not there yet, counts as "not
        // yet" and is tried again; `!!` lets a found element count as true.
        const auto value = page_value("(() => { try { return !!(" + expression +
                                      "); } catch (e) { return false; } })()");
        if (value && *value == true) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // A condition that never holds makes this a 20 ms pause that still dispatches messages.
        pump_until([] { return false; }, 20ms);
    }
}

// A failed ASSERT leaves only this function; the calling test runs on unless it checks for the
// failure.
void EditorSession::open_in_window(const PluginEditor& editor, const std::string& command) {
    ASSERT_TRUE(editor.create());
    ASSERT_TRUE(editor.set_parent(*window_)) << plugin_log_text();
    ASSERT_TRUE(editor.show());
    ASSERT_TRUE(pump_until([&] { return page_invoked(command); }))
        << "the page never called " << command;
}

bool EditorSession::page_invoked(const std::string& command) const {
    for (const auto& message : tap_->page_messages()) {
        // value() throws on anything but an object, hence the check before it.
        if (message.is_object() && message.value("cmd", "") == command) {
            return true;
        }
    }
    return false;
}

} // namespace quorvane::test_host::e2e
