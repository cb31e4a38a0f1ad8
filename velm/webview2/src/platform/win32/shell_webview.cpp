// A built view's operations (placement, focus, scripts), its teardown and the container's
// window procedures.

#include <windows.h>

#include <commctrl.h>

#include "platform/win32/view_state.hpp"
#include "vartel_log/log.hpp"
#include "velm_webview2/utilities.hpp"
#include "webview2_abi/callback.hpp"

namespace velm::webview2 {

using win32::check;

ShellWebView::ShellWebView(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}

ShellWebView::ShellWebView(ShellWebView&&) noexcept = default;

ShellWebView& ShellWebView::operator=(ShellWebView&& other) noexcept {
    if (this != &other) {
        ShellWebView gone(std::move(*this)); // torn down at the end of this scope
        state_ = std::move(other.state_);
    }
    return *this;
}

ShellWebView::~ShellWebView() {
    if (!state_) {
        return;
    }
    State& state = *state_;
    // OLE holds each target until it is revoked, and revoking needs the window: before the
    // controller closes the windows it made.
    for (const RegisteredDropTarget& registered : state.drop_targets) {
        RevokeDragDrop(registered.window);
    }
    if (state.controller) {
        state.controller->Close(); // a failure changes nothing here
    }
    if (state.owns_container && state.container != nullptr) {
        DestroyWindow(state.container);
    }
    if (state.parent_subclassed && state.parent != nullptr) {
        // Only our own subclass gives this message a meaning; to the host's window class a
        // WM_USER-range number means whatever that class says.
        SendMessageW(state.parent, win32::k_parent_detach_message, 0, 0);
        RemoveWindowSubclass(state.parent, &win32::parent_subclass_proc,
                             win32::k_parent_subclass_id);
    }
    // Requests still waiting for an answer, and answers posted that never ran, give their
    // objects back here, on the window's thread.
    if (state.open_responses) {
        state.open_responses->close();
    }
    if (state.posted_tasks) {
        state.posted_tasks->close();
    }
    state_.reset();
}

const std::string& ShellWebView::id() const noexcept {
    return state_->id;
}

HWND ShellWebView::container() const noexcept {
    return state_->container;
}

HWND ShellWebView::parent() const noexcept {
    return state_->parent;
}

std::expected<void, ShellError> ShellWebView::set_bounds(const ViewRect& rect) {
    State& state = *state_;
    const double scale = scale_factor(hwnd_dpi(state.container));
    const PixelRect pixels = placement_rect(rect, scale);
    const RECT bounds{0, 0, pixels.width, pixels.height};
    if (auto placed = check(state.controller->put_Bounds(bounds)); !placed) {
        return placed;
    }
    // SetWindowPos reports failure through the last error alone; a stale code from an earlier
    // call must not turn its success into a failure.
    SetLastError(ERROR_SUCCESS);
    if (SetWindowPos(state.container, nullptr, pixels.x, pixels.y, pixels.width, pixels.height,
                     SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER) == FALSE &&
        GetLastError() != ERROR_SUCCESS) {
        return std::unexpected(win32::last_error());
    }
    return {};
}

std::expected<void, ShellError> ShellWebView::focus_parent() {
    const HWND parent = state_->parent;
    if (parent == nullptr) {
        return {};
    }
    // A null answer also means "nothing had the focus before"; only the last error tells.
    SetLastError(ERROR_SUCCESS);
    if (SetFocus(parent) == nullptr && GetLastError() != ERROR_SUCCESS) {
        return std::unexpected(win32::last_error());
    }
    return {};
}

std::expected<void, ShellError>
ShellWebView::evaluate_script(std::string_view script,
                              std::move_only_function<void(std::string)> callback) {
    const std::wstring wide = win32::to_wide(script);
    auto handler = webview2_abi::make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [callback = std::move(callback)](HRESULT, LPCWSTR result_json) mutable -> HRESULT {
            if (callback) {
                auto once = std::move(callback);
                callback = nullptr;
                once(win32::to_utf8(result_json));
            }
            return S_OK;
        });
    if (!handler) {
        return std::unexpected(win32::webview2_error(E_OUTOFMEMORY));
    }
    return check(state_->webview->ExecuteScript(wide.c_str(), handler.Get()));
}

namespace win32 {

LRESULT CALLBACK container_wnd_proc(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept {
    if (message == WM_SETFOCUS) {
        if (const HWND child = GetWindow(window, GW_CHILD); child != nullptr) {
            SetFocus(child);
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK parent_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data) noexcept {
    auto* controller = reinterpret_cast<ICoreWebView2Controller*>(data);
    if (controller != nullptr) {
        switch (message) {
        case WM_SIZE:
            if (wparam != SIZE_MINIMIZED) {
                RECT client{};
                GetClientRect(window, &client);
                const RECT bounds{0, 0, client.right - client.left, client.bottom - client.top};
                controller->put_Bounds(bounds);
                HWND container = nullptr;
                if (SUCCEEDED(controller->get_ParentWindow(&container)) && container != nullptr) {
                    SetWindowPos(container, nullptr, 0, 0, bounds.right, bounds.bottom,
                                 SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER);
                }
            }
            break;
        case WM_MOVE:
        case WM_MOVING:
            controller->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
        case WM_ENTERSIZEMOVE:
            controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            break;
        case WM_DESTROY:
        case k_parent_detach_message:
            controller->Release();
            SetWindowSubclass(window, &parent_subclass_proc, id, 0);
            break;
        default:
            break;
        }
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

} // namespace win32

} // namespace velm::webview2
