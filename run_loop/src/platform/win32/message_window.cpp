// The loop's window on Windows: a message-only window whose procedure runs posted work and
// fires timers, a high-resolution waitable timer, and the thread that turns the timer's expiry
// into a timer message. The timer thread holds a reference on this library while it lives and
// is joined before the window goes, so it never runs after the code that started it.

#include "message_window.hpp"

#include <windows.h>

#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "fatal.hpp"
#include "platform/win32/window_class.hpp"
#include "util.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/module_pin.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {

namespace {

constexpr const char* k_target = "brisomade_run_loop::run_loop";
constexpr UINT k_work_message = WM_USER;      // 0x400
constexpr UINT k_timer_message = WM_USER + 2; // 0x402
constexpr int k_class_name_attempts = 64;
// Not in every SDK's headers; the value is the system's.
constexpr DWORD k_timer_high_resolution = 0x2;

struct WindowContext {
    MessageHandler* handler;
    const std::wstring* class_name;
};

LRESULT CALLBACK window_proc_trampoline(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* context = reinterpret_cast<WindowContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (context == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // The handlers are noexcept and contain every failure of the work they run; nothing
    // unwinds into the system's dispatch. They may destroy this window (a closure that tears
    // the loop down), so `context` is not touched after them except for WM_NCDESTROY.
    if (message == k_work_message) {
        context->handler->on_work_message();
    } else if (message == k_timer_message || message == WM_TIMER) {
        context->handler->on_timer_message();
    }
    const LRESULT answer = DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0); // the context itself is the loop's
    }
    return answer;
}

} // namespace

std::optional<std::wstring> register_window_class(const std::string& base) {
    for (int attempt = 0; attempt < k_class_name_attempts; ++attempt) {
        std::string narrow = base;
        if (attempt > 0) {
            narrow.push_back('_');
            narrow.append(to_base36(static_cast<std::uint64_t>(attempt)));
        }
        std::wstring candidate(narrow.begin(), narrow.end());
        WNDCLASSW window_class{};
        window_class.style = 0;
        window_class.lpfnWndProc = &window_proc_trampoline;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = candidate.c_str();
        if (RegisterClassW(&window_class) != 0) {
            return candidate;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS) {
            VARTEL_LOG_ERROR(k_target, "RegisterClassW failed with error {}", error);
            return std::nullopt;
        }
        VARTEL_LOG_WARN(k_target, "window class name {} is taken; trying another", narrow);
    }
    VARTEL_LOG_ERROR(k_target, "no free window class name after {} attempts",
                     k_class_name_attempts);
    return std::nullopt;
}

namespace {

// The class is registered once per copy of this library and never unregistered. Its name
// carries the time in milliseconds; two copies of the library in one process (the CLAP and
// the VST3 file) may start in the same millisecond, so a taken name is retried with another.
const std::wstring* window_class_name() {
    static vartel::Mutex<std::optional<std::wstring>> registered;
    auto guard = registered.lock();
    if (!guard) {
        return nullptr;
    }
    std::optional<std::wstring>& name = **guard;
    if (!name) {
        name = register_window_class("TolvenarCoreMessageWindow_" + unique_time_suffix());
    }
    return name ? &*name : nullptr;
}

class Win32Poster final : public WorkPoster {
public:
    explicit Win32Poster(HWND window) noexcept
        : window_(window) {}
    void post_work() noexcept override { PostMessageW(window_, k_work_message, 0, 0); }

private:
    HWND window_;
};

// What the timer thread owns. The module pin keeps this library loaded while the thread
// lives, so a host that unloads the library with a loop still alive does not pull the code
// from under it (and no static destructor has to join it under the loader lock).
struct TimerThreadStart {
    HANDLE timer;
    HANDLE stop;
    HWND window;
    vartel::ModulePin pin;
};

DWORD WINAPI timer_thread_main(void* raw) {
    std::unique_ptr<TimerThreadStart> start(static_cast<TimerThreadStart*>(raw));
    const HANDLE handles[2] = {start->timer, start->stop};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0) {
            break; // the stop event, or a failed wait
        }
        PostMessageW(start->window, k_timer_message, 0, 0);
    }
    vartel::ModulePin pin = std::move(start->pin);
    start.reset();
    vartel::ModulePin::exit_thread(std::move(pin)); // releases the library and ends the thread
    return 0;
}

