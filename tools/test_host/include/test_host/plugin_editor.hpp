#pragma once
// The host's side of a plug-in editor (Windows): a top-level window of the host to be the
// editor's parent, and the "clap.gui" calls a DAW makes to open, show, hide and close it.
//
// [main-thread] every call; the window belongs to the thread that made it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "clap_abi/gui.hpp"
#include "test_host/hosted_plugin.hpp"

namespace quorvane::test_host {

// A plain top-level window, shown, destroyed with the object.
class HostWindow {
public:
    static std::expected<HostWindow, std::string> create(std::uint32_t width, std::uint32_t height);
    HostWindow(HostWindow&& other) noexcept;
    HostWindow& operator=(HostWindow&&) = delete;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();

    void* handle() const noexcept { return window_; }
    // Windows below this one (the editor's, while it is open).
    std::size_t child_window_count() const noexcept;

private:
    explicit HostWindow(void* window) noexcept
        : window_(window) {}
    void* window_ = nullptr;
};

// The plug-in's "clap.gui" table driven as a DAW drives it, embedded in a win32 parent.
class PluginEditor {
public:
    // Null when the plug-in offers no "clap.gui".
    static std::optional<PluginEditor> of(const HostedPlugin& plugin);

    bool is_api_supported() const noexcept;
    bool create() const noexcept;
    bool set_parent(const HostWindow& parent) const noexcept;
    bool show() const noexcept;
    bool hide() const noexcept;
    bool set_size(std::uint32_t width, std::uint32_t height) const noexcept;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size() const noexcept;
    void destroy() const noexcept;

private:
    PluginEditor(const clap::clap_plugin* plugin, const clap::clap_plugin_gui* gui) noexcept
        : plugin_(plugin)
        , gui_(gui) {}
    const clap::clap_plugin* plugin_;
    const clap::clap_plugin_gui* gui_;
};

// The stand-in WebView2 runtime's count of live COM objects, read from the WebView2Loader.dll
// loaded in this process (none when no such module with that export is loaded).
std::optional<long> stand_in_runtime_live_objects() noexcept;

} // namespace quorvane::test_host
