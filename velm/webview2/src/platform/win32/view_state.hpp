#pragma once
// What a built view owns, and the pieces of the build that other files of the shell share.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/com.hpp"
#include "platform/win32/custom_protocols.hpp"
#include "platform/win32/posted_tasks.hpp"
#include "velm_webview2/shell_webview.hpp"

namespace velm::webview2 {

// A drop target and the window it is registered on.
struct RegisteredDropTarget {
    HWND window = nullptr;
    win32::ComPtr<IDropTarget> target;
};

struct ShellWebView::State {
    std::string id;
    std::vector<RegisteredDropTarget> drop_targets; // only with a drop handler
    win32::ComPtr<ICoreWebView2Controller> controller;
    win32::ComPtr<ICoreWebView2> webview;
    win32::ComPtr<ICoreWebView2Environment> environment;
    HWND parent = nullptr;
    HWND container = nullptr;
    bool owns_container = true;
    // True only if the parent subclass was installed on `parent`; this program never installs
    // it, so teardown sends nothing to the host's window.
    bool parent_subclassed = false;
    std::shared_ptr<win32::PostedTasks> posted_tasks;
    std::shared_ptr<win32::OpenResponses> open_responses;
};

namespace win32 {

// The container's class procedure: hands the focus on to the WebView2 child window.
LRESULT CALLBACK container_wnd_proc(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept;

// For a parent window, never installed by the build (see the teardown).
LRESULT CALLBACK parent_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data) noexcept;

inline constexpr UINT_PTR k_parent_subclass_id = 1124;
inline constexpr UINT k_parent_detach_message = WM_USER + 101; // 1125

// Registers a drop target on every descendant window of `container`.
std::vector<RegisteredDropTarget> register_drop_targets(HWND container,
                                                        std::shared_ptr<DropHandler> handler);

// A drop target serving `window` (not registered).
ComPtr<IDropTarget> make_drop_target(HWND window, std::shared_ptr<DropHandler> handler);

} // namespace win32

} // namespace velm::webview2