class Win32MessageWindow final : public MessageWindow {
public:
    Win32MessageWindow(std::unique_ptr<WindowContext> context, HWND window, HANDLE timer,
                       HANDLE stop) noexcept
        : context_(std::move(context))
        , window_(window)
        , timer_(timer)
        , stop_(stop)
        , poster_(std::make_shared<Win32Poster>(window)) {}

    void start_timer_thread() {
        auto start = std::make_unique<TimerThreadStart>(
            TimerThreadStart{timer_, stop_, window_, vartel::ModulePin::acquire()});
        thread_ = CreateThread(nullptr, 0, &timer_thread_main, start.get(), 0, nullptr);
        if (thread_ == nullptr) {
            fatal_error("failed to spawn thread");
        }
        start.release(); // the thread owns it now
    }

    ~Win32MessageWindow() override {
        if (thread_ != nullptr) {
            SetEvent(stop_);
            if (WaitForSingleObject(thread_, INFINITE) != WAIT_OBJECT_0) {
                fatal_error("failed to join the run loop's timer thread");
            }
            CloseHandle(thread_);
        }
        CloseHandle(stop_);
        CloseHandle(timer_);
        DestroyWindow(window_);
    }

    std::shared_ptr<WorkPoster> poster() noexcept override { return poster_; }

    void arm_timer(std::chrono::nanoseconds remaining) noexcept override {
        constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
        std::int64_t ticks = remaining.count() <= 0 ? 0 : (remaining.count() - 1) / 100 + 1;
        if (ticks == 0) {
            ticks = 1;
        }
        ticks = ticks > k_max ? k_max : ticks;
        LARGE_INTEGER due{};
        due.QuadPart = -ticks; // negative: relative to now, in 100 ns units
        SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
    }

    void pump() noexcept override {
        const HWND window = window_; // `this` may be gone after a dispatch
        MsgWaitForMultipleObjectsEx(0, nullptr, 7, QS_POSTMESSAGE | QS_TIMER, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, window, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

private:
    std::unique_ptr<WindowContext> context_; // outlives the window
    HWND window_;
    HANDLE timer_;
    HANDLE stop_;
    std::shared_ptr<Win32Poster> poster_;
    HANDLE thread_ = nullptr;
};

} // namespace

std::unique_ptr<MessageWindow> MessageWindow::create(MessageHandler& handler) {
    const std::wstring* class_name = window_class_name();
    if (class_name == nullptr) {
        return nullptr;
    }
    auto context = std::make_unique<WindowContext>(WindowContext{&handler, class_name});
    HWND window = CreateWindowExW(0, class_name->c_str(), L"Tolvenar RunLoop Window", 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), context.get());
    if (window == nullptr) {
        VARTEL_LOG_ERROR(k_target, "CreateWindowExW failed with error {}", GetLastError());
        return nullptr;
    }
    HANDLE timer =
        CreateWaitableTimerExW(nullptr, nullptr, k_timer_high_resolution, TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    }
    if (timer == nullptr) {
        fatal_error("CreateWaitableTimerW failed");
    }
    HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (stop == nullptr) {
        fatal_error("CreateEventW failed");
    }
    auto result = std::make_unique<Win32MessageWindow>(std::move(context), window, timer, stop);
    result->start_timer_thread();
    return result;
}

std::uint64_t current_os_thread_id() noexcept {
    return GetCurrentThreadId();
}

} // namespace vartel::run_loop
