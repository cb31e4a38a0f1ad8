// The host window and the "clap.gui" calls on Windows.
#include "test_host/plugin_editor.hpp"

#include <windows.h>

#include <utility>

namespace quorvane::test_host {
namespace {

// Gives a plug-in's editor a top-level window to sit in and forwards editor calls to the plug-in.
// HostWindow::create registers the window class on first use and returns an object that owns the
// new window. PluginEditor wraps the plug-in's GUI extension: create comes first, then set_parent
// with a HostWindow, then show, and destroy ends the sequence.
constexpr wchar_t k_window_class[] = L"QuorvaneTestHostWindow";

bool register_window_class() noexcept {
    // The static runs the registration once per process and keeps its answer, a failure included.
    // A class that already exists counts as success.
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = k_window_class;
        return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

BOOL CALLBACK count_child(HWND, LPARAM count) {
    // The LPARAM carries the address of the caller's counter, and returning TRUE keeps the
    // enumeration going.
    ++*reinterpret_cast<std::size_t*>(count);
    return TRUE;
}

} // namespace

std::expected<HostWindow, std::string> HostWindow::create(std::uint32_t width,
                                                          std::uint32_t height) {
    if (!register_window_class()) {
        return std::unexpected("cannot register the host window class (error " +
                               std::to_string(GetLastError()) + ")");
    }
    // The size is that of the outer window, so frame and title bar take their share of it.
    // WS_CLIPCHILDREN keeps the host's own painting off the embedded editor.
    HWND window = CreateWindowExW(0, k_window_class, L"Quorvane Test Host",
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                  CW_USEDEFAULT, static_cast<int>(width), static_cast<int>(height),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return std::unexpected("cannot create the host window (error " +
                               std::to_string(GetLastError()) + "); is DISPLAY set?");
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return HostWindow(window);
}

// The source is left with a null window, so its destructor destroys nothing.
HostWindow::HostWindow(HostWindow&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)) {}

HostWindow::~HostWindow() {
    if (window_ != nullptr) {
        // DestroyWindow takes the child windows along and works only on the thread that created
        // the window.
        DestroyWindow(static_cast<HWND>(window_));
    }
}

// Counts descendants at every depth, because EnumChildWindows also visits the children of child
// windows.
std::size_t HostWindow::child_window_count() const noexcept {
    std::size_t count = 0;
    EnumChildWindows(static_cast<HWND>(window_), count_child, reinterpret_cast<LPARAM>(&count));
    return count;
}

std::optional<PluginEditor> PluginEditor::of(const HostedPlugin& plugin) {
    const auto* gui =
        static_cast<const clap::clap_plugin_gui*>(plugin.extension(clap::CLAP_EXT_GUI));
    // A plug-in without the GUI extension yields no editor, which is why the other methods use
    // gui_ unchecked.
    if (gui == nullptr) {
        return std::nullopt;
    }
    return PluginEditor(plugin.plugin(), gui);
}

bool PluginEditor::is_api_supported() const noexcept {
    // The final false asks for an embedded editor rather than a floating one; create must ask for
    // the same.
    return gui_->is_api_supported(plugin_, clap::CLAP_WINDOW_API_WIN32, false);
}

bool PluginEditor::create() const noexcept {
    return gui_->create(plugin_, clap::CLAP_WINDOW_API_WIN32, false);
}

bool PluginEditor::set_parent(const HostWindow& parent) const noexcept {
    // This record lives only until the call returns; the parent window itself has to outlast the
    // embedded editor.
    clap::clap_window window{};
    window.api = clap::CLAP_WINDOW_API_WIN32;
    window.win32 = parent.handle();
    return gui_->set_parent(plugin_, &window);
}

bool PluginEditor::show() const noexcept {
    return gui_->show(plugin_);
}

bool PluginEditor::hide() const noexcept {
    return gui_->hide(plugin_);
}

bool PluginEditor::set_size(std::uint32_t width, std::uint32_t height) const noexcept {
    return gui_->set_size(plugin_, width, height);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> PluginEditor::size() const noexcept {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!gui_->get_size(plugin_, &width, &height)) {
        return std::nullopt;
    }
    return std::pair{width, height};
}

void PluginEditor::destroy() const noexcept {
    gui_->destroy(plugin_);
}

std::optional<long> stand_in_runtime_live_objects() noexcept {
    // GetModuleHandleW finds only a DLL that is already loaded and adds no reference to it. An
    // empty result therefore means there is nothing to ask, which differs from a count of 0.
    HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
    if (loader == nullptr) {
        return std::nullopt;
    }
    using LiveObjects = long (*)();
    const auto live = reinterpret_cast<LiveObjects>(
        reinterpret_cast<void*>(GetProcAddress(loader, "WebView2FakeLiveObjects")));
    if (live == nullptr) {
        return std::nullopt;
    }
    return live();
}

} // namespace quorvane::test_host
