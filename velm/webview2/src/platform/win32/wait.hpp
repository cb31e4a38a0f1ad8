#pragma once
// Waiting for WebView2's asynchronous steps on the spot.
//
// Each asynchronous call gets a completion handler that fills a shared one-shot slot; the
// caller then dispatches the thread's whole message queue (host windows, the run loop's
// window, the runtime's own messages) until the slot holds a result. The slot is shared, so
// a completion that arrives after an abandoned wait has somewhere to go.

#include <windows.h>

#include <memory>
#include <optional>

#include "platform/win32/com.hpp"

namespace velm::webview2::win32 {

template <class T>
struct CompletionSlot {
    std::optional<Result<T>> result;

    // The rule every completion handler follows: a failed code is a failure, a success
    // without an object is E_POINTER.
    void complete(HRESULT code, T value) {
        if (result) {
            return; // a completion never arrives twice; a second one is ignored
        }
        if (FAILED(code)) {
            result = std::unexpected(webview2_error(code));
        } else if (!value) {
            result = std::unexpected(webview2_error(E_POINTER));
        } else {
            result = std::move(value);
        }
    }
};

// Pumps the thread's queue until `ready()`. GetMessage failing ends the wait with the system
// error. WM_QUIT ends it with TaskCancelled and is posted again with its exit code, so the
// host's own loop still sees it once the build has returned.
template <class Ready>
Status pump_until(Ready&& ready) {
    while (!ready()) {
        MSG message{};
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1) {
            return std::unexpected(last_error());
        }
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return std::unexpected(ShellError::webview2(ComError{ComError::Kind::TaskCancelled}));
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return {};
}

template <class T>
Result<T> wait_for_completion(const std::shared_ptr<CompletionSlot<T>>& slot) {
    if (auto waited = pump_until([&] { return slot->result.has_value(); }); !waited) {
        return std::unexpected(std::move(waited.error()));
    }
    Result<T> out = std::move(*slot->result);
    slot->result.reset();
    return out;
}

} // namespace velm::webview2::win32
