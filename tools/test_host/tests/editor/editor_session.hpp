#pragma once
// What the editor's end-to-end tests share: the built plug-in copied with its folder into a
// fresh folder of this test process (so tests run side by side) with the user's folders in it,
// the stand-in
// WebView2Loader.dll beside it or not, a host window to be the editor's parent, a tap on the
// stand-in runtime's browser connection to look into the page, and waits that keep the host's
// main thread dispatching its messages.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin_session.hpp"
#include "relay_tap.hpp"
#include "stand_in_shell.hpp"
#include "test_host/plugin_editor.hpp"

namespace quorvane::test_host::e2e {

using namespace std::chrono_literals;

// Generous: a busy machine under parallel ctest starts browsers slowly.
inline constexpr std::chrono::milliseconds k_page_timeout = 30s;

// Dispatches the main thread's messages until `done` answers true or `timeout` passes;
// answers whether it did.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = k_page_timeout);

class EditorSession : public PluginSession {
protected:
    // Whether the stand-in loader is put beside the copied plug-in.
    virtual bool with_loader() const { return true; }

    void SetUp() override;
    void TearDown() override;
    std::filesystem::path plugin_file() const override;

    // The page's value of a script expression, evaluated in the newest page while the main
    // thread keeps dispatching; none when it threw or did not answer in time.
    std::optional<nlohmann::json> page_value(const std::string& expression);
    // Waits until the page's value of `expression` is true.
    bool page_until(const std::string& expression,
                    std::chrono::milliseconds timeout = k_page_timeout);
    // The newest page's heaps after a full collection (with its script values counted when
    // asked), asked while the main thread keeps dispatching; none when the page did not answer.
    std::optional<RelayTap::PageHeap> page_heap(bool count_values = false);
    // Creates `editor`, puts it into the host window and shows it, then waits until the page has
    // invoked `command` (a subscription its start-up makes).
    void open_in_window(const PluginEditor& editor, const std::string& command);
    // Whether the newest page has invoked `command`.
    bool page_invoked(const std::string& command) const;

    std::filesystem::path folder_;
    // The user's folders (settings, logs, support files) inside `folder_`, so no test sees
    // what another one or an earlier run chose (a language, a consent) or wrote.
    std::optional<EnvironmentOverride> local_app_data_;
    std::optional<EnvironmentOverride> roaming_app_data_;
    std::unique_ptr<RelayTap> tap_;
    std::optional<HostWindow> window_;
};

class EditorSessionWithoutLoader : public EditorSession {
protected:
    bool with_loader() const override { return false; }
};

} // namespace quorvane::test_host::e2e
